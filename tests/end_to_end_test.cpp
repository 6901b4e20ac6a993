// Runs the built program as a host's script would, with its screen on a
// pseudo-terminal, and checks the screen, standard output, the files and the
// exit status.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"

namespace freshlist::testing {
namespace {

const char* const kBinary = FRESHLIST_BINARY;

// AddressSanitizer maps terabytes of shadow memory at the start: a program
// built with it runs under no small limit on its address space.
#if defined(__SANITIZE_ADDRESS__)
#define FRESHLIST_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FRESHLIST_ADDRESS_SANITIZER
#endif
#endif

const std::string kBanner =
    "\a\nFRESHLIST 1.0 by QUILLON/[ORBWEAVE] for PCBOARD.\n\n"
    "This PPE should not be executed stand alone!\n";

std::string failure_report(const std::string& message) {
  return "\n" + message + "\n\a";
}

class EndToEnd : public ScratchTest {
 protected:
  Outcome run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return run_program(kBinary, args, options);
  }
};

std::string log_line(char kind, const std::string& date, const std::string& name) {
  return std::string(" ") + kind + ",GAME.ZIP," + date + ",14:03," + name + ",1048576,2400\r\n";
}

TEST_F(EndToEnd, AnyOtherArgumentCountShowsTheBanner) {
  const std::vector<std::vector<std::string>> counts = {
      {}, {path("a").string()}, {path("a"), path("b"), path("c")}, {"1", "2", "3", "4"}};
  for (const auto& args : counts) {
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 0) << args.size();
    EXPECT_EQ(o.screen, kBanner) << args.size();
    EXPECT_EQ(o.out, "") << args.size();
    EXPECT_EQ(o.err, "") << args.size();
    EXPECT_GE(o.seconds_after_output, 0) << args.size();
    EXPECT_LT(o.seconds_after_output, 1.5) << "no pause after the banner";
  }
  EXPECT_FALSE(fs::exists(path("a")));
  EXPECT_FALSE(fs::exists(path("b")));
  EXPECT_FALSE(fs::exists(path("c")));
}

TEST_F(EndToEnd, TheTerminalShowsLineBreaksAsCrLf) {
  const Outcome o = run({}, with_screen(Screen::cooked_terminal));
  EXPECT_EQ(o.screen,
            "\a\r\nFRESHLIST 1.0 by QUILLON/[ORBWEAVE] for PCBOARD.\r\n\r\n"
            "This PPE should not be executed stand alone!\r\n");
}

TEST_F(EndToEnd, WithoutATerminalTheTextsGoToStandardError) {
  const Outcome banner = run({"one"}, with_screen(Screen::none));
  EXPECT_EQ(banner.err, kBanner);
  EXPECT_EQ(banner.out, "");
  EXPECT_EQ(banner.screen, "");
  const Outcome failure =
      run({path("missing").string(), path("no/such/list").string()}, with_screen(Screen::none));
  EXPECT_EQ(failure.err, failure_report("Can`t open output file!"));
  EXPECT_EQ(failure.out, "");
}

TEST_F(EndToEnd, ListThatCannotBeCreatedIsReportedAndTheLogIsNotOpened) {
  // The log is missing too, but the list is created first, so its failure is
  // the one shown.
  const Outcome o = run({path("missing.log").string(), path("no/such/dir/list").string()});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, failure_report("Can`t open output file!"));
  EXPECT_EQ(o.out, "");
  EXPECT_GE(o.seconds, 1.95);
  EXPECT_LT(o.seconds_after_output, 4.0);
}

