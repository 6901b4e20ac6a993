// The DOS build's pause on the BIOS's timer ticks, and its comparison of the
// full names that TRUENAME gives, and the names that are patterns.
#include <gtest/gtest.h>

#include <cstdint>

#include "dos/names.h"
#include "dos/ticks.h"

namespace freshlist::dos {
namespace {

// A tick lasts 65536 / 1193182 s.
constexpr double kTickMs = 65536.0 * 1000.0 / 1193182.0;

TEST(DosTicks, WaitAtLeastAsLongAsAsked) {
  for (unsigned ms : {1U, 50U, 54U, 55U, 100U, 1000U, 2000U, 5000U, 10000U, 30000U, kMaxWaitMs}) {
    const std::uint32_t ticks = ticks_to_wait(ms);
    // The first tick may come at once: only the ticks after it are whole.
    EXPECT_GE((ticks - 1) * kTickMs, ms) << ms << " ms";
    // Not a whole tick more than that.
    EXPECT_LT((ticks - 2) * kTickMs, ms) << ms << " ms";
  }
}

TEST(DosTicks, TheFailurePauseTakesTwoSecondsAndABit) {
  // 36.4 ticks are 2 s: 37 whole ticks, and one that may be cut short.
  EXPECT_EQ(ticks_to_wait(2000), 38U);
}

TEST(DosTicks, LongerWaitsAreCutToTheLongestPiece) {
  EXPECT_EQ(ticks_to_wait(kMaxWaitMs + 1), ticks_to_wait(kMaxWaitMs));
  EXPECT_EQ(ticks_to_wait(~0U), ticks_to_wait(kMaxWaitMs));
}

TEST(DosTicks, CountsAcrossMidnight) {
  EXPECT_EQ(ticks_between(100, 100), 0U);
  EXPECT_EQ(ticks_between(100, 138), 38U);
  // The count starts again from 0 after the day's last tick.
  EXPECT_EQ(ticks_between(kTicksPerDay - 10, 0), 10U);
  EXPECT_EQ(ticks_between(kTicksPerDay - 10, 28), 38U);
  EXPECT_EQ(ticks_between(kTicksPerDay - 1, kTicksPerDay - 1), 0U);
}

TEST(DosNames, SameWithoutRegardToCaseOfTheLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {R"(C:\PCB\MAIN\TRANSFER.LOG)", R"(C:\PCB\MAIN\TRANSFER.LOG)", true},
      {R"(C:\PCB\MAIN\TRANSFER.LOG)", R"(c:\pcb\main\transfer.log)", true},
      {R"(c:\Pcb\mAIN\Transfer.Log)", R"(C:\PCB\MAIN\TRANSFER.LOG)", true},
      {"", "", true},
      {R"(C:\PCB\MAIN\TRANSFER.LOG)", R"(D:\PCB\MAIN\TRANSFER.LOG)", false},
      {R"(C:\PCB\MAIN\TRANSFER.LOG)", R"(C:\PCB\MAIN\TRANSFER.LST)", false},
      // One name the start of the other.
      {R"(C:\PCB\LOG)", R"(C:\PCB\LOG.OLD)", false},
      {R"(C:\PCB\LOG.OLD)", R"(C:\PCB\LOG)", false},
      {"A", "", false},
      // '@' and '`' lie next to the letters, 0x40 and 0x60 apart as each
      // letter and its lower case are: they are other characters all the same.
      {R"(C:\@.LOG)", R"(C:\`.LOG)", false},
      {R"(C:\[.LOG)", R"(C:\{.LOG)", false},
      // Bytes of the code page compare as they are.
      {"C:\\\x84.LOG", "c:\\\x84.log", true},
      {"C:\\\x84.LOG", "C:\\\x8e.LOG", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_name(c.a, c.b), c.same) << c.a << " and " << c.b;
  }
}

TEST(DosNames, WildcardsAnywhereInThePath) {
  struct Case {
    const char* path;
    bool wildcard;
  };
  const Case cases[] = {
      {R"(A:\W1\*.LOG)", true},
      {R"(A:\W1\W?.LOG)", true},
      {"*.*", true},
      {"????????.???", true},
      {"W9.*", true},
      {R"(A:\W?\W8.LST)", true},
      {R"(C:\*\LIST)", true},
      {"?", true},
      {R"(C:\PCB\TODAY.LST)", false},
      {R"(..\SUB\.\A.LOG)", false},
      {"", false},
      {"NUL", false},
      // Bytes of a code page are no wildcards.
      {"\xa8.LOG", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_wildcard(c.path), c.wildcard) << c.path;
  }
}

}  // namespace
}  // namespace freshlist::dos
