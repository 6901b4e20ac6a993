// One list, several runs: the nodes of a host that share a log and a list
// start runs that meet, and a run may be killed part way. The list must
// always be one run's list, or the start of one, never a mix of two; a run
// waits for the one that holds the list, for a while.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "day_runs.h"
#include "program_run.h"

namespace freshlist::testing {
namespace {

// The program built with a lock wait of FRESHLIST_QUICK_LOCK_WAIT_MS.
const char* const kQuickLockBinary = FRESHLIST_QUICK_LOCK_BINARY;
constexpr double kQuickLockWait = FRESHLIST_QUICK_LOCK_WAIT_MS / 1000.0;

// A run started in the background, with no terminal: whatever it would show
// goes to its standard error, kept in a file.
class BackgroundRun {
 public:
  BackgroundRun(const fs::path& log, const fs::path& list, const fs::path& err) : err_(err) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int null = ::open("/dev/null", O_RDWR);
      const int to = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(to, 2);
      const std::string preload = std::string("LD_PRELOAD=") + kFaketimeLibrary;
      const std::string when = "FAKETIME=@" + kDay + " 12:00:00";
      ::putenv(const_cast<char*>(preload.c_str()));  // NOLINT: the child execs at once
      ::putenv(const_cast<char*>(when.c_str()));     // NOLINT
      ::execl(kBinary, kBinary, log.c_str(), list.c_str(), nullptr);
      ::_exit(127);
    }
  }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;
  BackgroundRun(BackgroundRun&& other) noexcept : pid_(other.pid_), err_(std::move(other.err_)) {
    other.pid_ = -1;
  }
  BackgroundRun& operator=(BackgroundRun&&) = delete;
  ~BackgroundRun() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      forget_faketime_state(pid_);
    }
  }

  // Waits for the run's end: true when it ended with status 0 and showed
  // nothing.
  ::testing::AssertionResult ended_quietly() {
    int status = 0;
    const pid_t pid = pid_;
    pid_ = -1;
    const bool waited = ::waitpid(pid, &status, 0) == pid;
    forget_faketime_state(pid);
    const std::string shown = slurp(err_);
    if (!waited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return ::testing::AssertionFailure()
             << "the run did not end with status 0: " << status << ", showing \"" << shown << "\"";
    }
    if (!shown.empty()) {
      return ::testing::AssertionFailure() << "the run showed \"" << shown << "\"";
    }
    return ::testing::AssertionSuccess();
  }

 private:
  pid_t pid_ = -1;
  fs::path err_;
};

// True when `list` is exactly one of `lists`.
::testing::AssertionResult is_one_of(const std::string& list,
                                     const std::vector<const std::string*>& lists) {
  for (const std::string* one : lists) {
    if (list == *one) {
      return ::testing::AssertionSuccess();
    }
  }
  auto failure = ::testing::AssertionFailure() << "the list is none of the runs' lists";
  for (const std::string* one : lists) {
    failure << "; against one of " << one->size() << " bytes: " << same_bytes(list, *one).message();
  }
  return failure;
}

// True when the file at `path` starts with `head`.
bool starts_with(const fs::path& path, const std::string& head) {
  std::ifstream in(path, std::ios::binary);
  std::string got(head.size(), '\0');
  in.read(got.data(), static_cast<std::streamsize>(got.size()));
  return in.good() && got == head;
}

class SharedList : public DayRuns {
 protected:
  void SetUp() override {
    DayRuns::SetUp();
    if (IsSkipped()) {
      return;
    }
    // Logs big enough that the runs on them take some milliseconds, so that
    // runs started a few milliseconds apart meet. Each run's log has names of
    // its own: lists written over each other then show, where a shorter log
    // that was the start of a longer one would give a start of its list.
    for (int run = 0; run < kRuns; ++run) {
      logs_.push_back(day_log(run % 2 == 0 ? 60000 : 100000, kStamp, "RUN " + std::to_string(run)));
      spew(log_path(run), logs_.back().bytes);
    }
    for (const Log& log : logs_) {
      lists_.push_back(&log.list);
    }
  }

  [[nodiscard]] fs::path log_path(int run) const {
    return path("run" + std::to_string(run) + ".log");
  }

  static constexpr int kRuns = 8;
  std::vector<Log> logs_;
  std::vector<const std::string*> lists_;
};

TEST_F(SharedList, RunsThatMeetLeaveOneRunsWholeList) {
  const fs::path list = path("list");
  // A short run first, then a long one, and the other way round.
  for (const auto& [first, second] : {std::pair{0, 1}, std::pair{3, 2}}) {
    for (int round = 0; round < 12; ++round) {
      BackgroundRun first_run(log_path(first), list, path("first.err"));
      std::this_thread::sleep_for(std::chrono::microseconds(500 * (round % 6)));
      BackgroundRun second_run(log_path(second), list, path("second.err"));
      ASSERT_TRUE(first_run.ended_quietly()) << "run " << first << " first, round " << round;
      ASSERT_TRUE(second_run.ended_quietly()) << "run " << first << " first, round " << round;
      ASSERT_TRUE(is_one_of(slurp(list), {lists_[first], lists_[second]}))
          << "run " << first << " first, round " << round;
    }
  }
}

