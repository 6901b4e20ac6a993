// The DOS build's wait for a list that another run holds open: the tries of
// the open on the BIOS's timer ticks, with a clock and an open played here.
#include "dos/sharing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "dos/ticks.h"
#include "run/files.h"

namespace freshlist::dos {
namespace {

// A tick lasts 65536 / 1193182 s.
constexpr double kTickMs = 65536.0 * 1000.0 / 1193182.0;
constexpr std::uint16_t kHandle = 5;
constexpr std::uint16_t kFileNotFound = 2;
constexpr std::uint16_t kFailOnCriticalError = 83;

struct Outcome {
  bool opened = false;
  std::uint16_t result = 0;
  unsigned tries = 0;
  std::uint32_t ticks = 0;  // from the first try to the end
};

// Runs open_when_sharing_allows from tick `start` of the day, with `error_at(ticks)`
// the error of a try that many ticks after the start (0 for none), and a
// tick every `idles_per_tick` calls of idle().
Outcome run_wait(std::uint32_t start, unsigned idles_per_tick,
                 const std::function<std::uint16_t(std::uint32_t)>& error_at) {
  std::uint32_t tick = start;
  unsigned idles = 0;
  Outcome outcome;
  const auto open = [&](std::uint16_t& result) {
    ++outcome.tries;
    result = error_at(ticks_between(start, tick));
    if (result != 0) {
      return false;
    }
    result = kHandle;
    return true;
  };
  const auto now = [&] { return tick; };
  const auto idle = [&] {
    if (++idles % idles_per_tick == 0) {
      tick = (tick + 1) % kTicksPerDay;
    }
  };
  outcome.opened = open_when_sharing_allows(kListLockWaitMs, open, now, idle, outcome.result);
  outcome.ticks = ticks_between(start, tick);
  return outcome;
}

// A try on each tick: the errors of the tries in turn, the last for the
// tries after it too.
std::function<std::uint16_t(std::uint32_t)> in_turn(const std::vector<std::uint16_t>& errors) {
  return [errors](std::uint32_t ticks) {
    return errors[ticks < errors.size() ? ticks : errors.size() - 1];
  };
}

TEST(DosSharing, TheErrorsOfAFileHeldElsewhere) {
  EXPECT_TRUE(held_elsewhere(kSharingViolation));
  EXPECT_TRUE(held_elsewhere(kLockViolation));
  for (std::uint16_t error : {0, 1, 2, 3, 4, 5, 6, 12, 19, 21, 31, 34, 80, 83}) {
    EXPECT_FALSE(held_elsewhere(error)) << error;
  }
}

// A refused open as DOS tells it: SHARE's clash as 5 (FreeDOS) or with the
// extended error 32 (MS-DOS), or 32 itself, against a read-only file and a
// folder, which are refused for good, and a DOS without SHARE.
TEST(DosSharing, AClashWhateverCodeDosGivesForIt) {
  constexpr std::uint16_t kReadOnly = 0x01;
  constexpr std::uint16_t kArchive = 0x20;
  constexpr std::uint16_t kFolder = 0x10;
  constexpr std::uint16_t kList = kReadOnly | kFolder;  // what refuses a list
  constexpr std::uint16_t kLog = kFolder;               // and a log
  struct Case {
    const char* what;
    std::uint16_t error, extended, attributes, refusing;
    bool held;
  };
  const Case cases[] = {
      {"32", kSharingViolation, kSharingViolation, kUnknownAttributes, kList, true},
      {"33", kLockViolation, kLockViolation, kUnknownAttributes, kList, true},
      {"5, extended 32", kAccessDenied, kSharingViolation, kUnknownAttributes, kList, true},
      {"5 under SHARE, a list", kAccessDenied, kAccessDenied, kArchive, kList, true},
      {"5 under SHARE, a log", kAccessDenied, kAccessDenied, 0, kLog, true},
      {"5 under SHARE, a read-only log", kAccessDenied, kAccessDenied, kReadOnly, kLog, true},
      {"5 under SHARE, a read-only list", kAccessDenied, kAccessDenied, kReadOnly, kList, false},
      {"5 under SHARE, a folder as list", kAccessDenied, kAccessDenied, kFolder, kList, false},
      {"5 under SHARE, a folder as log", kAccessDenied, kAccessDenied, kFolder, kLog, false},
      {"5 without SHARE", kAccessDenied, kAccessDenied, kUnknownAttributes, kLog, false},
      {"missing", kFileNotFound, kFileNotFound, kUnknownAttributes, kList, false},
      {"a critical error", kFailOnCriticalError, kFailOnCriticalError, 0, kList, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(held_elsewhere(c.error, c.extended, c.attributes, c.refusing), c.held) << c.what;
  }
}

TEST(DosSharing, TriesOnceATickWhileHeld) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> errors;
    bool opened;
    std::uint16_t result;
    unsigned tries;
  };
  const Case cases[] = {
      {"free at once", {0}, true, kHandle, 1},
      {"held for three ticks",
       {kSharingViolation, kLockViolation, kSharingViolation, 0},
       true,
       kHandle,
       4},
      {"missing", {kFileNotFound}, false, kFileNotFound, 1},
      {"refused for good", {kAccessDenied}, false, kAccessDenied, 1},
      {"held, then refused for good", {kSharingViolation, kAccessDenied}, false, kAccessDenied, 2},
      {"a critical error failed", {kFailOnCriticalError}, false, kFailOnCriticalError, 1},
  };
  for (const Case& c : cases) {
    for (unsigned idles_per_tick : {1U, 9U}) {
      const Outcome outcome = run_wait(1000, idles_per_tick, in_turn(c.errors));
      EXPECT_EQ(outcome.opened, c.opened) << c.what;
      EXPECT_EQ(outcome.result, c.result) << c.what;
      EXPECT_EQ(outcome.tries, c.tries) << c.what;
      // No tick waited for after the last try.
      EXPECT_EQ(outcome.ticks, c.tries - 1) << c.what;
    }
  }
}

TEST(DosSharing, WaitsForTheWholeWaitAndNoLonger) {
  ASSERT_EQ(kListLockWaitMs, 30000U);
  // A list let go of after `held` ticks: opened when that was within the
  // wait, not when it was a tick or more after it. Mid-day, and from just
  // before midnight, where the count starts again from 0 during the wait.
  for (std::uint32_t start : {0U, 500000U, kTicksPerDay - 300, kTicksPerDay - 1}) {
    for (std::uint32_t held = 530; held < 570; ++held) {
      const Outcome outcome = run_wait(start, 3, [held](std::uint32_t ticks) {
        return ticks < held ? kSharingViolation : std::uint16_t{0};
      });
      const double freed_ms = held * kTickMs;
      if (freed_ms <= kListLockWaitMs) {
        EXPECT_TRUE(outcome.opened) << "freed after " << freed_ms << " ms, from " << start;
      } else if (freed_ms >= kListLockWaitMs + 2 * kTickMs) {
        EXPECT_FALSE(outcome.opened) << "freed after " << freed_ms << " ms, from " << start;
      }
      if (outcome.opened) {
        EXPECT_EQ(outcome.ticks, held);
        EXPECT_EQ(outcome.result, kHandle);
      } else {
        // Given up once at least the whole wait had passed: the first tick
        // may have come at once, the others are whole.
        EXPECT_GE((outcome.ticks - 1) * kTickMs, kListLockWaitMs);
        EXPECT_LT((outcome.ticks - 2) * kTickMs, kListLockWaitMs);
        EXPECT_EQ(outcome.result, kSharingViolation);
      }
      EXPECT_EQ(outcome.tries, outcome.ticks + 1);
    }
  }
}

}  // namespace
}  // namespace freshlist::dos
