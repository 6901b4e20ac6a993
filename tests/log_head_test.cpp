// The rule that tells a log handed over as the list by its first line
// (upload/log_head.h): logs of every start are told, and no list that the
// scan writes is taken for one.
#include "upload/log_head.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "memory_io.h"
#include "scan_cases.h"
#include "upload/log_scan.h"

namespace freshlist {
namespace {

using testing::kDate;
using testing::kToday;
using testing::MemorySink;
using testing::MemorySource;

bool starts_as_log(const std::string& head) {
  return freshlist::starts_as_log(std::span<const char>{head.data(), head.size()});
}

std::string entry(char kind, const std::string& name, const std::string& date = kDate) {
  return std::string(" ") + kind + ",GAME.ZIP," + date + ",14:03," + name + ",1048576,2400";
}

struct HeadCase {
  const char* what;
  std::string head;
  bool log;
};

TEST(LogHead, TellsALogByItsFirstLine) {
  const std::string joe = entry('U', "JOE");
  // The second comma placed so that the date ends at the line cap's last
  // character, or one past it.
  const std::string at_cap = std::string(kHeadSize - 12, 'F') + ",," + kDate;
  const std::vector<HeadCase> cases = {
      {"an upload entry", joe + "\r\n" + entry('D', "AL") + "\r\n", true},
      {"a download entry first", entry('D', "AL") + "\r\n" + joe + "\r\n", true},
      {"an entry of a kind the scan never lists", entry('X', "AL") + "\r\n", true},
      {"a log of one line without a line end", joe, true},
      {"a log whose lines end in LF alone", joe + "\n" + joe + "\n", true},
      {"empty fields", ",," + kDate, true},
      {"more commas after the date", " U,A," + kDate + ",B,C,D", true},
      {"the date after the third comma", " U,A,B," + kDate, false},
      {"a date of another year", entry('U', "JOE", "01-05-1999"), true},
      {"nothing after the date", " U,GAME.ZIP," + kDate + "\r\n", true},
      {"the date up to the line cap", at_cap, true},
      {"the date past the line cap", "F" + at_cap, false},
      {"a log line longer than the cap, its date within", joe + std::string(400, 'X'), true},
      {"an empty file", "", false},
      {"no comma", "JOE SMITH\r\n", false},
      {"one comma", "JOE SMITH,\r\n", false},
      {"one comma, then a date", "JOE," + kDate + "\r\n", false},
      {"the second comma on the second line", "JOE,\r\n,AL," + kDate + "\r\n", false},
      {"the date on the second line", " U,GAME.ZIP,\r\n" + kDate, false},
      {"a CR in the date", " U,GAME.ZIP,12-21\r2026", false},
      {"a short date at the file's end", " U,GAME.ZIP,12-21-202", false},
      {"a date of one-digit month and day", entry('U', "JOE", "1-5-2027  "), false},
      {"slashes for hyphens", entry('U', "JOE", "12/21/2026"), false},
      {"a hyphen for a digit", entry('U', "JOE", "12-2--2026"), false},
      {"a digit for a hyphen", entry('U', "JOE", "1202102026"), false},
      {"a letter in the year", entry('U', "JOE", "12-21-20X6"), false},
      {"a space before the date", " U,GAME.ZIP, 12-21-2026", false},
  };
  for (const HeadCase& c : cases) {
    EXPECT_EQ(starts_as_log(c.head), c.log) << c.what;
  }
}

// The logs that the lists below are made of: entries of today whose names
// take every length up to where the line cap cuts them, with a comma or
// none, and names that hold commas and dates themselves.
std::vector<std::string> logs_of_every_list() {
  std::vector<std::string> logs = {"", entry('D', "AL") + "\r\n"};
  for (std::size_t size = 0; size <= kMaxLineLength; ++size) {
    logs.push_back(entry('U', std::string(size, 'N')) + "\r\n" + entry('U', "AL") + "\r\n");
    // No comma after the name: it runs to the line's last kept character,
    // and is one at least.
    logs.push_back(" U,GAME.ZIP," + kDate + ",14:03," + std::string(size + 1, 'N') + "\r\n");
  }
  const std::vector<std::string> names = {
      ",", ",,", "," + kDate, ",," + kDate + ",", kDate + "," + kDate + ",", "A,B," + kDate};
  for (const std::string& name : names) {
    logs.push_back(entry('U', name) + "\r\n" + entry('U', name) + "\r\n");
  }
  return logs;
}

TEST(LogHead, NoListThatTheScanWritesIsALog) {
  const DateStamp stamp{kToday};
  std::size_t lists = 0;
  for (const std::string& log : logs_of_every_list()) {
    MemorySource source(log);
    MemorySink list;
    scan_log(source, list, stamp);
    lists += list.bytes().empty() ? 0 : 1;
    EXPECT_FALSE(starts_as_log(list.bytes())) << list.bytes();
  }
  // Not a table of empty lists: all but the first two logs list something.
  EXPECT_EQ(lists, logs_of_every_list().size() - 2);
}

}  // namespace
}  // namespace freshlist