TEST_F(SharedList, EightRunsAtOnceLeaveOneRunsWholeList) {
  for (int round = 0; round < 6; ++round) {
    std::vector<BackgroundRun> runs;
    runs.reserve(kRuns);
    for (int i = 0; i < kRuns; ++i) {
      const int run = (i + round) % kRuns;
      runs.emplace_back(log_path(run), path("list"), path("run" + std::to_string(run) + ".err"));
    }
    for (BackgroundRun& run : runs) {
      ASSERT_TRUE(run.ended_quietly()) << "round " << round;
    }
    ASSERT_TRUE(is_one_of(slurp(path("list")), lists_)) << "round " << round;
  }
}

// Holds the lock that runs on `list` take turns by, as a run does.
class ListLock {
 public:
  explicit ListLock(const fs::path& list) : fd_(::open(list.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
  }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;
  ~ListLock() { release(); }
  void release() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_;
};

// The program built with the short wait runs on today's date, not through
// faketime: under the sanitizers, faketime's start-up can deadlock with the
// sanitizer's allocator in a program linked like this one.
TEST_F(SharedList, ARunWaitsForTheListAndGoesOnWhenItIsFree) {
  const std::string old_list = "THE LIST OF THE RUN BEFORE,\r\n";
  spew(path("list"), old_list);
  const std::string stamp = today_stamp();
  const Log log = day_log(3, stamp);
  spew(path("log"), log.bytes);
  ListLock lock(path("list"));
  RunOptions options;
  options.while_running = [&](pid_t) {
    std::this_thread::sleep_for(std::chrono::duration<double>(kQuickLockWait / 3));
    // Still waiting: the list is as the other run left it.
    EXPECT_EQ(slurp(path("list")), old_list);
    lock.release();
  };
  const Outcome o =
      run_program(kQuickLockBinary, {path("log").string(), path("list").string()}, options);
  if (today_stamp() != stamp) {
    GTEST_SKIP() << "the day changed during the run";
  }
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, "");
  EXPECT_EQ(slurp(path("list")), log.list);
  EXPECT_GE(o.seconds, kQuickLockWait / 3);
}

TEST_F(SharedList, AListHeldPastTheWaitIsReportedAndLeftAsItIs) {
  const std::string old_list = "THE LIST OF THE RUN BEFORE,\r\n";
  spew(path("list"), old_list);
  spew(path("log"), day_log(3, today_stamp()).bytes);
  const ListLock lock(path("list"));
  const Outcome o = run_program(kQuickLockBinary, {path("log").string(), path("list").string()});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, report("Can`t open output file!"));
  EXPECT_EQ(slurp(path("list")), old_list);
  // The wait, then the pause of the report.
  EXPECT_GE(o.seconds, kQuickLockWait + 1.95);
}

// The log, missing when the run starts, is made while the run waits for the
// list's lock: as another name of the list's own file, into which the host
// then writes. The wait is the seam that makes the moment certain. The run
// must leave the file as the host wrote it.
TEST_F(SharedList, ALogMadeAsTheHeldListMeanwhileIsNeverEmptied) {
  const std::string old_list = "THE LIST OF THE RUN BEFORE,\r\n";
  spew(path("list"), old_list);
  const std::string log = day_log(3, today_stamp()).bytes;
  ListLock lock(path("list"));
  RunOptions options;
  options.while_running = [&](pid_t) {
    std::this_thread::sleep_for(std::chrono::duration<double>(kQuickLockWait / 3));
    fs::create_hard_link(path("list"), path("log"));
    std::ofstream(path("log"), std::ios::binary | std::ios::app) << log;
    lock.release();
  };
  const Outcome o =
      run_program(kQuickLockBinary, {path("log").string(), path("list").string()}, options);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, report("Can`t open output file!"));
  EXPECT_EQ(slurp(path("log")), old_list + log);
}

// The wait is bounded by a clock that no faked date moves: under libfaketime
// with a date that stands still (no "@"), the C library's monotonic clock
// stands still too, and a wait read off it would never end. Not under the
// sanitizers, whose allocator faketime's start-up can deadlock with (above).
TEST_F(SharedList, AHeldListsWaitEndsThoughAFakedClockStandsStill) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "faketime in a program built with a sanitizer";
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
  GTEST_SKIP() << "faketime in a program built with a sanitizer";
#endif
#endif
  if (!have_faketime()) {
    GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
  }
  const std::string old_list = "THE LIST OF THE RUN BEFORE,\r\n";
  spew(path("list"), old_list);
  spew(path("log"), day_log(3, kStamp).bytes);
  const ListLock lock(path("list"));
  RunOptions options;
  options.environment = {std::string("LD_PRELOAD=") + kFaketimeLibrary,
                         "FAKETIME=" + kDay + " 12:00:00"};
  options.timeout_seconds = 30;
  const Outcome o =
      run_program(kQuickLockBinary, {path("log").string(), path("list").string()}, options);
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, report("Can`t open output file!"));
  EXPECT_EQ(slurp(path("list")), old_list);
  EXPECT_GE(o.seconds, kQuickLockWait);
}

