#include "upload/log_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_io.h"
#include "reference_model.h"
#include "scan_cases.h"

namespace freshlist {
namespace {

using testing::kDate;
using testing::kNever;
using testing::kToday;
using testing::MemorySink;
using testing::MemorySource;

// An upload entry: the date after the second comma, then ",HH:MM," (seven
// characters), then the name field and the rest.
std::string upload(const std::string& name, const std::string& date = kDate,
                   const std::string& file = "NEWGAME.ZIP") {
  // With the default file name the name field starts after 3 + 11 + 1 + 10 + 7 = 32 characters. No
  // line end is added: callers append the one they test, or none.
  return " U," + file + "," + date + ",14:03," + name + ",1048576,2400";
}
// Differs from an upload in its second character, D instead of U, which is what keeps it off the
// list although its date matches.
std::string download(const std::string& name) {
  return " D,OLDGAME.ZIP," + kDate + ",14:05," + name + ",524288,2400";
}

// One log and the exact list it must give. The name in `what` is printed when a check fails, since
// one test runs through many cases.
struct ScanCase {
  const char* what;
  std::string log;
  // Each listed line ends in CR LF here, even where the log's line ended in CR alone or in
  // nothing.
  std::string list;
};

// The cases around the 255th character use " U,F," so that 5 + 10 + 7 = 22 characters precede the
// name. A name of 300 is then cut to 255 - 22 = 233 characters and loses its comma, while one of
// 232 ends at the 254th character and its comma, the 255th, is still copied. The short dates are
// padded with spaces to ten characters, so that the name stays in its place and only the date can
// rule the entry out.
std::vector<ScanCase> scan_cases() {
  const std::string crlf = "\r\n";
  const std::string joe = upload("JOE SMITH");
  // An LF left over after CR LF becomes the first character of the next line, which moves U to the
  // third place, so that entry B is not listed. The case with a zero byte gives its lengths
  // outright, because a plain literal would end at that byte: 5 for the name, 8 with the comma, CR
  // and LF.
  return {
      {"empty log", "", ""},
      {"one entry, CR LF", joe + crlf, "JOE SMITH,\r\n"},
      {"last line without a line end", joe, "JOE SMITH,\r\n"},
      {"CR alone ends a line", joe + "\r" + upload("ANN") + "\r", "JOE SMITH,\r\nANN,\r\n"},
      {"mixed line ends, log order kept",
       upload("B") + "\r" + download("X") + crlf + upload("A") + crlf + upload("B"),
       "B,\r\nA,\r\nB,\r\n"},
      {"duplicates stay", joe + crlf + joe + crlf, "JOE SMITH,\r\nJOE SMITH,\r\n"},
      {"other dates never match",
       upload("A", "12-20-2026") + crlf + upload("B", "12-21-2025") + crlf +
           upload("C", "12-21-26  ") + crlf + upload("D", "12-1-2026 "),
       ""},
      {"downloads are skipped", download("JOE") + crlf, ""},
      {"lower-case u is no upload", "xu,F," + kDate + ",14:03,JOE,1\r\n", ""},
      {"U must be the second character", "U ,F," + kDate + ",14:03,JOE,1\r\n", ""},
      {"one comma only", "XU;F;" + kDate + ",14:03;JOE;1\r\n", ""},
      {"a line of one character", "U\r\nU", ""},
      {"a quoted comma counts", "1U,\"A," + kDate + ",14:03,JOE,\",1\r\n", "JOE,\r\n"},
      {"the name may be a lone comma", " U,F," + kDate + ",14:03,,1\r\n", ",\r\n"},
      {"a name without a closing comma runs to the line's end",
       " U,F," + kDate + ",14:03,JOE SMITH\r\n", "JOE SMITH\r\n"},
      {"a line ending before the name is not listed", " U,F," + kDate + ",14:03,\r\n", ""},
      {"a line ending inside the seven skipped characters", " U,F," + kDate + ",14:0\r\n", ""},
      {"a date cut short by the line end", " U,F,12-21-202\r\n U,F," + kDate, ""},
      {"the seven characters after the date are not examined", " U,F," + kDate + "XXXXXXXJOE,1\r\n",
       "JOE,\r\n"},
      {"LF alone is an ordinary character: LF-ended log is one line",
       upload("A") + "\n" + upload("B") + "\n", "A,\r\n"},
      {"an LF after CR LF starts the next line", joe + "\r\n\n" + upload("B") + crlf,
       "JOE SMITH,\r\n"},
      {"an LF inside the name is kept", upload("JO\nE") + crlf, "JO\nE,\r\n"},
      {"CR CR LF gives an empty line between", joe + "\r\r\n" + upload("B"),
       "JOE SMITH,\r\nB,\r\n"},
      {"bytes are copied as they are", upload(std::string("\x00\xff\x80 N", 5)) + crlf,
       std::string("\x00\xff\x80 N,\r\n", 8)},
      {"Ctrl-Z ends the log", joe + crlf + "\x1a" + upload("HIDDEN") + crlf, "JOE SMITH,\r\n"},
      {"Ctrl-Z ends the line in progress", " U,F," + kDate + ",14:03,JO\x1aHN,1\r\n", "JO\r\n"},
      {"Ctrl-Z right after a CR", joe + "\r\x1a\n" + upload("B"), "JOE SMITH,\r\n"},
      {"only Ctrl-Z", "\x1a\x1a\x1a", ""},
      {"Ctrl-Z first", "\x1a" + joe, ""},
      {"a name cut at the 255th character",
       " U,F," + kDate + ",14:03," + std::string(300, 'N') + ",1\r\n" + upload("NEXT"),
       std::string(255 - 22, 'N') + "\r\nNEXT,\r\n"},
      {"the closing comma at the 255th character is kept",
       " U,F," + kDate + ",14:03," + std::string(255 - 23, 'N') + ",1",
       std::string(255 - 23, 'N') + ",\r\n"},
      {"a date past the 255th character is not seen",
       " U," + std::string(250, 'F') + "," + kDate + ",14:03,JOE,1\r\n", ""},
      {"the rest of a long line is skipped to its end",
       std::string(1000, 'x') + "\r\n" + joe + "\r\n", "JOE SMITH,\r\n"},
      {"Ctrl-Z in the skipped rest of a long line ends the log",
       std::string(300, 'x') + "\x1a\r\n" + joe, ""},
  };
}

// The parameter is the most bytes that the source hands out in one read.
class ScanTableTest : public ::testing::TestWithParam<std::size_t> {};

// Every case in every read size, so that each seam between two reads falls
// on every byte of some case; read into the scan's buffer, and into blocks
// of the source's own, as a reader thread lends them, where the open line
// has to follow each read into the next block.
TEST_P(ScanTableTest, ListsTodaysUploads) {
  const DateStamp stamp(kToday);
  for (const bool lent : {false, true}) {
    for (const ScanCase& c : scan_cases()) {
      MemorySource log(c.log, GetParam());
      if (lent) {
        log.lending();
      }
      MemorySink list;
      const ScanResult result = scan_log(log, list, stamp);
      EXPECT_EQ(list.bytes(), c.list) << c.what << (lent ? ", lent" : "");
      EXPECT_EQ(result.end, ScanResult::End::end_of_log) << c.what;
      EXPECT_EQ(result.list_bytes, c.list.size()) << c.what;
    }
  }
}

// A log that changed while it was read: the line open where it ends may be
// the start of an entry that its writer has not finished.
TEST_P(ScanTableTest, ALineOpenAtAnUnsettledEndIsNotListed) {
  const DateStamp stamp(kToday);
  const std::string joe = upload("JOE SMITH") + "\r\n";
  const std::string listed = "JOE SMITH,\r\n";
  const std::vector<ScanCase> cases = {
      {"empty log", "", ""},
      {"a whole last line", joe, listed},
      {"a last line ended by CR alone", upload("JOE SMITH") + "\r", listed},
      {"a name cut short", joe + " U,F," + kDate + ",14:03,UPLOADER NUM", listed},
      {"a whole entry without its line end", joe + upload("ANN"), listed},
      {"an open line past the 255th character",
       joe + " U,F," + kDate + ",14:03," + std::string(300, 'N'), listed},
      {"an open line that is no entry", joe + "xxxx", listed},
  };
  for (const ScanCase& c : cases) {
    MemorySource log(c.log, GetParam());
    log.unsettled();
    MemorySink list;
    const ScanResult result = scan_log(log, list, stamp);
    EXPECT_EQ(list.bytes(), c.list) << c.what;
    EXPECT_EQ(result.end, ScanResult::End::end_of_log) << c.what;
    EXPECT_EQ(log.settled_asked(), 1U) << c.what;
  }
  // A Ctrl-Z is the log's own end, whatever happened after it: the line
  // before it is whole, and nothing asks.
  const std::string ended = joe + upload("ANN") + "\x1a" + " U,F,";
  MemorySource log(ended, GetParam());
  log.unsettled();
  MemorySink list;
  scan_log(log, list, stamp);
  EXPECT_EQ(list.bytes(), listed + "ANN,\r\n");
  EXPECT_EQ(log.settled_asked(), 0U);
}

// 254, 255 and 256 put the first seam just before, at and just after the limit on a line's
// examined characters; kNever leaves the size of a read to the scan's own buffer.
INSTANTIATE_TEST_SUITE_P(ReadSizes, ScanTableTest,
                         ::testing::Values(1, 2, 3, 5, 17, 254, 255, 256, 4096, kNever));

TEST(ScanTest, LinesLongerThanTheReadBuffer) {
  const DateStamp stamp(kToday);
  const std::string huge(std::size_t{3} << 20, 'x');
  const std::string log = upload("FIRST") + huge + "\r\n" + huge + "\r\n" + upload("LAST");
  for (const std::size_t read_size : {std::size_t{65536}, std::size_t{1} << 20, kNever}) {
    MemorySource source(log, read_size);
    MemorySink list;
    scan_log(source, list, stamp);
    EXPECT_EQ(list.bytes(), "FIRST,\r\nLAST,\r\n") << read_size;
  }
}

TEST(ScanTest, ManyListLinesReachTheSinkInOrder) {
  const DateStamp stamp(kToday);
  std::string log;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string name = "USER " + std::to_string(i);
    log += (i % 3 == 0 ? download(name) : upload(name)) + "\r\n";
    if (i % 3 != 0) {
      expected += name + ",\r\n";
    }
  }
  MemorySource source(log, 4093);
  MemorySink list;
  const ScanResult result = scan_log(source, list, stamp);
  EXPECT_EQ(list.bytes(), expected);
  EXPECT_EQ(result.list_bytes, expected.size());
  // Written in large pieces, not a line at a time: each write but the last
  // fills at least half the list's buffer.
  EXPECT_LE(list.writes(), expected.size() / (kListBufferSize / 2) + 1);
}

TEST(ScanTest, ReadFailureKeepsEarlierLinesAndDropsThePartialOne) {
  const DateStamp stamp(kToday);
  const std::string first = upload("A") + "\r\n";
  const std::string second = upload("B");
  const std::string log = first + second + "\r\n" + upload("C") + "\r\n";
  // Fail anywhere in the second line, even right before its line end: that
  // line is never listed, nor anything after it.
  for (std::size_t fail_at = first.size(); fail_at <= first.size() + second.size(); ++fail_at) {
    for (const std::size_t read_size : {std::size_t{1}, std::size_t{7}, kNever}) {
      MemorySource source(log, read_size, fail_at);
      MemorySink list;
      const ScanResult result = scan_log(source, list, stamp);
      EXPECT_EQ(result.end, ScanResult::End::read_failed) << fail_at;
      EXPECT_FALSE(result.list_failed) << fail_at;
      EXPECT_EQ(list.bytes(), "A,\r\n") << fail_at;
      EXPECT_EQ(result.list_bytes, 4U) << fail_at;
    }
  }
}

TEST(ScanTest, ReadFailureAtTheStart) {
  const DateStamp stamp(kToday);
  MemorySource source(upload("A"), kNever, 0);
  MemorySink list;
  const ScanResult result = scan_log(source, list, stamp);
  EXPECT_EQ(result.end, ScanResult::End::read_failed);
  EXPECT_EQ(list.bytes(), "");
}

TEST(ScanTest, WriteFailureAtEveryByte) {
  const DateStamp stamp(kToday);
  const std::string log = upload("ANN") + "\r\n" + upload("BOB LEE") + "\r\n" + upload("CY");
  const std::string full = "ANN,\r\nBOB LEE,\r\nCY,\r\n";
  for (std::size_t capacity = 0; capacity < full.size(); ++capacity) {
    MemorySource source(log);
    MemorySink list(capacity);
    const ScanResult result = scan_log(source, list, stamp);
    EXPECT_EQ(result.end, ScanResult::End::write_failed) << capacity;
    EXPECT_TRUE(result.list_failed) << capacity;
    EXPECT_EQ(list.bytes(), full.substr(0, capacity)) << capacity;
    // The whole lines among what reached the sink.
    const std::size_t whole = capacity >= 16 ? 16 : capacity >= 6 ? 6 : 0;
    EXPECT_EQ(result.list_bytes, whole) << capacity;
  }
}

// A sink that writes behind the scan tells a failure one write later, or at
// the scan's end: the scan stops, and counts the whole lines that reached
// the list, not those it had handed on, wherever in which write it failed.
TEST(ScanTest, WriteFailureOfASinkThatWritesBehind) {
  const DateStamp stamp(kToday);
  std::string log;
  std::string full;
  for (int i = 0; full.size() < 3 * kListBufferSize + kListBufferSize / 2; ++i) {
    const std::string name = "USER " + std::to_string(i) + std::string(i % 40, 'X');
    log += upload(name) + "\r\n";
    full += name + ",\r\n";
  }
  for (const std::size_t capacity :
       {std::size_t{0}, std::size_t{5}, kListBufferSize / 2, kListBufferSize - 3,
        2 * kListBufferSize + 1000, 3 * kListBufferSize + 77, full.size() - 1}) {
    for (const bool lent : {false, true}) {
      MemorySource source(log, 65536);
      if (lent) {
        source.lending();
      }
      MemorySink list(capacity);
      list.behind();
      const ScanResult result = scan_log(source, list, stamp);
      EXPECT_EQ(result.end, ScanResult::End::write_failed) << capacity;
      EXPECT_TRUE(result.list_failed) << capacity;
      EXPECT_EQ(list.bytes(), full.substr(0, capacity)) << capacity;
      EXPECT_EQ(result.list_bytes, whole_lines_in(full.data(), capacity)) << capacity;
    }
  }
  // And none: everything reaches it, the last write at the scan's end.
  MemorySource source(log, 65536);
  MemorySink list;
  list.behind();
  const ScanResult result = scan_log(source, list, stamp);
  EXPECT_EQ(result.end, ScanResult::End::end_of_log);
  EXPECT_EQ(list.bytes(), full);
  EXPECT_EQ(result.list_bytes, full.size());
}

// A read that fails, then the last write of what was listed before it: the
// read is the failure told, and the write's is known too, so that the list
// can be cut back to its whole lines.
TEST(ScanTest, ReadFailureFollowedByAWriteFailure) {
  const DateStamp stamp(kToday);
  const std::string log = upload("ANN") + "\r\n" + upload("BOB LEE") + "\r\n" + upload("CY");
  const std::string before_failure = "ANN,\r\nBOB LEE,\r\n";
  for (std::size_t capacity = 0; capacity <= before_failure.size(); ++capacity) {
    MemorySource source(log, kNever, log.size() - 1);
    MemorySink list(capacity);
    const ScanResult result = scan_log(source, list, stamp);
    EXPECT_EQ(result.end, ScanResult::End::read_failed) << capacity;
    EXPECT_EQ(result.list_failed, capacity < before_failure.size()) << capacity;
    EXPECT_EQ(list.bytes(), before_failure.substr(0, capacity)) << capacity;
    const std::size_t whole = capacity >= 16 ? 16 : capacity >= 6 ? 6 : 0;
    EXPECT_EQ(result.list_bytes, whole) << capacity;
  }
}

TEST(ScanTest, WriteFailureStopsTheScan) {
  const DateStamp stamp(kToday);
  std::string log;
  for (int i = 0; i < 100000; ++i) {
    log += upload("USER " + std::to_string(i)) + "\r\n";
  }
  MemorySource source(log, 4096);
  MemorySink list(10);
  const ScanResult result = scan_log(source, list, stamp);
  EXPECT_EQ(result.end, ScanResult::End::write_failed);
  EXPECT_EQ(list.writes(), 1U);
  EXPECT_LT(source.offset(), log.size());
}

// Its stamp is all Ctrl-Z, as is the copy put after each read's data: that
// copy ends no read, and neither does the log.
TEST(ScanTest, StampOfAnotherLengthNeverMatches) {
  const DateStamp stamp({987, 3, 4});
  const std::string log = " U,F,03-04-987,,14:03,JOE,1\r\n U,F,03-04-987 ,14:03,JOE,1";
  for (const std::size_t read_size : {std::size_t{8}, log.size()}) {
    MemorySource source(log, read_size);
    MemorySink list;
    const ScanResult result = scan_log(source, list, stamp);
    EXPECT_EQ(list.bytes(), "");
    EXPECT_EQ(result.end, ScanResult::End::end_of_log);
    EXPECT_EQ(source.offset(), log.size()) << read_size;
  }
}

}  // namespace
}  // namespace freshlist
