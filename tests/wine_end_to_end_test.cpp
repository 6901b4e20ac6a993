// Runs the Windows build under Wine as a sysop would from a terminal, and
// compares its lists with the Linux build's on the same logs.
//
// Wine's console is not Windows' in three ways that matter here: it exists
// only when a standard handle is a terminal, and it draws on that terminal
// (so the screen is reached with one of standard output and standard error on
// the terminal and the other redirected, each way round); it draws with cursor sequences of its
// own; and it shows nothing for BEL, where Windows' console beeps. So the terminal is compared
// without the sequences, with the texts as that console shows them: a text
// written past the console, to standard error, would bring its BEL along and
// fail. The exact bytes the program writes, BEL and CR LF included, are
// checked where it has no console and writes to standard error.
//
// Needs WINEPREFIX set to a prefix made beforehand (tools/test-windows does),
// and wine and winepath on the PATH. Other days are reached with faketime,
// which Wine's clock follows.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "program_run.h"
#include "reference_model.h"
#include "whole_lines.h"

namespace freshlist::testing {
namespace {

const char* const kLinuxBinary = FRESHLIST_BINARY;
const char* const kWindowsExe = FRESHLIST_WINDOWS_EXE;
const char* const kWindowsLockHolder = FRESHLIST_WINDOWS_LOCK_HOLDER;
const char* const kWindowsFileHolder = FRESHLIST_WINDOWS_FILE_HOLDER;
const char* const kWindowsPipeServer = FRESHLIST_WINDOWS_PIPE_SERVER;
// The program with a short wait for what another program holds.
const char* const kWindowsQuickWaitExe = FRESHLIST_WINDOWS_QUICK_WAIT_EXE;
// The program that tells on standard error each thread it starts.
const char* const kWindowsToldThreadsExe = FRESHLIST_WINDOWS_TOLD_THREADS_EXE;
constexpr double kQuickWaitSeconds = FRESHLIST_WINDOWS_QUICK_WAIT_MS / 1000.0;

const std::string kBanner =
    "\a\r\nFRESHLIST 1.0 by QUILLON/[ORBWEAVE] for PCBOARD.\r\n\r\n"
    "This PPE should not be executed stand alone!\r\n";

std::string failure_report(const std::string& message) {
  return "\r\n" + message + "\r\n\a";
}

// What the terminal shows, without the escape sequences (ESC [, parameters,
// one final byte) that Wine's console draws with.
std::string visible(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7e)) {
        ++i;
      }
      continue;
    }
    text += bytes[i];
  }
  return text;
}

// `text` as Wine's console shows it: without BEL.
std::string on_console(std::string text) {
  std::erase(text, '\a');
  return text;
}

// The output of `command`, its last line end removed.
std::string output_of(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return text;
  }
  char buf[512];
  std::size_t got = 0;
  while ((got = ::fread(buf, 1, sizeof buf, pipe)) > 0) {
    text.append(buf, got);
  }
  ::pclose(pipe);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

std::string log_line(char kind, const std::string& date, const std::string& name) {
  return std::string(" ") + kind + ",C:\\PCB\\UPLOAD\\GAME.ZIP," + date + ",14:03," + name +
         ",1048576,2400\r\n";
}

enum class Console {
  terminal,            // started from a terminal, standard output redirected to a file
  terminal_on_output,  // the same with standard error redirected instead
  none,                // no terminal at all: Wine gives the program no console
};

class UnderWine : public ScratchTest {
 protected:
  Outcome run_exe(const std::vector<std::string>& args, Console console = Console::terminal,
                  const std::optional<std::string>& day = std::nullopt) {
    RunOptions options;
    options.date = day;
    std::vector<std::string> argv;
    std::string program = "wine";
    if (console == Console::terminal) {
      // Standard error on the terminal the program was started from.
      program = "/bin/sh";
      argv = {"-c", "exec wine \"$0\" \"$@\" 2>/dev/tty"};
    } else if (console == Console::terminal_on_output) {
      program = "/bin/sh";
      argv = {"-c", "exec wine \"$0\" \"$@\" >/dev/tty"};
    } else {
      options.screen = Screen::none;
    }
    argv.emplace_back(kWindowsExe);
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(program, argv, options);
  }

  // The path as Windows names it, or its short 8.3 form.
  static std::string windows_path(const fs::path& path, const char* form = "-w") {
    return output_of("winepath " + std::string(form) + " '" + path.string() + "' 2>/dev/null");
  }
};

TEST_F(UnderWine, AnyOtherArgumentCountShowsTheBanner) {
  const std::vector<std::vector<std::string>> counts = {
      {}, {path("a").string()}, {path("a"), path("b"), path("c")}};
  for (const auto& args : counts) {
    const Outcome o = run_exe(args);
    EXPECT_EQ(o.status, 0) << args.size();
    EXPECT_EQ(visible(o.screen), on_console(kBanner)) << args.size();
    EXPECT_EQ(o.out, "") << args.size();
    // Wine's own start takes most of a second; the failure pause is two.
    EXPECT_GE(o.seconds_after_output, 0) << args.size();
    EXPECT_LT(o.seconds_after_output, 1.9) << "no pause after the banner";
  }
  EXPECT_FALSE(fs::exists(path("a")));
  EXPECT_FALSE(fs::exists(path("b")));
  EXPECT_FALSE(fs::exists(path("c")));
}

// With standard error redirected and standard output on the terminal, the
// texts still reach the console and leave standard error empty.
TEST_F(UnderWine, TheTextsGoToTheConsoleNotToStandardError) {
  const Outcome banner = run_exe({}, Console::terminal_on_output);
  EXPECT_EQ(visible(banner.screen), on_console(kBanner));
  EXPECT_EQ(banner.err, "");
  const Outcome failure = run_exe({path("missing").string(), path("no/such/list").string()},
                                  Console::terminal_on_output);
  EXPECT_EQ(visible(failure.screen), on_console(failure_report("Can`t open output file!")));
  EXPECT_EQ(failure.err, "");
}

TEST_F(UnderWine, WithoutAConsoleTheExactTextsGoToStandardError) {
  const Outcome banner = run_exe({"one"}, Console::none);
  EXPECT_EQ(banner.status, 0);
  EXPECT_EQ(banner.err, kBanner);
  EXPECT_EQ(banner.out, "");
  EXPECT_EQ(banner.screen, "");
  const Outcome failure =
      run_exe({path("missing").string(), path("no/such/list").string()}, Console::none);
  EXPECT_EQ(failure.status, 0);
  EXPECT_EQ(failure.err, failure_report("Can`t open output file!"));
  EXPECT_EQ(failure.out, "");
}

struct OpenFailure {
  const char* what;
  std::string log;   // a name in the scratch folder
  std::string list;  // likewise
  std::string message;
  std::optional<std::string> list_after;  // the list's bytes afterwards; none: no list
};

