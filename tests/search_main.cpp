// The reader and selection tests on the search named by FRESHLIST_TEST_SEARCH.
#include <gtest/gtest.h>

#include "upload/log_scan.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  freshlist::detail::use_search(freshlist::detail::Backend::FRESHLIST_TEST_SEARCH);
  return RUN_ALL_TESTS();
}
