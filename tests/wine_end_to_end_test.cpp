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
#include <stdio.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "program_run.h"
#include "reference_model.h"

namespace freshlist::testing {
namespace {

const char* const kLinuxBinary = FRESHLIST_BINARY;
const char* const kWindowsExe = FRESHLIST_WINDOWS_EXE;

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
    EXPECT_LT(o.seconds, 1.9) << "no pause after the banner";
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
    EXPECT_LT(o.seconds, 6.0) << c.what;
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
// list, never a mix of the two.
TEST_F(UnderWine, RunsThatMeetOnOneListLeaveOneRunsWholeList) {
  const std::string stamp = "01-05-2027";
  std::string short_log;
  std::string short_list;
  std::string long_log;
  std::string long_list;
  for (int i = 0; long_log.size() < (std::size_t{48} << 20); ++i) {
    const std::string name = "NODE USER " + std::to_string(i);
    const std::string line = log_line('U', stamp, name);
    if (long_log.size() < (std::size_t{16} << 20)) {
      short_log += line;
      short_list += name + ",\r\n";
    }
    long_log += line;
    long_list += name + ",\r\n";
  }
  spew(path("short.log"), short_log);
  spew(path("long.log"), long_log);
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
      EXPECT_TRUE(got == short_list || got == long_list)
          << first << " first, round " << round << ": a list of " << got.size()
          << " bytes, neither of " << short_list.size() << " nor of " << long_list.size();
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

}  // namespace
}  // namespace freshlist::testing