TEST_F(UnderWine, OpenFailuresAreReportedWithAPause) {
  const std::string old_list = "yesterday's list\r\n";
  const std::vector<OpenFailure> cases = {
      // The log is missing too, but the list comes first.
      {"no folder for the list", "missing.log", "no/such/dir/list", "Can`t open output file!",
       std::nullopt},
      {"a read-only list", "day.log", "read-only.lst", "Can`t open output file!", old_list},
      {"a missing log", "missing.log", "day.lst", "Can`t open intput file!", ""},
      {"a directory as the log", "a-directory", "day.lst", "Can`t open intput file!", ""},
      {"one missing file as both", "both.txt", "both.txt", "Can`t open intput file!", ""},
      // Character devices: the console would wait for the keyboard.
      {"the console as the log", "CON", "day.lst", "Can`t open intput file!", ""},
      {"NUL as the log", "NUL", "day.lst", "Can`t open intput file!", ""},
      // Windows takes '*' and '?' for no name's own: no such file is made
      // or opened.
      {"a pattern as the list", "day.log", "*.lst", "Can`t open output file!", std::nullopt},
      {"a pattern as the log", "*.log", "day.lst", "Can`t open intput file!", ""},
  };
  fs::create_directory(path("a-directory"));
  spew(path("day.log"), log_line('U', "01-05-2027", "JOE"));
  for (const OpenFailure& c : cases) {
    spew(path("day.lst"), old_list);
    fs::remove(path("read-only.lst"));
    spew(path("read-only.lst"), old_list);
    fs::permissions(path("read-only.lst"), fs::perms::owner_read);
    const Outcome o = run_exe({path(c.log).string(), path(c.list).string()});
    EXPECT_EQ(o.status, 0) << c.what;
    EXPECT_EQ(visible(o.screen), on_console(failure_report(c.message))) << c.what;
    EXPECT_EQ(o.out, "") << c.what;
    EXPECT_GE(o.seconds, 1.95) << c.what;
    EXPECT_LT(o.seconds_after_output, 6.0) << c.what;
    if (c.list_after) {
      EXPECT_EQ(slurp(path(c.list)), *c.list_after) << c.what;
    } else {
      EXPECT_FALSE(fs::exists(path(c.list))) << c.what;
    }
  }
  fs::permissions(path("read-only.lst"), fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(UnderWine, TheLogIsNeverTheList) {
  const std::string log = log_line('U', "12-21-2026", "JOE") + log_line('U', "01-05-2027", "AL");
  const fs::path real = path("transfer-log.text");
  fs::create_directory(path("sub"));
  spew(real, log);
  fs::create_hard_link(real, path("hard.lst"));
  const std::string short_name = windows_path(real, "-s");
  const std::string long_windows = windows_path(real);
  ASSERT_NE(short_name, "") << "winepath gave no short name";
  ASSERT_EQ(short_name.find("transfer-log.text"), std::string::npos) << short_name;
  ASSERT_NE(long_windows, "");

  const std::vector<std::string> names = {
      real.string(),
      path("TRANSFER-LOG.TEXT").string(),
      path("hard.lst").string(),
      short_name,
      long_windows,
      windows_path(path("sub")) + "\\..\\transfer-log.text",
  };
  for (const std::string& list : names) {
    const Outcome o = run_exe({real.string(), list});
    EXPECT_EQ(o.status, 0) << list;
    EXPECT_EQ(visible(o.screen), on_console(failure_report("Can`t open output file!"))) << list;
    EXPECT_EQ(slurp(real), log) << list;
  }
  // Either way round.
  const Outcome o = run_exe({path("hard.lst").string(), short_name});
  EXPECT_EQ(visible(o.screen), on_console(failure_report("Can`t open output file!")));
  EXPECT_EQ(slurp(real), log);
}

// The two paths swapped: the log, named as the list, is told by its first
// line and refused before anything is emptied, with a list under the log's
// name or none; the next run, the right way round, goes at once.
TEST_F(UnderWine, SwappedPathsLeaveBothFilesAsTheyWere) {
  const std::string log = log_line('D', "01-04-2027", "AL") + log_line('U', "01-05-2027", "JOE");
  const fs::path real = path("TRANSFER.LOG");
  const fs::path list = path("TODAY.LST");
  for (const bool old_list : {false, true}) {
    const std::string what = old_list ? "with an old list" : "without a list";
    spew(real, log);
    fs::remove(list);
    if (old_list) {
      spew(list, "BO,\r\n");
    }
    const Outcome o = run_exe({list.string(), real.string()});
    EXPECT_EQ(o.status, 0) << what;
    EXPECT_EQ(visible(o.screen), on_console(failure_report("Can`t open output file!"))) << what;
    EXPECT_GE(o.seconds, 1.95) << what;
    EXPECT_EQ(slurp(real), log) << what;
    EXPECT_EQ(fs::exists(list), old_list) << what;
    if (old_list) {
      EXPECT_EQ(slurp(list), "BO,\r\n") << what;
    }
    const Outcome right = run_exe({real.string(), list.string()});
    EXPECT_EQ(visible(right.screen), "") << what;
    EXPECT_LT(right.seconds, 20.0) << what;
    EXPECT_TRUE(fs::exists(list)) << what;
  }
}

// One run of freshlist.exe with no console, whose texts so come on standard
// error: what it showed, up to the bell that ends a failure's text. A run
// that failed is stopped there, in its pause, after which it changes no
// file: the runs of a race follow each other at once.
// `command` starts it, freshlist.exe under Wine unless another is given.
std::string run_until_told(const std::vector<std::string>& args,
                           std::vector<std::string> command = {"wine", kWindowsExe}) {
  int err[2] = {-1, -1};
  if (::pipe2(err, O_CLOEXEC) != 0) {
    return "no pipe";
  }
  std::vector<std::string> argv_text = std::move(command);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err[1], 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(err[1]);
  std::string said;
  char buf[256];
  while (said.find('\a') == std::string::npos) {
    pollfd p{err[0], POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) {
      said += "(no end)";
      break;
    }
    const ssize_t got = ::read(err[0], buf, sizeof buf);
    if (got <= 0) {
      break;
    }
    said.append(buf, static_cast<std::size_t>(got));
  }
  ::close(err[0]);
  ::kill(-pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return said;
}

// A host that deletes its log and writes it anew, through its name or as a
// new file renamed over it, again and again, beside runs that name that log
// as both files. A run whose first look found the log and whose second found
// it deleted makes the list, which under Wine may get the deleted log's
// inode, and so its index: a run that then removed the list it made by its
// name removed the host's new log (6 of 465 runs did). Before each delete
// the host looks for what it wrote last: a log that is gone or changed is
// one lost. The runs that told a missing log are those that met the host
// between their looks. FRESHLIST_RACE_SECONDS sets how long each way races.
TEST_F(UnderWine, AHostsLogWrittenAnewBesideRefusedRunsIsNeverLost) {
  const char* seconds_set = std::getenv("FRESHLIST_RACE_SECONDS");
  const double seconds = seconds_set != nullptr ? std::atof(seconds_set) : 4;
  const std::string log = path("transfer.log").string();
  const std::string fresh = log + ".new";
  for (const bool renamed : {false, true}) {
    const char* way = renamed ? "renamed over it" : "written through its name";
    std::atomic<bool> racing = true;
    int cycles = 0;
    int lost = 0;
    spew(log, "THE FIRST LOG\r\n");
    std::thread host([&] {
      std::string last = "THE FIRST LOG\r\n";
      while (racing) {
        if (slurp(log) != last) {
          ++lost;
        }
        if (::unlink(log.c_str()) != 0) {
          ++lost;
        }
        // A moment without a log, in which runs make their lists.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        last = log_line('U', "01-05-2027", "UPLOAD " + std::to_string(++cycles));
        spew(renamed ? fresh : log, last);
        if (renamed) {
          std::filesystem::rename(fresh, log);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
    // Two runs at a time, as two nodes would start them.
    std::map<std::string, int> told;
    std::mutex told_lock;
    std::vector<std::thread> nodes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (int node = 0; node < 2; ++node) {
      nodes.emplace_back([&] {
        while (std::chrono::steady_clock::now() < end) {
          const std::string said = run_until_told({log, log});
          const std::lock_guard<std::mutex> hold(told_lock);
          ++told[said];
        }
      });
    }
    for (std::thread& node : nodes) {
      node.join();
    }
    racing = false;
    host.join();
    int runs = 0;
    for (const auto& [said, count] : told) {
      runs += count;
      std::string text = said;
      std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == '\a'; });
      std::cout << way << ": " << count << " runs told \"" << text << "\"\n";
    }
    std::cout << way << ": " << runs << " runs, " << cycles << " logs written, " << lost
              << " lost\n";
    EXPECT_EQ(lost, 0) << way;
    EXPECT_GT(runs, 10) << way;
    EXPECT_GT(told[failure_report("Can`t open output file!")], 0) << way;
  }
}

// A log as a host keeps it over years: many days, uploads and downloads, now
// and then a line longer than 255 characters or one ended by CR alone, and
// bytes of any value in the names. Big enough to take many reads.
std::string years_of_log(std::uint32_t seed, std::size_t size) {
  std::mt19937 random(seed);
  const std::vector<std::string> dates = {"01-05-2027", "01-04-2027", "01-05-2026", "1-5-2027  "};
  std::string log;
  while (log.size() < size) {
    std::string name;
    const std::size_t length = 1 + random() % 30;
    for (std::size_t i = 0; i < length; ++i) {
      const char c = static_cast<char>(random() % 256);
      name += (c == '\r' || c == '\x1a') ? 'X' : c;
    }
    if (random() % 50 == 0) {
      name += std::string(300, 'L');
    }
    std::string line =
        log_line(random() % 3 == 0 ? 'D' : 'U', dates[random() % dates.size()], name);
    if (random() % 20 == 0) {
      line.pop_back();  // CR alone
    }
    log += line;
  }
  return log;
}

struct ListCase {
  const char* what;
  std::string log;
};

TEST_F(UnderWine, ListsAreByteIdenticalToTheLinuxBuilds) {
  if (!have_faketime()) {
    GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
  }
  const std::string day = "2027-01-05";
  const std::string stamp = "01-05-2027";
  const std::string bo = log_line('U', stamp, "BO");
  const std::vector<ListCase> cases = {
      {"a day's mix with Ctrl-Z", log_line('U', "01-04-2027", "AL") + bo +
                                      log_line('D', stamp, "CY") + log_line('U', stamp, "DI") +
                                      "\x1a" + log_line('U', stamp, "FAY")},
      {"CR alone ends lines", " U,F," + stamp + ",14:03,AL,1\r U,F," + stamp + ",14:03,BO,1\r"},
      {"LF alone is no line end", " U,F," + stamp + ",14:03,AL,1\n U,F," + stamp + ",14:03,BO,1\n"},
      {"no line end at the end", bo + " U,F," + stamp + ",14:03,LAST"},
      {"a line past 255 characters", log_line('U', stamp, std::string(250, 'N')) + bo},
      {"bytes of every value", log_line('U', stamp, std::string("\x00\x80\xff\x1b\t\n", 6)) + bo},
      {"an empty log", ""},
      {"years of log", years_of_log(20270105, 3U << 20U)},
  };
  for (const ListCase& c : cases) {
    spew(path("log"), c.log);
    spew(path("linux.lst"), "an older list, longer than the new one\r\n");
    spew(path("windows.lst"), "an older list, longer than the new one\r\n");
    const Outcome linux_run =
        run_program(kLinuxBinary, {path("log"), path("linux.lst")}, on_day(day));
    const Outcome o =
        run_exe({path("log").string(), path("windows.lst").string()}, Console::terminal, day);
    EXPECT_EQ(o.status, 0) << c.what;
    EXPECT_EQ(visible(o.screen), "") << c.what;
    EXPECT_EQ(o.out, "") << c.what;
    EXPECT_EQ(linux_run.screen, "") << c.what;
    const std::string linux_list = slurp(path("linux.lst"));
    EXPECT_EQ(linux_list, reference_list(c.log, stamp)) << c.what;
    EXPECT_EQ(slurp(path("windows.lst")), linux_list) << c.what;
    EXPECT_EQ(slurp(path("log")), c.log) << c.what;
  }
}

// A log of mostly the day's uploads, as a busy host's day after a long run
// of them: names of any length up to past the 255 kept, now and then
// another day's entry or a download, a line ended by CR alone, so that
// lines cross every seam between the reads. Its list is a large share of
// it, and the run reads and writes it in threads.
std::string uploads_of_the_day(const std::string& stamp, std::uint32_t seed, std::size_t size) {
  std::mt19937 random(seed);
  std::string log;
  while (log.size() < size) {
    std::string name = "USER " + std::to_string(log.size());
    name += std::string(random() % (random() % 64 == 0 ? 300 : 90), 'A' + random() % 26);
    const unsigned kind = random() % 16;
    std::string line = log_line(kind == 0 ? 'D' : 'U', kind == 1 ? "01-04-2027" : stamp, name);
    if (random() % 40 == 0) {
      line.pop_back();  // CR alone
    }
    log += line;
  }
  // Ended in the middle of a read, its last line without a line end.
  return log + log_line('U', stamp, "LAST").substr(0, 40);
}

// The processors of this test, as taskset's list: the first `count` of them,
// or all.
std::string processors_list(std::optional<int> count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) {
    return "0";
  }
  std::string list;
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && (!count || taken < *count); ++cpu) {
    if (CPU_ISSET(cpu, &set)) {
      if (!list.empty()) {
        list += ',';
      }
      list += std::to_string(cpu);
      ++taken;
    }
  }
  return list;
}

int processors_here() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// A read of the log that fails is told, whichever of the run's reads it is,
// and the list keeps the whole lines read before it. Each round fails
// another read of the log (tests/read_fail_shim.cpp, preloaded into Wine,
// which reads the file for itself too): among them the read again of the
// bytes just before a read's place, which once ended the list without a
// word, as for a rewritten log.
TEST_F(UnderWine, AFailedReadOfTheLogIsToldWhicheverItIs) {
  const std::string stamp = today_stamp();
  // Three reads and a half.
  const std::string log = uploads_of_the_day(stamp, 20270103, std::size_t{900} << 10U);
  spew(path("log"), log);
  const std::string model = reference_list(log, stamp);
  int told = 0;
  for (int at = 1; at <= 8; ++at) {
    spew(path("day.lst"), "AN OLDER LIST,\r\n");
    const std::string said =
        run_until_told({path("log").string(), path("day.lst").string()},
                       {"env", std::string("LD_PRELOAD=") + FRESHLIST_READ_FAIL_SHIM,
                        "FRESHLIST_READ_FAIL_FILE=" + path("log").string(),
                        "FRESHLIST_READ_FAIL_AT=" + std::to_string(at), "wine", kWindowsExe});
    const std::string list = slurp(path("day.lst"));
    const std::string what = "read " + std::to_string(at) + " failed";
    EXPECT_TRUE(list == model.substr(0, list.size())) << what << ": not a start of the list";
    EXPECT_EQ(list.size(), whole_line_bytes(model, list.size())) << what << ": a line cut short";
    if (said.empty()) {
      EXPECT_EQ(list.size(), model.size()) << what << ": a shorter list, and not a word";
    } else {
      EXPECT_EQ(said, failure_report("Can`t read input file!")) << what;
      ++told;
    }
  }
  // The run's own reads were among those failed.
  EXPECT_GE(told, 3);
  if (today_stamp() != stamp) {
    GTEST_SKIP() << "the day changed during the runs";
  }
}

constexpr const char* kBothThreads = "a writer thread\r\na reader thread\r\n";

class ThreadsUnderWine : public UnderWine {
 protected:
  // A run of the build that tells its threads, with no console, on the
  // processors `cpus` (taskset's list).
  Outcome run_told(const std::string& cpus, const fs::path& log, const fs::path& list) {
    RunOptions options;
    options.screen = Screen::none;
    return run_program("taskset",
                       {"-c", cpus, "wine", kWindowsToldThreadsExe, log.string(), list.string()},
                       options);
  }
};

// A big log whose list is a large share of it is read ahead and written
// behind the scan in threads, where the run may use three processors or
// more: its list is the model's, as in one thread, which one processor
// keeps. The usual day's log, a few reads, keeps one thread wherever it
// runs.
TEST_F(ThreadsUnderWine, ABigLogsListIsTheModelsWithThreadsOrWithout) {
  const std::string stamp = today_stamp();
  const std::string big = uploads_of_the_day(stamp, 20270105, std::size_t{16} << 20U);
  const std::string day = uploads_of_the_day(stamp, 20270106, std::size_t{600} << 10U);
  struct Case {
    const char* what;
    const std::string* log;
    std::optional<int> processors;  // none: all of this test's
    const char* told;               // the threads started
  };
  const std::vector<Case> cases = {
      {"a big log on every processor", &big, std::nullopt,
       processors_here() >= 3 ? kBothThreads : nullptr},
      {"a big log on one processor", &big, 1, ""},
      {"the usual day's log", &day, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    spew(path("log"), *c.log);
    spew(path("day.lst"), "an older list, longer than the new one\r\n");
    const Outcome o = run_told(processors_list(c.processors), path("log"), path("day.lst"));
    EXPECT_EQ(o.status, 0) << c.what;
    if (c.told != nullptr) {
      EXPECT_EQ(o.err, c.told) << c.what;
    }
    const std::string list = slurp(path("day.lst"));
    EXPECT_TRUE(list == reference_list(*c.log, stamp))
        << c.what << ": a list of " << list.size() << " bytes, not the model's";
    EXPECT_EQ(slurp(path("log")), *c.log) << c.what;
  }
  if (today_stamp() != stamp) {
    GTEST_SKIP() << "the day changed during the runs";
  }
}

// A disk that fills while the writer's thread writes the list: the failure
// is told, one write later, and the list cut back to its last whole line,
// as in one thread. The disk is a RAM disk of 3 MiB (tmpfs, which the test
// mounts as root).
TEST_F(ThreadsUnderWine, AFullDiskUnderTheWritersThreadIsToldAndTheListCutBack) {
  const std::string stamp = today_stamp();
  const std::string log = uploads_of_the_day(stamp, 20270107, std::size_t{12} << 20U);
  spew(path("log"), log);
  const std::string model = reference_list(log, stamp);
  ASSERT_GT(model.size(), std::size_t{4} << 20U);
  fs::create_directory(path("full"));
  if (::mount("freshlist-test", path("full").c_str(), "tmpfs", 0, "size=3m") != 0) {
    GTEST_SKIP() << "tmpfs cannot be mounted here (not root?): " << std::strerror(errno);
  }
  // A log whose list is some 3.5 MiB: its last write, the one that the
  // scan's end waits for, is the one that fails.
  const std::string::size_type cut =
      log.find('\n', log.size() / model.size() * (std::size_t{7} << 19U));
  const std::string shorter = log.substr(0, cut + 1);
  spew(path("shorter.log"), shorter);
  const std::string shorter_model = reference_list(shorter, stamp);
  struct Case {
    const char* what;
    const char* log;
    const std::string* model;
    std::optional<int> processors;
    const char* told;
  };
  const char* const threads = processors_here() >= 3 ? kBothThreads : nullptr;
  const std::vector<Case> cases = {
      {"with threads", "log", &model, std::nullopt, threads},
      {"with threads, in the last write", "shorter.log", &shorter_model, std::nullopt, threads},
      {"in one thread", "log", &model, 1, ""},
  };
  for (const Case& c : cases) {
    spew(path("full/day.lst"), "an older list\r\n");
    // Stopped in the failure's pause, after which it changes no file.
    const std::string said = run_until_told(
        {path(c.log).string(), path("full/day.lst").string()},
        {"taskset", "-c", processors_list(c.processors), "wine", kWindowsToldThreadsExe});
    const std::string failure = failure_report("Can`t write output file!");
    if (c.told != nullptr) {
      EXPECT_EQ(said, c.told + failure) << c.what;
    } else {
      EXPECT_TRUE(said.ends_with(failure)) << c.what << ": " << said;
    }
    const std::string list = slurp(path("full/day.lst"));
    EXPECT_GT(list.size(), std::size_t{1} << 20U) << c.what;
    EXPECT_LT(list.size(), std::size_t{3} << 20U) << c.what;
    EXPECT_TRUE(list == c.model->substr(0, list.size())) << c.what << ": not a start of the list";
    EXPECT_EQ(list.size(), whole_line_bytes(*c.model, list.size()))
        << c.what << ": a line cut short";
  }
  ::umount2(path("full").c_str(), MNT_DETACH);
  if (today_stamp() != stamp) {
    GTEST_SKIP() << "the day changed during the runs";
  }
}

// The first `count` bytes of the file at `path`, or fewer.
std::string first_bytes(const fs::path& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string got(count, '\0');
  in.read(got.data(), static_cast<std::streamsize>(count));
  got.resize(static_cast<std::size_t>(in.gcount()));
  return got;
}

// Ctrl-C, which Wine brings to the program for SIGINT, ends a run between
// two writes of its list, after a whole line; the end of the process would
// otherwise cut a write under way. The list is written behind the scan by
// the writer's thread, the log read ahead by the reader's, where the run
// may use three processors; on one, in one thread. Each round stops the
// run at another moment after its first write.
struct LongUsers {
  std::string log;
  std::string list;
};

// Some 11 MiB of the day's uploads of long names, and their list.
LongUsers long_users(const std::string& stamp) {
  LongUsers users;
  for (int i = 0; i < 60000; ++i) {
    const std::string name = "LONG USER " + std::to_string(i) + std::string(150 + i % 37, '#');
    users.log += log_line('U', stamp, name);
    users.list += name + ",\r\n";
  }
  return users;
}

TEST_F(ThreadsUnderWine, CtrlCEndsARunBetweenWritesOfItsList) {
  const std::string stamp = today_stamp();
  const auto [log, list] = long_users(stamp);
  spew(path("log"), log);
  std::mt19937 random(20270105);
  for (const std::optional<int> processors : {std::optional<int>(), std::optional<int>(1)}) {
    const std::string what = processors ? "in one thread" : "with threads";
    const std::string cpus = processors_list(processors);
    constexpr int kRounds = 30;
    int ended_mid_list = 0;
    int cut_short = 0;
    int threaded = 0;
    Detached told;
    told.err = path("told").string();
    for (int round = 0; round < kRounds; ++round) {
      spew(path("node.lst"), "AN OLDER LIST,\r\n");
      const pid_t pid = start_detached("taskset",
                                       {"-c", cpus, "wine", kWindowsToldThreadsExe,
                                        path("log").string(), path("node.lst").string()},
                                       told);
      ASSERT_GT(pid, 0);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // Until the run has emptied the older list and written to it.
      while (first_bytes(path("node.lst"), 8) != "LONG USE" &&
             std::chrono::steady_clock::now() < deadline) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
      ::kill(-pid, SIGINT);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      const std::string left = slurp(path("node.lst"));
      const std::string where = what + ", round " + std::to_string(round);
      ASSERT_TRUE(left == list.substr(0, left.size())) << where << ": not a start of the list";
      ended_mid_list += left.size() < list.size() ? 1 : 0;
      cut_short += left.size() == whole_line_bytes(list, left.size()) ? 0 : 1;
      threaded += slurp(path("told")) == kBothThreads ? 1 : 0;
    }
    EXPECT_EQ(cut_short, 0) << what << ": lists that end in a line cut short, of " << kRounds;
    EXPECT_GE(ended_mid_list, kRounds / 4) << what << ": too few runs ended mid-list";
    if (processors) {
      EXPECT_EQ(threaded, 0) << what;
    } else if (processors_here() >= 3) {
      EXPECT_EQ(threaded, kRounds) << what << ": runs that took both threads";
    }
  }
  if (today_stamp() != stamp) {
    GTEST_SKIP() << "the day changed during the runs";
  }
}

// Ctrl-C in the middle of a write of the list, at a moment that a shim
// preloaded into Wine picks (tests/signal_shim.cpp): that write ends, and
// then the run, after a whole line. The shim pauses after the signal, long
// enough for Windows' own handler to end the process in the middle of the
// write were it not held off.
TEST_F(ThreadsUnderWine, CtrlCInTheMiddleOfAWriteWaitsForIt) {
  const std::string stamp = today_stamp();
  const auto [log, list] = long_users(stamp);
  spew(path("log"), log);
  struct Case {
    const char* what;
    std::optional<int> processors;
    int write;  // the list's, from 1
    int after;  // bytes of it before the signal
  };
  const std::vector<Case> cases = {
      {"with threads, in the first write", std::nullopt, 1, 4096},
      {"with threads, in the third write", std::nullopt, 3, 700000},
      {"in one thread, in the second write", 1, 2, 300000},
  };
  for (const Case& c : cases) {
    spew(path("node.lst"), "AN OLDER LIST,\r\n");
    RunOptions options;
    options.screen = Screen::none;
    options.environment = {std::string("LD_PRELOAD=") + FRESHLIST_SIGNAL_SHIM,
                           "FRESHLIST_SIGNAL=" + std::to_string(SIGINT),
                           "FRESHLIST_SIGNAL_WRITE=" + std::to_string(c.write),
                           "FRESHLIST_SIGNAL_AFTER=" + std::to_string(c.after),
                           "FRESHLIST_SIGNAL_PAUSE=300",
                           "FRESHLIST_SIGNAL_FILE=" + path("node.lst").string()};
    const Outcome o =
        run_program("taskset",
                    {"-c", processors_list(c.processors), "wine", kWindowsToldThreadsExe,
                     path("log").string(), path("node.lst").string()},
                    options);
    const std::string left = slurp(path("node.lst"));
    ASSERT_TRUE(left == list.substr(0, left.size())) << c.what << ": not a start of the list";
    EXPECT_EQ(left.size(), whole_line_bytes(list, left.size())) << c.what << ": a line cut short";
    // That write whole, and the run ended by the signal, before its end.
    EXPECT_GT(left.size(), (c.write - 1) * ((std::size_t{1} << 20U) - 256) + c.after) << c.what;
    EXPECT_LT(left.size(), list.size()) << c.what << ": the run was not ended";
    if (!c.processors && processors_here() >= 3) {
      EXPECT_EQ(o.err, kBothThreads) << c.what;
    }
  }
  if (today_stamp() != stamp) {
    GTEST_SKIP() << "the day changed during the runs";
  }
}

// Two nodes' runs on one list, started together: the list is one run's whole
// list, never a mix of the two. Each log has names of its own, so that lists
// written over each other show.
TEST_F(UnderWine, RunsThatMeetOnOneListLeaveOneRunsWholeList) {
  const std::string stamp = "01-05-2027";
  struct NodeLog {
    std::string bytes;
    std::string list;
  };
  const auto node_log = [&](const std::string& node, std::size_t size) {
    NodeLog log;
    for (int i = 0; log.bytes.size() < size; ++i) {
      const std::string name = node + " NODE USER " + std::to_string(i);
      log.bytes += log_line('U', stamp, name);
      log.list += name + ",\r\n";
    }
    return log;
  };
  const NodeLog short_log = node_log("SHORT", std::size_t{16} << 20);
  const NodeLog long_log = node_log("LONG", std::size_t{48} << 20);
  spew(path("short.log"), short_log.bytes);
  spew(path("long.log"), long_log.bytes);
  const std::vector<std::pair<std::string, std::string>> orders = {{"short.log", "long.log"},
                                                                   {"long.log", "short.log"}};
  for (const auto& [first, second] : orders) {
    for (int round = 0; round < 3; ++round) {
      RunOptions options = on_day("2027-01-05");
      options.screen = Screen::none;
      const std::string list = path("node.lst").string();
      const Outcome o =
          run_program("/bin/sh",
                      {"-c",
                       "wine \"$0\" \"$1\" \"$3\" & a=$!; wine \"$0\" \"$2\" \"$3\" & b=$!; "
                       "wait $a && wait $b",
                       kWindowsExe, path(first).string(), path(second).string(), list},
                      options);
      EXPECT_EQ(o.status, 0) << first << " first, round " << round;
      EXPECT_EQ(o.err, "") << first << " first, round " << round;
      const std::string got = slurp(list);
      EXPECT_TRUE(got == short_log.list || got == long_log.list)
          << first << " first, round " << round << ": a list of " << got.size()
          << " bytes, neither of " << short_log.list.size() << " nor of " << long_log.list.size();
    }
  }
}

// The log as the Windows build reads it, through a tool built with it
// (tests/windows/log_probe.cpp): lines that the host appends after the log
// was opened are left for the next run, an empty log's too, and the end of a
// log that grew is not settled.
TEST_F(UnderWine, ALogIsReadUpToTheSizeItHadWhenOpened) {
  // Plain enough to pass through a Windows command line unchanged.
  const std::string late = " U,GAME.ZIP,12-21-2026,14:03,APPENDED MEANWHILE,1";
  for (const std::string& at_open : {log_line('U', "12-21-2026", "THERE AT OPEN"), std::string()}) {
    spew(path("log"), at_open);
    RunOptions options;
    options.screen = Screen::none;
    const Outcome o =
        run_program("wine", {FRESHLIST_WINDOWS_LOG_PROBE, path("log").string(), late}, options);
    // The log grew while it was read: its end is not settled.
    EXPECT_EQ(o.status, 6) << at_open.size();
    // The probe did append.
    EXPECT_EQ(slurp(path("log")), at_open + late);
    EXPECT_EQ(o.out, at_open) << at_open.size() << " bytes at open";
    // Left as it is now, it is read to its end, which is settled.
    const Outcome left =
        run_program("wine", {FRESHLIST_WINDOWS_LOG_PROBE, path("log").string()}, options);
    EXPECT_EQ(left.status, 0) << at_open.size();
    EXPECT_EQ(left.out, at_open + late) << at_open.size() << " bytes at open";
  }
}

// The host empties the log and writes it anew, longer, between two reads:
// the reading ends there, its end not settled, as for a log cut shorter.
// Read on, it would go on at the same place in the new log.
TEST_F(UnderWine, ALogRewrittenBetweenTwoReadsEndsTheReading) {
  const std::string old_log = " D,GAME.ZIP,12-21-2026,14:03,THE OLD LOG,1";
  const std::string new_log = " U,GAME.ZIP,12-21-2026,14:05,THE NEW LOG,1 AND LONGER";
  spew(path("log"), old_log);
  RunOptions options;
  options.screen = Screen::none;
  const Outcome o = run_program(
      "wine", {FRESHLIST_WINDOWS_LOG_PROBE, path("log").string(), new_log, "rewrite"}, options);
  EXPECT_EQ(o.status, 6);
  // The probe did write the new log.
  EXPECT_EQ(slurp(path("log")), new_log);
  // The first read alone, of 7 bytes.
  EXPECT_EQ(o.out, old_log.substr(0, 7));
}

// Another Windows program beside the run (tests/windows), under Wine, with
// pipes for its standard input and output: it says a word on standard output
// once it is ready, and goes on until its standard input ends (the holders)
// or it is done (the pipe's server). Kept from every other process, the Wine
// services that a run may start included: its input ends when the test
// closes it.
class StandIn {
 public:
  StandIn() = default;
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;
  ~StandIn() { wait(); }

  // Starts `program` with `args` and waits until it says `word`; false when
  // it ends without it or says nothing for a minute.
  bool start(const std::string& program, const std::vector<std::string>& args,
             const std::string& word) {
    int to[2] = {-1, -1};
    int from[2] = {-1, -1};
    if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) {
      return false;
    }
    std::vector<std::string> argv_text = {"wine", program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Standard error too is kept from the test's: Wine's services, which
      // the first Wine process starts, inherit it and live on.
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(to[0], 0);
      ::dup2(from[1], 1);
      ::dup2(null, 2);
      ::execvp("wine", argv.data());
      ::_exit(127);
    }
    ::close(to[0]);
    ::close(from[1]);
    to_ = to[1];
    from_ = from[0];
    std::string said;
    char buf[64];
    while (said.find(word) == std::string::npos) {
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) {
        return false;
      }
      const ssize_t got = ::read(from_, buf, sizeof buf);
      if (got <= 0) {
        return false;
      }
      said.append(buf, static_cast<std::size_t>(got));
    }
    return true;
  }

  // Ends its standard input: a holder lets go.
  void let_go() {
    if (to_ >= 0) {
      ::close(to_);
      to_ = -1;
    }
  }

  // Lets go and waits for its end; its wait status, 0 for an exit with 0.
  int wait() {
    let_go();
    int status = -1;
    if (pid_ > 0) {
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (from_ >= 0) {
      ::close(from_);
      from_ = -1;
    }
    return status;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

// Another process holds the list, as a run of another node would: the run
// waits, leaving the list as it was, and writes it once it is free.
TEST_F(UnderWine, ARunWaitsForAListThatAnotherProcessHolds) {
  if (!have_faketime()) {
    GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
  }
  const std::string old_list = "THE LIST OF THE RUN BEFORE,\r\n";
  spew(path("node.lst"), old_list);
  const std::string log = log_line('U', "01-05-2027", "JOE") + log_line('U', "01-05-2027", "AL");
  spew(path("log"), log);
  const std::string list = path("node.lst").string();
  StandIn holder;
  ASSERT_TRUE(holder.start(kWindowsLockHolder, {list}, "held")) << "the holder never took the lock";
  constexpr double kHeld = 3.0;
  RunOptions options = on_day("2027-01-05");
  options.screen = Screen::none;
  options.while_running = [&](pid_t) {
    std::this_thread::sleep_for(std::chrono::duration<double>(kHeld));
    EXPECT_EQ(slurp(path("node.lst")), old_list) << "the run wrote the list that was held";
    holder.let_go();
  };
  const Outcome o = run_program("wine", {kWindowsExe, path("log").string(), list}, options);
  EXPECT_EQ(holder.wait(), 0);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_GE(o.seconds, kHeld);
  EXPECT_EQ(slurp(path("node.lst")), "JOE,\r\nAL,\r\n");
}

// The log, missing when the run starts, is made while the run waits for the
// list's lock, which another process holds: as another name of the list's
// own file, into which the host then writes. The wait is the seam that makes
// the moment certain. The run must leave the file as the host wrote it.
TEST_F(UnderWine, ALogMadeAsTheHeldListMeanwhileIsNeverEmptied) {
  const std::string old_list = "THE LIST OF THE RUN BEFORE,\r\n";
  spew(path("node.lst"), old_list);
  const std::string log = log_line('U', "01-05-2027", "JOE") + log_line('U', "01-05-2027", "AL");
  StandIn holder;
  ASSERT_TRUE(holder.start(kWindowsLockHolder, {path("node.lst").string()}, "held"))
      << "the holder never took the lock";
  RunOptions options;
  options.screen = Screen::none;
  options.while_running = [&](pid_t) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    fs::create_hard_link(path("node.lst"), path("log"));
    std::ofstream(path("log"), std::ios::binary | std::ios::app) << log;
    holder.let_go();
  };
  const Outcome o =
      run_program("wine", {kWindowsExe, path("log").string(), path("node.lst").string()}, options);
  EXPECT_EQ(holder.wait(), 0);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, failure_report("Can`t open output file!"));
  EXPECT_EQ(slurp(path("log")), old_list + log);
}

// Another program holds the list or the log open with a sharing mode that
// keeps the run's open out (tests/windows/hold_file.cpp): the run waits for
// it as for another run's lock.
struct HeldFile {
  const char* what;
  const char* file;        // "node.lst" or "log", in the scratch folder
  const char* access;      // the holder's: read or write
  const char* share;       // what the holder lets others do: none, read or write
  std::string message;     // when it is held past the wait
  std::string list_after;  // the list's bytes then
};

class FilesHeldUnderWine : public UnderWine {
 protected:
  const std::string old_list_ = "THE LIST OF THE RUN BEFORE,\r\n";
  const std::string log_ = log_line('U', "01-05-2027", "JOE") + log_line('U', "01-05-2027", "AL");
  const std::vector<HeldFile> cases_ = {
      {"a reader of the list that lets no one write it", "node.lst", "read", "read",
       "Can`t open output file!", old_list_},
      {"a reader of the list that lets no one in", "node.lst", "read", "none",
       "Can`t open output file!", old_list_},
      {"the host's writer of the log that lets no one read it", "log", "write", "write",
       "Can`t open intput file!", ""},
      {"the host's writer of the log that lets no one in", "log", "write", "none",
       "Can`t open intput file!", ""},
  };

  // Runs `exe` on the log and the list while `c`'s holder holds its file,
  // for `held` seconds or, with none, for the whole run.
  Outcome run_while_held(const char* exe, const HeldFile& c, std::optional<double> held) {
    spew(path("node.lst"), old_list_);
    spew(path("log"), log_);
    StandIn holder;
    EXPECT_TRUE(
        holder.start(kWindowsFileHolder, {path(c.file).string(), c.access, c.share}, "held"))
        << c.what << ": the holder never opened the file";
    RunOptions options = on_day("2027-01-05");
    options.screen = Screen::none;
    options.while_running = [&](pid_t) {
      if (held) {
        std::this_thread::sleep_for(std::chrono::duration<double>(*held));
        if (std::string(c.file) == "node.lst") {
          EXPECT_EQ(slurp(path("node.lst")), old_list_) << c.what << ": the held list changed";
        }
        holder.let_go();
      }
    };
    Outcome o =
        run_program("wine", {exe, path("log").string(), path("node.lst").string()}, options);
    EXPECT_EQ(holder.wait(), 0) << c.what;
    EXPECT_EQ(o.status, 0) << c.what;
    EXPECT_EQ(slurp(path("log")), log_) << c.what;
    return o;
  }
};

TEST_F(FilesHeldUnderWine, ARunWaitsForAFileThatAnotherProgramHoldsOpen) {
  if (!have_faketime()) {
    GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
  }
  constexpr double kHeld = 3.0;
  for (const HeldFile& c : cases_) {
    const Outcome o = run_while_held(kWindowsExe, c, kHeld);
    EXPECT_EQ(o.err, "") << c.what;
    EXPECT_EQ(slurp(path("node.lst")), "JOE,\r\nAL,\r\n") << c.what;
  }
}

// Held past the wait, the run gives up when the wait has run out, not at
// once: the failure's two seconds come after it.
TEST_F(FilesHeldUnderWine, ARunGivesUpOnAFileHeldPastTheWait) {
  if (!have_faketime()) {
    GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
  }
  for (const HeldFile& c : cases_) {
    const Outcome o = run_while_held(kWindowsQuickWaitExe, c, std::nullopt);
    EXPECT_EQ(o.err, failure_report(c.message)) << c.what;
    EXPECT_GE(o.seconds, kQuickWaitSeconds + 1.95) << c.what;
    EXPECT_LT(o.seconds, kQuickWaitSeconds + 12.0) << c.what;
    EXPECT_EQ(slurp(path("node.lst")), c.list_after) << c.what;
  }
}

// A host that hands the log over through a named pipe
// (tests/windows/pipe_log.cpp): the pipe is opened once, by the run's read
// of the log, which gets it whole; the check that the list is not the log
// connects to no instance of it.
TEST_F(UnderWine, ALogServedThroughANamedPipeIsListed) {
  if (!have_faketime()) {
    GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
  }
  const std::string log = log_line('U', "01-05-2027", "JOE") + log_line('U', "01-05-2027", "AL");
  spew(path("log"), log);
  struct PipeCase {
    const char* what;
    std::string prefix;  // before the pipe's name
    int instances;
    const char* how = "close";  // how the server ends the pipe
  };
  const std::vector<PipeCase> cases = {
      {"one instance", R"(\\.\pipe\)", 1},
      {"two instances: the first client gets the log", R"(\\.\pipe\)", 2},
      {"named in the \\\\?\\ form", R"(\\?\pipe\)", 1},
      {"named with slashes", "//./pipe/", 1},
      // The last read fails with ERROR_PIPE_NOT_CONNECTED, not
      // ERROR_BROKEN_PIPE: the pipe's end all the same.
      {"ended by DisconnectNamedPipe", R"(\\.\pipe\)", 1, "disconnect"},
  };
  int round = 0;
  for (const PipeCase& c : cases) {
    const std::string name =
        "freshlist-test-" + std::to_string(::getpid()) + "-" + std::to_string(round++);
    spew(path("day.lst"), "AN OLDER LIST,\r\n");
    StandIn server;
    ASSERT_TRUE(server.start(kWindowsPipeServer,
                             {name, std::to_string(c.instances), path("log").string(), c.how},
                             "ready"))
        << c.what;
    RunOptions options = on_day("2027-01-05");
    options.screen = Screen::none;
    const Outcome o =
        run_program("wine", {kWindowsExe, c.prefix + name, path("day.lst").string()}, options);
    EXPECT_EQ(o.status, 0) << c.what;
    EXPECT_EQ(o.err, "") << c.what;
    EXPECT_EQ(slurp(path("day.lst")), "JOE,\r\nAL,\r\n") << c.what;
    EXPECT_EQ(server.wait(), 0) << c.what << ": the first client did not take the whole log";
  }
}

// Named pipes whose other end neither moves nor goes: a log that never
// sends, one that stalls, a list that is never read. Each run ends at the
// bound of the program with the short wait, with the fitting message, and
// the next run on the list goes at once.
TEST_F(UnderWine, NamedPipesThatNeverMoveEndAtTheBound) {
  if (!have_faketime()) {
    GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
  }
  std::string big;
  for (int i = 0; i < 20000; ++i) {
    big += log_line('U', "01-05-2027", "NAME" + std::to_string(i));
  }
  spew(path("big.log"), big);
  spew(path("stalled.log"),
       log_line('U', "01-05-2027", "GIVEN") + " U,C:\\PCB\\UPLOAD\\HALF.ZIP,01-05-2027,14:03,HA");
  spew(path("next.log"), log_line('U', "01-05-2027", "NEXT"));
  struct Case {
    const char* what;
    const char* how;    // the server's (tests/windows/pipe_log.cpp)
    const char* given;  // what it serves
    bool pipe_is_log;   // else it is the list, and big.log the log
    std::string message;
    std::string list;  // day.lst after the run, when it is the list
  };
  const std::vector<Case> cases = {
      {"a log that never sends", "silent", "next.log", true, "Can`t read input file!", ""},
      {"a log that stalls", "stall", "stalled.log", true, "Can`t read input file!", "GIVEN,\r\n"},
      {"a list that is never read", "unread", "-", false, "Can`t write output file!", ""},
  };
  int round = 0;
  for (const Case& c : cases) {
    const std::string name =
        "freshlist-test-" + std::to_string(::getpid()) + "-stuck-" + std::to_string(round++);
    const std::string pipe = R"(\\.\pipe\)" + name;
    spew(path("day.lst"), "AN OLDER LIST,\r\n");
    StandIn server;
    ASSERT_TRUE(
        server.start(kWindowsPipeServer, {name, "1", path(c.given).string(), c.how}, "ready"))
        << c.what;
    RunOptions options = on_day("2027-01-05");
    options.screen = Screen::none;
    options.timeout_seconds = kQuickWaitSeconds + 40;
    const std::vector<std::string> args =
        c.pipe_is_log
            ? std::vector<std::string>{kWindowsQuickWaitExe, pipe, path("day.lst").string()}
            : std::vector<std::string>{kWindowsQuickWaitExe, path("big.log").string(), pipe};
    const Outcome o = run_program("wine", args, options);
    EXPECT_EQ(server.wait(), 0) << c.what;
    EXPECT_FALSE(o.timed_out) << c.what;
    EXPECT_EQ(o.status, 0) << c.what;
    EXPECT_EQ(o.err, failure_report(c.message)) << c.what;
    // The bound, then the failure's two seconds.
    EXPECT_GE(o.seconds, kQuickWaitSeconds + 1.95) << c.what;
    EXPECT_LT(o.seconds, kQuickWaitSeconds + 12.0) << c.what;
    if (c.pipe_is_log) {
      EXPECT_EQ(slurp(path("day.lst")), c.list) << c.what;
    }
    const Outcome next = run_program(
        "wine", {kWindowsQuickWaitExe, path("next.log").string(), path("day.lst").string()},
        options);
    EXPECT_EQ(next.err, "") << c.what << ": the next run";
    EXPECT_LT(next.seconds, kQuickWaitSeconds) << c.what << ": the next run";
    EXPECT_EQ(slurp(path("day.lst")), "NEXT,\r\n") << c.what << ": the next run";
  }
}

// A serial port, named in the forms that Windows takes for one: it is
// opened once, by the run's own open, never by the check that the list is
// not the log. The port is Wine's COM8 made a pseudo-terminal, whose opens
// the test counts: an open and close of a real port would hang up the modem
// on it.
TEST_F(UnderWine, ASerialPortIsOpenedOnlyByTheRunsOwnOpen) {
  const char* prefix = std::getenv("WINEPREFIX");
  ASSERT_NE(prefix, nullptr) << "WINEPREFIX is not set";
  const int port = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(port, 0);
  ASSERT_EQ(::grantpt(port), 0);
  ASSERT_EQ(::unlockpt(port), 0);
  const std::string device = ::ptsname(port);
  termios raw{};
  ASSERT_EQ(::tcgetattr(port, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(port, TCSANOW, &raw), 0);
  const fs::path link = fs::path(prefix) / "dosdevices" / "com8";
  std::error_code ignored;
  fs::remove(link, ignored);
  fs::create_symlink(device, link);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, device.c_str(), IN_OPEN | IN_CLOSE), 0);
  // The opens since the last call; an open and its close alternate, so none
  // is merged with the one before.
  const auto opens = [&] {
    int count = 0;
    alignas(inotify_event) char events[4096];
    ssize_t got = 0;
    while ((got = ::read(watch, events, sizeof events)) > 0) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        count += (event->mask & IN_OPEN) != 0 ? 1 : 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count;
  };
  const auto written = [&] {
    std::string bytes;
    char buf[256];
    pollfd p{port, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
      const ssize_t got = ::read(port, buf, sizeof buf);
      if (got <= 0) {
        break;
      }
      bytes.append(buf, static_cast<std::size_t>(got));
    }
    return bytes;
  };
  const std::string stamp = today_stamp();
  spew(path("log"), log_line('U', stamp, "JOE") + log_line('U', stamp, "AL"));
  fs::create_directory(path("folder"));
  struct PortCase {
    const char* what;
    std::string log;
    std::string list;
    std::string err;
    std::string on_port;
  };
  const std::vector<PortCase> cases = {
      {"COM8 as the list", path("log").string(), "COM8", "", "JOE,\r\nAL,\r\n"},
      {"\\\\.\\COM8 as the list", path("log").string(), R"(\\.\COM8)", "", "JOE,\r\nAL,\r\n"},
      {"COM8.LST in a folder as the list", path("log").string(),
       windows_path(path("folder")) + "\\COM8.LST", "", "JOE,\r\nAL,\r\n"},
      // Refused, as every character device is as the log.
      {"COM8 as the log", "COM8", path("day.lst").string(),
       failure_report("Can`t open intput file!"), ""},
  };
  for (const PortCase& c : cases) {
    opens();
    written();
    const Outcome o = run_exe({c.log, c.list}, Console::none);
    EXPECT_EQ(o.status, 0) << c.what;
    EXPECT_EQ(o.err, c.err) << c.what;
    EXPECT_EQ(opens(), 1) << c.what;
    EXPECT_EQ(written(), c.on_port) << c.what;
  }
  fs::remove(link, ignored);
  ::close(watch);
  ::close(port);
  if (today_stamp() != stamp) {
    GTEST_SKIP() << "the day changed during the runs";
  }
}

// RAM file systems (tmpfs), reached through Wine's drive Z:: Wine knows no
// serial number of them (it numbers only the volumes it has a drive letter
// for), and the first file made on each has the same index. They are told
// apart by where they are mounted, one in a folder of another too; a hard
// link on one of them is still one file.
class RamDisksUnderWine : public UnderWine {
 protected:
  // Mounts a new one at the folder `name`, made for it; false where that
  // cannot be done (the test does not run as root).
  bool mount_ram_disk(const std::string& name) {
    fs::create_directory(path(name));
    if (::mount("freshlist-test", path(name).c_str(), "tmpfs", 0, "size=1m") != 0) {
      return false;
    }
    mounted_.push_back(path(name));
    return true;
  }
  void TearDown() override {
    for (auto disk = mounted_.rbegin(); disk != mounted_.rend(); ++disk) {
      ::umount2(disk->c_str(), MNT_DETACH);
    }
    UnderWine::TearDown();
  }

 private:
  std::vector<fs::path> mounted_;
};

TEST_F(RamDisksUnderWine, FilesOfOneIndexOnTwoVolumesWithoutSerialsAreTwo) {
  const std::string stamp = today_stamp();
  const std::string log = log_line('U', stamp, "JOE") + log_line('U', stamp, "AL");
  const std::string older = "AN OLDER LIST,\r\n";
  // The first file made on each, the folder of the last one after it.
  if (!mount_ram_disk("ram-m") || !mount_ram_disk("ram-n")) {
    GTEST_SKIP() << "tmpfs cannot be mounted here (not root?): " << std::strerror(errno);
  }
  spew(path("ram-m/x"), log);
  spew(path("ram-n/x"), older);
  ASSERT_TRUE(mount_ram_disk("ram-m/inner")) << std::strerror(errno);
  spew(path("ram-m/inner/x"), older);
  std::vector<struct stat> files(3);
  ASSERT_EQ(::stat(path("ram-m/x").c_str(), &files[0]), 0);
  ASSERT_EQ(::stat(path("ram-n/x").c_str(), &files[1]), 0);
  ASSERT_EQ(::stat(path("ram-m/inner/x").c_str(), &files[2]), 0);
  for (const struct stat& other : {files[1], files[2]}) {
    ASSERT_NE(other.st_dev, files[0].st_dev);
    if (other.st_ino != files[0].st_ino) {
      GTEST_SKIP() << "this kernel gave the files indexes " << files[0].st_ino << " and "
                   << other.st_ino;
    }
  }
  fs::create_hard_link(path("ram-m/x"), path("ram-m/hard"));
  struct Case {
    const char* what;
    std::string list;
    bool listed;  // the list written; else refused as the log
  };
  const std::vector<Case> cases = {
      {"another RAM disk", "ram-n/x", true},
      {"a RAM disk mounted in a folder of the log's", "ram-m/inner/x", true},
      {"a hard link on the log's", "ram-m/hard", false},
      {"the log itself", "ram-m/x", false},
  };
  for (const Case& c : cases) {
    spew(path("ram-n/x"), older);
    spew(path("ram-m/inner/x"), older);
    const Outcome o = run_exe({path("ram-m/x").string(), path(c.list).string()}, Console::none);
    EXPECT_EQ(o.status, 0) << c.what;
    EXPECT_EQ(o.err, c.listed ? "" : failure_report("Can`t open output file!")) << c.what;
    if (c.listed) {
      EXPECT_EQ(slurp(path(c.list)), "JOE,\r\nAL,\r\n") << c.what;
    }
    EXPECT_EQ(slurp(path("ram-m/x")), log) << c.what;
  }
  if (today_stamp() != stamp) {
    GTEST_SKIP() << "the day changed during the runs";
  }
}

}  // namespace
}  // namespace freshlist::testing
