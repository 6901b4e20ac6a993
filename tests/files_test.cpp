// The program's two files on a real file system: a list write that fails part
// way and is cut back to its whole lines, and a log that changes while open.
#include "run/files.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>

#include "memory_io.h"
#include "program_run.h"
#include "run/threaded_io.h"
#include "upload/bytes.h"
#include "upload/date_stamp.h"
#include "upload/log_scan.h"
#include "whole_lines.h"

namespace freshlist::testing {
namespace {

// Holds the process's file size limit at `bytes` for as long as it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    const rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

using FilesTest = ScratchTest;

TEST_F(FilesTest, AListWriteThatFailsPartWayIsCutBackToWholeLines) {
  const DateStamp stamp({2026, 12, 21});
  std::string log;
  std::string expected;
  for (const std::string name : {"ANN", "BOB LEE", "", "CY"}) {
    log += " U,F,12-21-2026,14:03," + name + ",1\r\n";
    expected += name + ",\r\n";
  }
  for (std::size_t limit = 0; limit <= expected.size() + 1; ++limit) {
    ListFile list;
    ASSERT_TRUE(list.create(path("list").c_str(), path("log").c_str()));
    MemorySource source(log);
    ScanResult result;
    {
      const FileSizeLimit small(limit);
      result = scan_log(source, list, stamp);
    }
    const bool cut_short = limit < expected.size();
    EXPECT_EQ(result.end, cut_short ? ScanResult::End::write_failed : ScanResult::End::end_of_log)
        << limit;
    // What reached the disk, the broken line included, before the cut.
    EXPECT_EQ(slurp(path("list")), expected.substr(0, limit)) << limit;
    EXPECT_TRUE(list.end_at(result.list_bytes)) << limit;
    EXPECT_TRUE(list.close()) << limit;
    EXPECT_EQ(slurp(path("list")), expected.substr(0, whole_line_bytes(expected, limit))) << limit;
  }
}

// A log large enough, of enough of the day's uploads, to be read ahead of
// the scan and its list written behind it, in threads (run/threaded_io.h):
// the same list, and after a write that failed in the
// writer's thread, told a write later, the same cut back to whole lines.
TEST_F(FilesTest, ALargeListWrittenBehindTheScanIsCutBackToWholeLines) {
  const DateStamp stamp({2026, 12, 21});
  std::string log;
  std::string expected;
  for (int i = 0; log.size() < 8 * 1024 * 1024; ++i) {
    const std::string name = "USER " + std::to_string(i) + std::string(i % 50, 'N');
    log += " U,F,12-21-2026,14:03," + name + ",1\r\n";
    expected += name + ",\r\n";
  }
  spew(path("log"), log);
  for (const std::size_t limit : {std::size_t{0}, std::size_t{100}, kListBufferSize + 5,
                                  3 * kListBufferSize + 7, expected.size() - 1, expected.size()}) {
    ListFile list;
    ASSERT_TRUE(list.create(path("list").c_str(), path("log").c_str()));
    LogFile file;
    ASSERT_TRUE(file.open(path("log").c_str()));
    ScanResult result;
    {
      const FileSizeLimit small(limit);
      result = scan_log(file, list, stamp);
    }
    const bool cut_short = limit < expected.size();
    EXPECT_EQ(result.end, cut_short ? ScanResult::End::write_failed : ScanResult::End::end_of_log)
        << limit;
    EXPECT_EQ(result.list_bytes, whole_line_bytes(expected, limit)) << limit;
    EXPECT_TRUE(file.close()) << limit;
    EXPECT_TRUE(!result.list_failed || list.end_at(result.list_bytes)) << limit;
    EXPECT_TRUE(list.close()) << limit;
    EXPECT_EQ(slurp(path("list")), expected.substr(0, whole_line_bytes(expected, limit))) << limit;
  }
}

// Which logs take the threads, told at the list's first write: those whose
// scan is slow beside the reads, where the list is a large share of the log
// or its lines come often, however long the log's lines; not a log whose
// listed lines are few, nor what is left of a small one.
TEST(ThreadsThatPay, WhereTheScanIsSlowBesideTheReads) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  constexpr std::uint64_t kLarge = 1024 * kMiB;
  if (threads_that_pay(6 * kMiB, kLarge, kMiB, 14000) == 0) {
    GTEST_SKIP() << "one processor: every run keeps one thread";
  }
  struct Case {
    const char* log;
    std::uint64_t read;
    std::uint64_t unread;
    std::size_t written;
    std::size_t listed;
    bool pays;
  };
  const Case cases[] = {
      {"every line listed, a list of a sixth of the log", 6 * kMiB, kLarge, kMiB, 14000, true},
      {"lines of 255 characters, every one listed", 19 * kMiB, kLarge, kMiB, 76000, true},
      {"one line in eight listed", 44 * kMiB, kLarge, kMiB, 78000, true},
      {"one line in a hundred listed", 600 * kMiB, kLarge, kMiB, 80000, false},
      {"one listed line in every 1200 bytes", 94 * kMiB, kLarge, kMiB, 82000, false},
      {"every line listed, but eight reads left", 6 * kMiB, 8 * kReadSize, kMiB, 14000, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(threads_that_pay(c.read, c.unread, c.written, c.listed) > 0, c.pays) << c.log;
  }
}

TEST_F(FilesTest, ADeviceHasNothingToCut) {
  ListFile list;
  ASSERT_TRUE(list.create("/dev/full", path("log").c_str()));
  const ByteSink::Result put = list.write(std::string_view("JOE,\r\n"));
  EXPECT_TRUE(put.failed);
  EXPECT_EQ(put.written, 0U);
  // Nothing to cut is nothing wrong.
  EXPECT_TRUE(list.end_at(0));
}

TEST_F(FilesTest, AnOldListIsEmptiedWhenTheListIsCreated) {
  spew(path("list"), "AN OLDER LIST,\r\nOF TWO LINES,\r\n");
  ListFile list;
  ASSERT_TRUE(list.create(path("list").c_str(), path("log").c_str()));
  // Before anything is written: whoever reads the list meanwhile, or after a
  // crash, finds nothing of the old list taken for today's.
  EXPECT_EQ(fs::file_size(path("list")), 0U);
  EXPECT_FALSE(list.write(std::string_view("BO,\r\n")).failed);
  EXPECT_TRUE(list.close());
  EXPECT_EQ(slurp(path("list")), "BO,\r\n");
}

// Reads everything `log` hands out, in reads of up to `size` bytes.
std::string read_all(LogFile& log, std::size_t size = 4096) {
  std::string all;
  std::string buffer(size, '\0');
  for (;;) {
    const ByteSource::Result got = log.read(buffer);
    EXPECT_FALSE(got.failed);
    if (got.failed || got.size == 0) {
      return all;
    }
    all.append(buffer, 0, got.size);
  }
}

TEST_F(FilesTest, ALogIsReadUpToTheSizeItHadWhenOpened) {
  // An empty log too: 0 bytes is a size, not the lack of one.
  for (const std::string at_open : {"abc\r\n", ""}) {
    spew(path("log"), at_open);
    LogFile log;
    ASSERT_TRUE(log.open(path("log").c_str()));
    {
      std::ofstream out(path("log"), std::ios::binary | std::ios::app);
      out << " U,F,12-21-2026,14:03,APPENDED MEANWHILE,1\r\n";
    }
    EXPECT_EQ(read_all(log, 2), at_open);
    // It grew meanwhile: its last line may be one still being written.
    EXPECT_FALSE(log.settled()) << at_open.size() << " bytes at open";
  }
}

TEST_F(FilesTest, ALogLeftAsItWasIsSettledAtItsEnd) {
  const std::string whole = " U,F,12-21-2026,14:03,NO LINE END";
  for (const std::string& bytes : {whole, std::string()}) {
    spew(path("log"), bytes);
    LogFile log;
    ASSERT_TRUE(log.open(path("log").c_str()));
    EXPECT_EQ(read_all(log, 5), bytes);
    EXPECT_TRUE(log.settled()) << bytes.size() << " bytes";
  }
  // Changed after the reading too, before it was asked: the size tells.
  spew(path("log"), whole);
  LogFile log;
  ASSERT_TRUE(log.open(path("log").c_str()));
  EXPECT_EQ(read_all(log), whole);
  fs::resize_file(path("log"), 3);
  EXPECT_FALSE(log.settled());
}

TEST_F(FilesTest, ALogThatShrinksWhileOpenEndsEarly) {
  spew(path("log"), std::string(1000, 'x'));
  LogFile log;
  ASSERT_TRUE(log.open(path("log").c_str()));
  std::string first(100, '\0');
  ASSERT_EQ(log.read(first).size, 100U);
  fs::resize_file(path("log"), 50);
  const ByteSource::Result after = log.read(first);
  EXPECT_FALSE(after.failed);
  EXPECT_EQ(after.size, 0U);
  // Its reads ended short of the size it had when opened.
  EXPECT_FALSE(log.settled());
}

TEST_F(FilesTest, FilesThatShowNoSizeAreReadToTheirEnd) {
  // Files of /proc show a size of 0 whatever they hold.
  ASSERT_EQ(fs::file_size("/proc/self/status"), 0U);
  LogFile log;
  ASSERT_TRUE(log.open("/proc/self/status"));
  EXPECT_NE(read_all(log).find("Name:"), std::string::npos);
  EXPECT_TRUE(log.settled());
}

}  // namespace
}  // namespace freshlist::testing
