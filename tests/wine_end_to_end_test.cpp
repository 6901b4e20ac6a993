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
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "reference_model.h"
#include "whole_lines.h"

namespace freshlist::testing {
namespace {

const char* const kLinuxBinary = FRESHLIST_BINARY;
const char* const kWindowsExe = FRESHLIST_WINDOWS_EXE;
const char* const kWindowsLockHolder = FRESHLIST_WINDOWS_LOCK_HOLDER;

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
// was opened are left for the next run, an empty log's too.
TEST_F(UnderWine, ALogIsReadUpToTheSizeItHadWhenOpened) {
  // Plain enough to pass through a Windows command line unchanged.
  const std::string late = " U,GAME.ZIP,12-21-2026,14:03,APPENDED MEANWHILE,1";
  for (const std::string& at_open : {log_line('U', "12-21-2026", "THERE AT OPEN"), std::string()}) {
    spew(path("log"), at_open);
    RunOptions options;
    options.screen = Screen::none;
    const Outcome o =
        run_program("wine", {FRESHLIST_WINDOWS_LOG_PROBE, path("log").string(), late}, options);
    EXPECT_EQ(o.status, 0) << at_open.size();
    // The probe did append.
    EXPECT_EQ(slurp(path("log")), at_open + late);
    EXPECT_EQ(o.out, at_open) << at_open.size() << " bytes at open";
  }
}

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
  // The holder, with pipes for its standard input and output. Kept from
  // every other process, the Wine services that a run may start included:
  // the holder's input ends when the test closes it.
  int to_holder[2] = {-1, -1};
  int from_holder[2] = {-1, -1};
  ASSERT_EQ(::pipe2(to_holder, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_holder, O_CLOEXEC), 0);
  const std::string list = path("node.lst").string();
  const pid_t holder = ::fork();
  if (holder == 0) {
    // Standard error too is kept from the test's: Wine's services, which
    // the first Wine process starts, inherit it and live on.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(to_holder[0], 0);
    ::dup2(from_holder[1], 1);
    ::dup2(null, 2);
    ::close(to_holder[1]);
    ::close(from_holder[0]);
    ::execlp("wine", "wine", kWindowsLockHolder, list.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(to_holder[0]);
  ::close(from_holder[1]);
  std::string said;
  char buf[64];
  for (;;) {
    pollfd p{from_holder[0], POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 60000), 0) << "the holder never took the lock";
    const ssize_t got = ::read(from_holder[0], buf, sizeof buf);
    ASSERT_GT(got, 0) << "the holder ended without the lock";
    said.append(buf, static_cast<std::size_t>(got));
    if (said.find("held") != std::string::npos) {
      break;
    }
  }
  constexpr double kHeld = 3.0;
  RunOptions options = on_day("2027-01-05");
  options.screen = Screen::none;
  options.while_running = [&](pid_t) {
    std::this_thread::sleep_for(std::chrono::duration<double>(kHeld));
    EXPECT_EQ(slurp(path("node.lst")), old_list) << "the run wrote the list that was held";
    ::close(to_holder[1]);
  };
  const Outcome o = run_program("wine", {kWindowsExe, path("log").string(), list}, options);
  int status = 0;
  ::waitpid(holder, &status, 0);
  ::close(from_holder[0]);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_GE(o.seconds, kHeld);
  EXPECT_EQ(slurp(path("node.lst")), "JOE,\r\nAL,\r\n");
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
// otherwise cut a write under way. Each round stops the run at another
// moment after its first write.
TEST_F(UnderWine, CtrlCEndsARunBetweenWritesOfItsList) {
  const std::string stamp = today_stamp();
  std::string log;
  std::string list;
  for (int i = 0; i < 60000; ++i) {
    const std::string name = "LONG USER " + std::to_string(i) + std::string(150 + i % 37, '#');
    log += log_line('U', stamp, name);
    list += name + ",\r\n";
  }
  spew(path("log"), log);
  std::mt19937 random(20270105);
  constexpr int kRounds = 60;
  int ended_mid_list = 0;
  int cut_short = 0;
  for (int round = 0; round < kRounds; ++round) {
    spew(path("node.lst"), "AN OLDER LIST,\r\n");
    const pid_t pid =
        start_detached("wine", {kWindowsExe, path("log").string(), path("node.lst").string()});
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
    const std::string what = "round " + std::to_string(round);
    ASSERT_TRUE(left == list.substr(0, left.size())) << what << ": not a start of the list";
    ended_mid_list += left.size() < list.size() ? 1 : 0;
    cut_short += left.size() == whole_line_bytes(list, left.size()) ? 0 : 1;
  }
  if (today_stamp() != stamp) {
    GTEST_SKIP() << "the day changed during the runs";
  }
  EXPECT_EQ(cut_short, 0) << "lists that end in a line cut short, of " << kRounds;
  EXPECT_GE(ended_mid_list, kRounds / 4) << "too few runs ended mid-list";
}

}  // namespace
}  // namespace freshlist::testing