// Root may write to a read-only file: under root the run is made as an
// unprivileged user, from a copy of the program that user can reach.
TEST_F(EndToEnd, ReadOnlyListIsReportedAndKept) {
  if (::geteuid() == 0 && !unprivileged_user()) {
    GTEST_SKIP() << "running as root and there is no user 'nobody' to drop to";
  }
  open_scratch_to_all();
  fs::copy_file(kBinary, path("freshlist"));
  fs::permissions(path("freshlist"), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
  spew(path("list"), "old\r\n");
  fs::permissions(path("list"), fs::perms::owner_read | fs::perms::others_read);
  const std::string log = log_line('U', "12-21-2026", "JOE");
  spew(path("log"), log);
  fs::permissions(path("log"), fs::perms::owner_read | fs::perms::others_read);
  RunOptions options;
  options.unprivileged = true;
  const Outcome o = run_program(path("freshlist").string(),
                                {path("log").string(), path("list").string()}, options);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, failure_report("Can`t open output file!"));
  EXPECT_EQ(slurp(path("list")), "old\r\n");
  EXPECT_EQ(slurp(path("log")), log);
}

TEST_F(EndToEnd, MissingLogIsReportedAndLeavesAnEmptyList) {
  for (const std::string log : {"missing.log", "a-directory"}) {
    fs::create_directory(path("a-directory"));
    spew(path("list"), "yesterday's list\r\n");
    const Outcome o = run({path(log).string(), path("list").string()});
    EXPECT_EQ(o.status, 0) << log;
    EXPECT_EQ(o.screen, failure_report("Can`t open intput file!")) << log;
    EXPECT_EQ(o.out, "") << log;
    EXPECT_GE(o.seconds, 1.95) << log;
    EXPECT_LT(o.seconds_after_output, 4.0) << log;
    ASSERT_TRUE(fs::exists(path("list"))) << log;
    EXPECT_EQ(fs::file_size(path("list")), 0U) << log;
  }
}

// A terminal as the log would have the run wait for the keyboard; a pattern
// is a name like any other here, of a file that may be there.
TEST_F(EndToEnd, ATerminalAsTheLogIsRefused) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string name = ::ptsname(terminal);
  spew(path("list"), "yesterday's list\r\n");
  RunOptions options;
  options.timeout_seconds = 20;
  const Outcome o = run({name, path("list").string()}, options);
  ::close(terminal);
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, failure_report("Can`t open intput file!"));
  EXPECT_EQ(slurp(path("list")), "");
}

TEST_F(EndToEnd, PatternsAreNamesOfFiles) {
  if (!have_faketime()) {
    GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
  }
  spew(path("*.log"), log_line('U', "12-21-2026", "JOE"));
  spew(path("w?.log"), log_line('U', "12-21-2026", "AL"));
  const Outcome o = run({path("*.log").string(), path("w?.lst").string()}, on_day("2026-12-21"));
  EXPECT_EQ(o.screen, "");
  EXPECT_EQ(slurp(path("w?.lst")), "JOE,\r\n");
  EXPECT_EQ(slurp(path("w?.log")), log_line('U', "12-21-2026", "AL"));
}

TEST_F(EndToEnd, NormalRunListsTheDaysUploadsQuietly) {
  if (!have_faketime()) {
    GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
  }
  const std::string log = log_line('U', "01-04-2027", "AL") + log_line('U', "01-05-2027", "BO") +
                          log_line('D', "01-05-2027", "CY") + log_line('U', "01-05-2027", "DI") +
                          log_line('U', "1-5-2027  ", "ED") + "\x1a" +
                          log_line('U', "01-05-2027", "FAY");
  spew(path("log"), log);
  spew(path("list"), "an older list, longer than the new one\r\n");
  const Outcome o = run({path("log").string(), path("list").string()}, on_day("2027-01-05"));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, "");
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(slurp(path("list")), "BO,\r\nDI,\r\n");
  EXPECT_EQ(slurp(path("log")), log);

  // The same log on another day lists nothing, and the list is emptied.
  const Outcome later = run({path("log").string(), path("list").string()}, on_day("2027-01-06"));
  EXPECT_EQ(later.screen, "");
  EXPECT_EQ(slurp(path("list")), "");
}

