// Thousands of short runs of the program over a log large enough, and of
// enough of the day's uploads, for it to read and write in threads, with
// reads and writes of random sizes, naps, failures and signals at random
// moments (tests/chaos_shim.cpp), many at once, each with a deadline. No
// run may hang, and every list left is whole lines of the right list.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"

namespace freshlist {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spew;
using testing::today_stamp;

// Fewer under a sanitizer, which slows each run.
constexpr int kRuns = FRESHLIST_STRESS_RUNS;
// A run takes a few milliseconds; one still going after this long hangs.
constexpr auto kDeadline = std::chrono::seconds(10);
// The test stops starting runs after this many failures: a fault that hangs
// every run is then told in seconds, not after thousands of deadlines.
constexpr std::size_t kFailuresEnough = 5;

// Some 6 MiB of the day's uploads, with other entries among them: the
// list's first write comes some 4 MiB in, and then the rest is read and
// written in threads.
struct Log {
  std::string bytes;
  std::string list;
};

Log make_log(const std::string& stamp) {
  Log log;
  std::mt19937 random(7);
  for (int i = 0; log.bytes.size() < 6 * 1024 * 1024; ++i) {
    const std::string name = "USER " + std::to_string(i) + std::string(random() % 48, 'N');
    switch (random() % 8) {
      case 0:
        log.bytes += " D,OLD.ZIP," + stamp + ",14:05," + name + ",1,2400\r\n";
        break;
      case 1:
        log.bytes += " U,OLD.ZIP,01-01-1999,14:05," + name + ",1,2400\r\n";
        break;
      default:
        log.bytes += " U,NEW.ZIP," + stamp + ",14:03," + name + ",1048576,2400\r\n";
        log.list += name + ",\r\n";
    }
  }
  return log;
}

struct Chaos {
  std::uint64_t seed = 0;
  long read_fail = 0;
  long write_fail = 0;
  int signal = 0;
  long signal_at = 0;         // a read or write, from the shim
  long signal_after_us = -1;  // from outside, after the start
  // The processors the run is told it may use: two take the writer's thread
  // alone, four the reader's too.
  int processors = 4;
};

struct Outcome {
  bool hung = false;
  int status = 0;  // the exit status, or 1000 and the signal
  std::string screen;
  std::string list;
  bool threaded = false;
};

Outcome run_once(const fs::path& dir, const fs::path& log, const Chaos& chaos) {
  const fs::path list = dir / "list";
  const fs::path screen = dir / "screen";
  const fs::path mark = dir / "threads";
  std::error_code ignored;
  fs::remove(list, ignored);
  fs::remove(mark, ignored);
  std::vector<std::string> settings = {
      std::string("LD_PRELOAD=") + FRESHLIST_CHAOS_SHIM,
      "FRESHLIST_CHAOS_SEED=" + std::to_string(chaos.seed),
      "FRESHLIST_CHAOS_READ_FAIL=" + std::to_string(chaos.read_fail),
      "FRESHLIST_CHAOS_WRITE_FAIL=" + std::to_string(chaos.write_fail),
      "FRESHLIST_CHAOS_SIGNAL=" + std::to_string(chaos.signal),
      "FRESHLIST_CHAOS_SIGNAL_AT=" + std::to_string(chaos.signal_at),
      "FRESHLIST_CHAOS_MARK=" + mark.string(),
      "FRESHLIST_CHAOS_PROCESSORS=" + std::to_string(chaos.processors)};
  // Prepared before the fork: the child only calls what is safe there.
  std::vector<char*> environment;
  for (std::string& setting : settings) {
    environment.push_back(setting.data());
  }
  environment.push_back(nullptr);
  std::string program = FRESHLIST_BINARY;
  std::string log_path = log.string();
  std::string list_path = list.string();
  std::vector<char*> arguments = {program.data(), log_path.data(), list_path.data(), nullptr};
  const int screen_fd = ::open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

  const pid_t pid = ::fork();
  if (pid == 0) {
    // No controlling terminal: the screen's texts go to standard error.
    ::setsid();
    ::dup2(screen_fd, STDERR_FILENO);
    ::execve(arguments[0], arguments.data(), environment.data());
    ::_exit(127);
  }
  ::close(screen_fd);
  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  bool signalled = chaos.signal_after_us < 0;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      break;
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    if (!signalled && waited >= std::chrono::microseconds(chaos.signal_after_us)) {
      ::kill(pid, chaos.signal);
      signalled = true;
    }
    if (waited > kDeadline) {
      outcome.hung = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    // Polled each millisecond, and woken for the signal at its moment.
    auto wake = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    if (!signalled) {
      wake = std::min(wake, start + std::chrono::microseconds(chaos.signal_after_us));
    }
    std::this_thread::sleep_until(wake);
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  outcome.screen = slurp(screen);
  outcome.list = fs::exists(list) ? slurp(list) : "";
  outcome.threaded = fs::exists(mark);
  return outcome;
}

bool whole_lines_of(const std::string& list, const std::string& full) {
  return list.size() <= full.size() && full.compare(0, list.size(), list) == 0 &&
         (list.empty() || list.ends_with("\r\n"));
}

TEST(ThreadStress, NoRunHangsAndEveryListIsWholeLines) {
  const std::string stamp = today_stamp();
  ASSERT_EQ(stamp.size(), 10U);
  // A folder of this run's own: two runs of this test at once (two builds'
  // suites side by side, or one by hand beside tools/test) emptied each
  // other's lists in a folder of one name.
  std::string templ = (fs::path(::testing::TempDir()) / "freshlist_thread_stress_XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const fs::path root = templ;
  const Log log = make_log(stamp);
  spew(root / "log", log.bytes);

  // Many at once: the machine under load, the threads out of step.
  const unsigned slots = std::clamp(2 * std::thread::hardware_concurrency(), 4U, 16U);
  std::atomic<int> next{0};
  std::mutex failures_lock;
  std::vector<std::string> failures;
  std::atomic<int> threaded{0};
  std::atomic<int> plain{0};
  std::atomic<int> told_read{0};
  std::atomic<bool> enough{false};
  auto fail = [&](int run, const std::string& what) {
    const std::lock_guard<std::mutex> hold(failures_lock);
    failures.push_back("run " + std::to_string(run) + ": " + what);
    enough = failures.size() >= kFailuresEnough;
  };
  constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1};

  std::vector<std::thread> workers;
  for (unsigned slot = 0; slot < slots; ++slot) {
    workers.emplace_back([&, slot] {
      const fs::path dir = root / std::to_string(slot);
      fs::create_directories(dir);
      for (int run = next++; run < kRuns && !enough; run = next++) {
        std::mt19937_64 random(static_cast<std::uint64_t>(run) * 7919 + 1);
        Chaos chaos;
        chaos.seed = random();
        chaos.processors = run % 3 == 0 ? 2 : 4;
        // A quarter of the runs as they come, the rest with one trouble.
        const unsigned kind = run % 8;
        if (kind == 1 || kind == 2) {
          chaos.read_fail = 1 + static_cast<long>(random() % 60);
        } else if (kind == 3 || kind == 4) {
          chaos.write_fail = 1 + static_cast<long>(random() % 12);
        } else if (kind == 5) {
          chaos.signal = kEndingSignals[random() % std::size(kEndingSignals)];
          chaos.signal_at = 1 + static_cast<long>(random() % 80);
        } else if (kind == 6 || kind == 7) {
          chaos.signal = kEndingSignals[random() % std::size(kEndingSignals)];
          chaos.signal_after_us = static_cast<long>(random() % 8000);
        }
        const Outcome got = run_once(dir, root / "log", chaos);
        if (got.hung) {
          fail(run, "hung");
          continue;
        }
        const bool troubled = chaos.read_fail != 0 || chaos.write_fail != 0;
        if (got.status >= 1000) {
          // Ended by the signal sent, and by no other: SIGPIPE is taken
          // only before the program has set it aside.
          if (chaos.signal == 0 || got.status != 1000 + chaos.signal) {
            fail(run, "ended by signal " + std::to_string(got.status - 1000));
          } else if (!whole_lines_of(got.list, log.list)) {
            fail(run, "killed, list of " + std::to_string(got.list.size()) +
                          " bytes is not whole lines of the list");
          }
        } else if (got.status != 0) {
          fail(run, "status " + std::to_string(got.status));
        } else if (got.screen.empty()) {
          if (got.list != log.list) {
            fail(run, "no message, list of " + std::to_string(got.list.size()) + " bytes, not " +
                          std::to_string(log.list.size()));
          }
        } else {
          const bool told = (chaos.read_fail != 0 &&
                             got.screen.find("Can`t read input file!") != std::string::npos) ||
                            (chaos.write_fail != 0 &&
                             got.screen.find("Can`t write output file!") != std::string::npos);
          if (chaos.read_fail != 0 && told) {
            ++told_read;
          }
          if (!troubled || !told) {
            fail(run, "screen: " + got.screen);
          } else if (!whole_lines_of(got.list, log.list)) {
            fail(run, "failed, list of " + std::to_string(got.list.size()) +
                          " bytes is not cut back to whole lines");
          }
        }
        if (chaos.signal == 0 && !troubled) {
          ++(got.threaded ? threaded : plain);
        }
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  for (const std::string& failure : failures) {
    ADD_FAILURE() << failure;
  }
  // Some failed reads came before the log's end, or the shim never reached
  // the log's reads (as when they went by a call it does not stand in for).
  EXPECT_GT(told_read.load(), 0);
  // The runs as they come took the threads, or this tested nothing of them;
  // on one processor, none did.
  cpu_set_t processors;
  CPU_ZERO(&processors);
  ASSERT_EQ(::sched_getaffinity(0, sizeof processors, &processors), 0);
  if (CPU_COUNT(&processors) > 1) {
    EXPECT_GT(threaded.load(), 0);
    EXPECT_EQ(plain.load(), 0);
  } else {
    EXPECT_EQ(threaded.load(), 0);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace freshlist