// A run killed while it writes a big list over a longer old one, fed through
// a FIFO so that it can be killed at a known point: what it leaves is a start
// of its own list, in whole lines, and nothing of the old list. The next run
// does not wait for the killed run's lock.
TEST_F(SharedList, AKilledRunLeavesAStartOfItsListAndNothingOlder) {
  std::string old_list;
  for (int i = 0; old_list.size() < (std::size_t{8} << 20); ++i) {
    old_list += "OLD LIST LINE " + std::to_string(i) + ",\r\n";
  }
  spew(path("list"), old_list);
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  // Lists of several times the writer's buffer.
  const Log log = day_log(200000);
  const std::size_t written = std::size_t{1} << 20;
  RunOptions options;
  options.date = kDay;
  options.timeout_seconds = 60;
  options.while_running = [&](pid_t pid) {
    const int fd = ::open(path("pipe").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Feeds half the log, then waits until the list has been written to,
    // at least a buffer's worth.
    const std::size_t half = log.bytes.size() / 2;
    ASSERT_EQ(::write(fd, log.bytes.data(), half), static_cast<ssize_t>(half));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!starts_with(path("list"), "USER 0,") || fs::file_size(path("list")) < written) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the list was never written";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(-pid, SIGKILL);
    ::close(fd);
  };
  const Outcome killed =
      run_program(kBinary, {path("pipe").string(), path("list").string()}, options);
  EXPECT_EQ(killed.status, 1000 + SIGKILL);
  const std::string left = slurp(path("list"));
  EXPECT_EQ(left.find("OLD"), std::string::npos) << "a line of the old list is left";
  EXPECT_GE(left.size(), written);
  EXPECT_LT(left.size(), log.list.size());
  EXPECT_TRUE(same_bytes(left, log.list.substr(0, left.size())));
  EXPECT_EQ(left.size(), whole_lines(log.list, left.size()).size()) << "a line cut short";

  spew(path("log"), log.bytes);
  const Outcome next = run_log(path("log"));
  EXPECT_EQ(next.screen, "");
  EXPECT_LT(next.seconds, 5.0) << "the next run waited for the killed run";
  EXPECT_TRUE(same_bytes(slurp(path("list")), log.list));
}

using EndedBySignal = ScratchTest;

// A run that a signal ends while it writes its list leaves a start of the
// list in whole lines: the signal waits for the write under way, which Linux
// would otherwise end at a page boundary, in the middle of a line. Each
// round has the run signalled in the middle of another of its writes, at
// another byte of it (tests/signal_shim.cpp): a moment of the run's own,
// which a signal from outside would hit only by luck, and on a busy machine
// seldom. The names are long, so that the list takes many writes.
TEST_F(EndedBySignal, SignalsThatEndARunLeaveAStartOfItsListInWholeLines) {
  const std::string stamp = today_stamp();
  Log log;
  for (int i = 0; i < 60000; ++i) {
    const std::string name = "LONG USER " + std::to_string(i) + std::string(150 + i % 37, '#');
    log.bytes += entry(name, stamp);
    log.list += name + ",\r\n";
  }
  spew(path("long-names.log"), log.bytes);
  std::mt19937 random(20270105);
  constexpr int kRounds = 25;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) {
    const std::string name = ::strsignal(signal);
    for (int round = 0; round < kRounds; ++round) {
      spew(path("list"), "AN OLDER LIST,\r\n");
      // Every write of the list but the last fills at least half its buffer
      // of 1 MiB, and the list takes some eleven: the signal comes within
      // one of the first eight, before its first 384 KiB are on disk.
      const int write = 1 + round % 8;
      const std::size_t after = 1 + random() % (std::size_t{384} << 10);
      Detached how;
      how.environment = {std::string("LD_PRELOAD=") + FRESHLIST_SIGNAL_SHIM,
                         "FRESHLIST_SIGNAL=" + std::to_string(signal),
                         "FRESHLIST_SIGNAL_WRITE=" + std::to_string(write),
                         "FRESHLIST_SIGNAL_AFTER=" + std::to_string(after)};
      const pid_t pid = start_detached(kBinary, {path("long-names.log"), path("list")}, how);
      ASSERT_GT(pid, 0);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      const std::string left = slurp(path("list"));
      const std::string what =
          name + ", write " + std::to_string(write) + ", after " + std::to_string(after) + " bytes";
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << what << ": " << status;
      EXPECT_LT(left.size(), log.list.size()) << what;
      ASSERT_TRUE(same_bytes(left, log.list.substr(0, left.size()))) << what;
      EXPECT_EQ(left.size(), whole_lines(log.list, left.size()).size())
          << what << ": the list ends in a line cut short";
    }
    if (today_stamp() != stamp) {
      GTEST_SKIP() << "the day changed during the runs";
    }
  }
}

}  // namespace
}  // namespace freshlist::testing