TEST_F(EndToEnd, NewListFileIsAnOrdinaryFile) {
  spew(path("log"), "");
  const mode_t old_mask = ::umask(022);
  const Outcome o = run({path("log").string(), path("list").string()});
  ::umask(old_mask);
  EXPECT_EQ(o.screen, "");
  struct stat info {};
  ASSERT_EQ(::stat(path("list").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0644U);
  EXPECT_EQ(info.st_size, 0);
}

TEST_F(EndToEnd, TheLogIsNeverTheList) {
  const std::string log = log_line('U', "12-21-2026", "JOE") + log_line('U', "01-05-2027", "AL");
  fs::create_directory(path("sub"));
  spew(path("log"), log);
  fs::create_hard_link(path("log"), path("hard"));
  fs::create_symlink(path("log"), path("soft"));
  const std::vector<std::string> names = {
      path("log").string(), path("hard").string(), path("soft").string(),
      (path("sub") / ".." / "log").string(), (dir_ / "." / "log").string()};
  for (const std::string& list : names) {
    const Outcome o = run({path("log").string(), list});
    EXPECT_EQ(o.status, 0) << list;
    EXPECT_EQ(o.screen, failure_report("Can`t open output file!")) << list;
    EXPECT_EQ(slurp(path("log")), log) << list;
  }
  // Either way round.
  const Outcome o = run({path("soft").string(), path("hard").string()});
  EXPECT_EQ(o.screen, failure_report("Can`t open output file!"));
  EXPECT_EQ(slurp(path("log")), log);
}

// The two paths swapped: the log, named as the list, is told by its first
// line and refused before anything is emptied, with a list under the log's
// name or none. Nothing of the run is left to hold up the next.
TEST_F(EndToEnd, SwappedPathsLeaveBothFilesAsTheyWere) {
  if (!have_faketime()) {
    GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
  }
  const std::string log = log_line('D', "12-20-2026", "AL") + log_line('U', "12-21-2026", "JOE");
  for (const bool old_list : {false, true}) {
    const std::string what = old_list ? "with an old list" : "without a list";
    spew(path("log"), log);
    fs::remove(path("list"));
    if (old_list) {
      spew(path("list"), "BO,\r\n");
    }
    const Outcome o = run({path("list").string(), path("log").string()}, on_day("2026-12-21"));
    EXPECT_EQ(o.status, 0) << what;
    EXPECT_EQ(o.screen, failure_report("Can`t open output file!")) << what;
    EXPECT_GE(o.seconds, 1.95) << what;
    EXPECT_EQ(slurp(path("log")), log) << what;
    EXPECT_EQ(fs::exists(path("list")), old_list) << what;
    if (old_list) {
      EXPECT_EQ(slurp(path("list")), "BO,\r\n") << what;
    }
    const Outcome right = run({path("log").string(), path("list").string()}, on_day("2026-12-21"));
    EXPECT_EQ(right.screen, "") << what;
    EXPECT_EQ(slurp(path("list")), "JOE,\r\n") << what;
  }
}

// Only a log is told by its first line: any other file named as the list,
// whatever it holds, is emptied and written as an old list is, a log whose
// first line is a heading or an empty line among them.
TEST_F(EndToEnd, AnyOtherFileNamedAsTheListIsReplaced) {
  if (!have_faketime()) {
    GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
  }
  const std::string entries =
      log_line('U', "12-21-2026", "JOE") + log_line('U', "12-21-2026", "AL");
  const std::vector<std::pair<std::string, std::string>> others = {
      {"a script", "#!/bin/sh\necho \"Uploaded today by:\"\n"},
      {"a data file of the host", "PCBOARD DATA,1,2\r\nline2\r\n"},
      {"a log whose first line is a heading", "TRANSFER LOG\r\n" + entries},
      {"a log whose first line is empty", "\r\n" + entries},
  };
  spew(path("log"), log_line('U', "12-21-2026", "BO"));
  for (const auto& [what, held] : others) {
    spew(path("other"), held);
    const Outcome o = run({path("log").string(), path("other").string()}, on_day("2026-12-21"));
    EXPECT_EQ(o.screen, "") << what;
    EXPECT_EQ(slurp(path("other")), "BO,\r\n") << what;
  }
}

// But the running program's own file, which the system does not let a run
// write (ETXTBSY): it is refused, and stays whole, as the manuals say.
TEST_F(EndToEnd, TheRunningProgramsOwnFileIsRefusedAsTheList) {
  const fs::path copy = path("freshlist");
  fs::copy_file(kBinary, copy);
  const std::string program = slurp(copy);
  spew(path("log"), log_line('U', "12-21-2026", "BO"));
  const Outcome o = run_program(copy.string(), {path("log").string(), copy.string()});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, failure_report("Can`t open output file!"));
  EXPECT_EQ(slurp(copy), program);
}

