// The case fold of file names that DOS and Windows share: the letters a to z
// alone, never their neighbours nor the bytes of a code page.
#include "upload/case_fold.h"

#include <gtest/gtest.h>

namespace freshlist {
namespace {

TEST(CaseFold, OnlyTheLettersAToZAreFolded) {
  struct Case {
    char c;
    char folded;
  };
  const Case cases[] = {
      {'a', 'A'},
      {'m', 'M'},
      {'z', 'Z'},
      {'A', 'A'},
      {'Z', 'Z'},
      // '@' and '`', '[' and '{' lie next to the letters, 0x20 apart as each
      // letter and its lower case are: they are other characters all the
      // same.
      {'`', '`'},
      {'{', '{'},
      {'@', '@'},
      {'[', '['},
      {'0', '0'},
      {'\0', '\0'},
      // Bytes of a code page: a lower-case letter of Latin-1 and of code
      // page 437, bytes with the letters' low bits.
      {'\xe4', '\xe4'},
      {'\x84', '\x84'},
      {'\xe1', '\xe1'},
      {'\xc1', '\xc1'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fold_case(c.c), c.folded) << static_cast<int>(static_cast<unsigned char>(c.c));
  }
}

}  // namespace
}  // namespace freshlist
