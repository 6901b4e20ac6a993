// What the tests that run the built program on a fixed day share: the day,
// entries and logs of it, and a fixture that runs the program on that day.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"
#include "whole_lines.h"

namespace freshlist::testing {

inline const char* const kBinary = FRESHLIST_BINARY;
inline const std::string kDay = "2027-01-05";
inline const std::string kStamp = "01-05-2027";
inline constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

inline std::string report(const std::string& message) {
  return "\n" + message + "\n\a";
}
inline const std::string kCantWrite = report("Can`t write output file!");

inline std::string entry(const std::string& name, const std::string& date = kStamp) {
  return " U,C:\\PCB\\UPLOAD\\GAME.ZIP," + date + ",14:03," + name + ",1048576,2400\r\n";
}

// A log of `count` entries of the day with names of varying length, each
// beginning with `who`, and the list it gives.
struct Log {
  std::string bytes;
  std::string list;
};
inline Log day_log(int count, const std::string& date = kStamp, const std::string& who = "USER") {
  Log log;
  for (int i = 0; i < count; ++i) {
    const std::string name = who + " " + std::to_string(i) + std::string(i % 23, '#');
    log.bytes += entry(name, date);
    log.bytes += " D,OLD.ZIP," + date + ",14:05,NOT ME,1\r\n";
    log.list += name + ",\r\n";
  }
  return log;
}

// The whole lines among the first `size` bytes of `list`.
inline std::string whole_lines(const std::string& list, std::size_t size) {
  return list.substr(0, whole_line_bytes(list, size));
}

// Compares lists that may be too long for a readable diff.
inline ::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) {
    return ::testing::AssertionSuccess();
  }
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) {
    ++at;
  }
  return ::testing::AssertionFailure()
         << got.size() << " bytes instead of " << want.size() << ", the first difference at byte "
         << at << ": \"" << got.substr(at, 40) << "\" instead of \"" << want.substr(at, 40) << "\"";
}

class DayRuns : public ScratchTest {
 protected:
  Outcome run_on_day(const std::vector<std::string>& args, RunOptions options = {}) {
    options.date = kDay;
    return run_program(kBinary, args, options);
  }
  Outcome run_log(const fs::path& log, RunOptions options = {}) {
    return run_on_day({log.string(), path("list").string()}, std::move(options));
  }
  void SetUp() override {
    ScratchTest::SetUp();
    if (!have_faketime()) {
      GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
    }
  }
};

}  // namespace freshlist::testing