// Every list that the program writes is emptied and written anew: names of
// every shape, one cut at the line cap, and the empty list.
TEST_F(EndToEnd, EveryListThatTheProgramWritesIsReplaced) {
  if (!have_faketime()) {
    GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
  }
  const std::vector<std::string> names = {"",
                                          "JOE",
                                          ",12-21-2026,12-21-2026",
                                          "12-21-2026",
                                          std::string(200, 'N'),
                                          std::string(300, 'N'),
                                          "A\nB,12-21-2026,"};
  spew(path("log"), log_line('U', "12-21-2026", "AL"));
  for (const std::string& name : names) {
    spew(path("old.log"), log_line('U', "12-21-2026", name) + log_line('U', "12-21-2026", "BO"));
    for (const char* day : {"2026-12-21", "2026-12-22"}) {
      const Outcome old = run({path("old.log").string(), path("list").string()}, on_day(day));
      ASSERT_EQ(old.screen, "") << name;
      const std::string before = slurp(path("list"));
      EXPECT_EQ(before.empty(), std::string(day) != "2026-12-21") << name;
      const Outcome o = run({path("log").string(), path("list").string()}, on_day("2026-12-21"));
      EXPECT_EQ(o.screen, "") << name << " after " << before;
      EXPECT_EQ(slurp(path("list")), "AL,\r\n") << name << " after " << before;
    }
  }
}

// A symbolic link to nothing as the list: the run makes the file it names,
// when its folder exists; otherwise the list cannot be made, which is told
// at once, not tried for ever.
TEST_F(EndToEnd, ASymbolicLinkToNothingAsTheList) {
  spew(path("log"), log_line('U', "12-21-2026", "JOE"));
  fs::create_directory(path("there"));
  struct Case {
    fs::path target;
    std::string screen;
  };
  const std::vector<Case> cases = {
      {"/nonexistent-dir/x.lst", failure_report("Can`t open output file!")},
      {path("there") / "x.lst", ""},
  };
  for (const Case& c : cases) {
    fs::remove(path("link"));
    fs::create_symlink(c.target, path("link"));
    RunOptions options;
    options.timeout_seconds = 20;
    const Outcome o = run({path("log").string(), path("link").string()}, options);
    EXPECT_FALSE(o.timed_out) << c.target;
    EXPECT_EQ(o.status, 0) << c.target;
    EXPECT_EQ(o.screen, c.screen) << c.target;
    EXPECT_EQ(fs::read_symlink(path("link")), c.target);
    EXPECT_EQ(fs::exists(c.target), c.screen.empty()) << c.target;
  }
}

TEST_F(EndToEnd, TheSameMissingFileTwiceIsAMissingLog) {
  const Outcome o = run({path("x").string(), path("x").string()});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, failure_report("Can`t open intput file!"));
  ASSERT_TRUE(fs::exists(path("x")));
  EXPECT_EQ(fs::file_size(path("x")), 0U);
}

TEST_F(EndToEnd, ReadFailureIsReported) {
  // Reading /proc/self/mem from offset 0 fails at once.
  spew(path("list"), "old");
  const Outcome o = run({"/proc/self/mem", path("list").string()});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, failure_report("Can`t read input file!"));
  EXPECT_GE(o.seconds, 1.95);
  EXPECT_EQ(slurp(path("list")), "");
}

