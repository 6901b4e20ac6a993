// What the reads of a log keep to tell a log rewritten between two reads
// (run/log_tail.h): the last bytes they gave, whatever the reads' sizes, and
// a log once found rewritten stays so.
#include "run/log_tail.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace freshlist::testing {
namespace {

// A log read in reads of `step` bytes: before each read, the bytes kept are
// the last ones read, up to LogTail::kSize, and are taken as the same.
TEST(LogTail, KeepsTheLastBytesOfReadsOfAnySize) {
  std::string log;
  for (int i = 0; log.size() < 1000; ++i) {
    log += " U,GAME.ZIP,01-05-2027,14:03,NAME " + std::to_string(i) + ",1\r\n";
  }
  for (const std::size_t step : {std::size_t{1}, std::size_t{7}, LogTail::kSize - 1, LogTail::kSize,
                                 LogTail::kSize + 1, std::size_t{300}}) {
    LogTail tail;
    for (std::size_t at = 0; at < log.size(); at += step) {
      const std::size_t kept = at < LogTail::kSize ? at : LogTail::kSize;
      ASSERT_EQ(tail.size(), kept) << step << " " << at;
      ASSERT_TRUE(tail.same(std::string_view(log).substr(at - kept, kept))) << step << " " << at;
      tail.keep(std::string_view(log).substr(at, step));
    }
  }
}

TEST(LogTail, ALogFoundOtherwiseStaysSo) {
  const std::string old_log(100, 'A');
  struct Case {
    const char* what;
    std::string again;
  };
  for (const Case& c :
       {Case{"other bytes", std::string(63, 'A') + "B"},
        Case{"fewer bytes, a log cut shorter", std::string(10, 'A')}, Case{"none", ""}}) {
    LogTail tail;
    tail.keep(old_log);
    EXPECT_FALSE(tail.same(c.again)) << c.what;
    EXPECT_FALSE(tail.same(std::string(LogTail::kSize, 'A'))) << c.what;
  }
}

}  // namespace
}  // namespace freshlist::testing