// Whether the program, started by itself under a limit of `bytes` of address
// space, ends with status 0. Without a terminal: the banner goes to standard
// error, here /dev/null.
bool banner_runs_within(rlim_t bytes) {
  Detached how;
  how.address_space = bytes;
  const pid_t pid = start_detached(kBinary, {}, how);
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// The program's buffers are part of it from its start, and a run allocates
// nothing, so it cannot fail for memory once it has started: a run over a
// log of many reads and a list of many writes needs hardly more address space
// than the banner. Under that limit, a buffer allocated at run time would end
// the program by an exception, with nothing on the screen.
constexpr rlim_t kStep = rlim_t{16} * 1024;

// The least address space, to kStep, that the banner needs.
rlim_t banner_need() {
  rlim_t low = 0;
  rlim_t high = rlim_t{1} << 30;
  EXPECT_TRUE(banner_runs_within(high));
  while (high - low > kStep) {
    const rlim_t middle = low + (high - low) / 2;
    (banner_runs_within(middle) ? high : low) = middle;
  }
  return high;
}

TEST_F(EndToEnd, ARunNeedsNoMoreMemoryThanTheBanner) {
#if defined(FRESHLIST_ADDRESS_SANITIZER)
  GTEST_SKIP() << "a program built with AddressSanitizer needs terabytes of address space";
#endif
  const rlim_t high = banner_need();
  // A run maps little more: the time zone's data, for one. A read buffer of
  // the usual size would not fit.
  RunOptions options;
  options.address_space_limit = high + 4 * kStep;
  // faketime cannot start under the limit: this runs on the real day.
  std::string stamp;
  std::string list;
  Outcome o;
  do {
    stamp = today_stamp();
    std::string log;
    list.clear();
    for (int i = 0; i < 12000; ++i) {
      const std::string name = "USER " + std::to_string(i);
      log += log_line(i % 4 == 0 ? 'D' : 'U', stamp, name);
      list += i % 4 == 0 ? "" : name + ",\r\n";
    }
    spew(path("log"), log);
    o = run({path("log").string(), path("list").string()}, options);
  } while (today_stamp() != stamp);
  EXPECT_EQ(o.status, 0) << "under a limit of " << *options.address_space_limit << " bytes";
  EXPECT_EQ(o.screen, "");
  EXPECT_EQ(o.err, "");
  // Compared without printing them: the list is long.
  const std::string got = slurp(path("list"));
  EXPECT_EQ(got.size(), list.size());
  EXPECT_TRUE(got == list);
  EXPECT_GT(list.size(), std::size_t{64} * 1024) << "a list of several writes";
}

// The date stamp of the day `hours` east of UTC now.
std::string stamp_east_of_utc(int hours) {
  const std::time_t then = std::time(nullptr) + std::time_t{hours} * 3600;
  std::tm day{};
  ::gmtime_r(&then, &day);
  char text[16] = {};
  return std::strftime(text, sizeof text, "%m-%d-%Y", &day) == 10 ? text : "";
}

// The time zone is the C library's to load, into memory of its own; under a
// limit that leaves it too little, it would take UTC for the local time, and
// give no sign. In a zone whose day is not UTC's, under limits from the
// banner's up, a run lists the local day's entries, or, when it cannot know
// the day, says so and lists nothing; never UTC's day.
TEST_F(EndToEnd, UnderAMemoryLimitARunListsTheLocalDayOrNone) {
#if defined(FRESHLIST_ADDRESS_SANITIZER)
  GTEST_SKIP() << "a program built with AddressSanitizer needs terabytes of address space";
#endif
  // Zones of a fixed offset, one of which has another day than UTC at any
  // hour.
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  const bool east = utc.tm_hour >= 12;
  const std::string zone = east ? "Pacific/Kiritimati" : "Pacific/Pago_Pago";
  const int offset = east ? 14 : -11;
  if (!fs::exists("/usr/share/zoneinfo/" + zone)) {
    GTEST_SKIP() << "no time zone " << zone << " (Debian package tzdata)";
  }
  const rlim_t high = banner_need();
  constexpr int kLimits = 12;
  std::string local_stamp;
  std::string utc_stamp;
  std::string list;
  std::vector<int> statuses(kLimits);
  do {
    local_stamp = stamp_east_of_utc(offset);
    utc_stamp = stamp_east_of_utc(0);
    ASSERT_NE(local_stamp, utc_stamp);
    list.clear();
    std::string log;
    for (int i = 0; i < 200; ++i) {
      log += log_line('U', utc_stamp, "UTC " + std::to_string(i));
      log += log_line('U', local_stamp, "LOCAL " + std::to_string(i));
      list += "LOCAL " + std::to_string(i) + ",\r\n";
    }
    spew(path("log"), log);
    // All at once: a run that cannot know the day pauses after its report.
    std::vector<pid_t> runs;
    for (int i = 0; i < kLimits; ++i) {
      const std::string n = std::to_string(i);
      Detached how;
      how.address_space = high + i * kStep;
      how.err = path("err" + n).string();
      how.environment = {"TZ=" + zone};
      runs.push_back(
          start_detached(kBinary, {path("log").string(), path("list" + n).string()}, how));
    }
    for (int i = 0; i < kLimits; ++i) {
      ASSERT_EQ(::waitpid(runs[i], &statuses[i], 0), runs[i]);
    }
  } while (stamp_east_of_utc(offset) != local_stamp);
  int listed = 0;
  for (int i = 0; i < kLimits; ++i) {
    const std::string n = std::to_string(i);
    const std::string what = "TZ=" + zone + " under a limit of the banner's and " +
                             std::to_string(i * kStep / 1024) + " KiB";
    EXPECT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == 0)
        << what << ": " << statuses[i];
    const std::string got = slurp(path("list" + n));
    const std::string shown = slurp(path("err" + n));
    if (shown.empty()) {
      EXPECT_TRUE(got == list) << what << ": " << got.size() << " bytes of list, beginning \""
                               << got.substr(0, got.find(',')) << "\"";
      ++listed;
    } else {
      EXPECT_EQ(shown, failure_report("Can`t read input file!")) << what;
      EXPECT_EQ(got, "") << what;
    }
  }
  // The last limits leave the zone room enough.
  EXPECT_GE(listed, 2) << "TZ=" << zone << ": the day was never known";
}

// Where the C library cannot allocate at all, the time zone is not loaded,
// and the run cannot know the local day: it says so, lists nothing, and
// leaves no older list behind.
TEST_F(EndToEnd, ARunThatCannotLoadTheTimeZoneListsNothing) {
#if defined(FRESHLIST_ADDRESS_SANITIZER)
  GTEST_SKIP() << "AddressSanitizer's allocator takes the place of the C library's";
#endif
  const std::string zone = "Pacific/Kiritimati";
  if (!fs::exists("/usr/share/zoneinfo/" + zone)) {
    GTEST_SKIP() << "no time zone " << zone << " (Debian package tzdata)";
  }
  // Both days, so that whichever the run took shows.
  std::string log;
  for (const int hours : {-12, 0, 14}) {
    log += log_line('U', stamp_east_of_utc(hours), "EAST " + std::to_string(hours));
  }
  spew(path("log"), log);
  spew(path("list"), "AN OLDER LIST,\r\n");
  RunOptions options;
  options.environment = {"TZ=" + zone, std::string("LD_PRELOAD=") + FRESHLIST_NO_MEMORY_SHIM};
  const Outcome o = run({path("log").string(), path("list").string()}, options);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, failure_report("Can`t read input file!"));
  EXPECT_EQ(slurp(path("list")), "");
  EXPECT_EQ(slurp(path("log")), log);
}

TEST_F(EndToEnd, WriteFailureIsReported) {
  if (!have_faketime()) {
    GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
  }
  spew(path("log"), log_line('U', "01-05-2027", "BO"));
  const Outcome o = run({path("log").string(), "/dev/full"}, on_day("2027-01-05"));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, failure_report("Can`t write output file!"));
  EXPECT_GE(o.seconds, 1.95);
  EXPECT_EQ(o.out, "");

  // With nothing to list there is nothing to lose.
  spew(path("log"), log_line('U', "01-04-2027", "BO"));
  const Outcome quiet = run({path("log").string(), "/dev/full"}, on_day("2027-01-05"));
  EXPECT_EQ(quiet.screen, "");
}

}  // namespace
}  // namespace freshlist::testing
