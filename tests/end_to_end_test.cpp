// Runs the built program as a host's script would, with its screen on a
// pseudo-terminal, and checks the screen, standard output, the files and the
// exit status.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kBinary = FRESHLIST_BINARY;
const char* const kFaketime = "/usr/bin/faketime";

const std::string kBanner =
    "\a\nFRESHLIST 1.0 by QUILLON/[ORBWEAVE] for PCBOARD.\n\n"
    "This PPE should not be executed stand alone!\n";

std::string failure_report(const std::string& message) {
  return "\n" + message + "\n\a";
}

enum class Screen {
  raw_terminal,     // a terminal that passes the program's bytes as they are
  cooked_terminal,  // a terminal with the usual settings: LF is shown as CR LF
  none,             // no controlling terminal at all
};

struct RunOptions {
  Screen screen = Screen::raw_terminal;
  std::optional<std::string> date;  // "YYYY-MM-DD" to run on another day
};

RunOptions with_screen(Screen screen) {
  RunOptions options;
  options.screen = screen;
  return options;
}

RunOptions on_day(const std::string& date) {
  RunOptions options;
  options.date = date;
  return options;
}

struct Outcome {
  int status = -1;
  std::string screen;
  std::string out;
  std::string err;
  double seconds = 0;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spew(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "freshlist-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }

  [[nodiscard]] fs::path path(const std::string& name) const { return dir_ / name; }

  static bool have_faketime() { return ::access(kFaketime, X_OK) == 0; }

  // Starts the program with `args` (argv[0] excluded); standard output and
  // standard error go to files, the screen to a pseudo-terminal.
  Outcome run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    std::vector<std::string> argv_text;
    if (options.date) {
      argv_text = {kFaketime, *options.date + " 12:00:00"};
    }
    argv_text.emplace_back(kBinary);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    const fs::path out_path = path(".stdout");
    const fs::path err_path = path(".stderr");
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    const std::string slave_name = ::ptsname(master);

    // The test holds the terminal's other end open too, so that the program's
    // output stays readable after it has ended.
    const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    termios mode{};
    ::tcgetattr(slave, &mode);
    if (options.screen == Screen::raw_terminal) {
      ::cfmakeraw(&mode);
    }
    ::tcsetattr(slave, TCSANOW, &mode);

    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      if (options.screen != Screen::none && ::ioctl(slave, TIOCSCTTY, 0) != 0) {
        ::_exit(126);
      }
      ::close(slave);
      ::close(master);
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }

    Outcome outcome;
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The terminal passes data on asynchronously: read until it stays quiet.
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) {
        break;
      }
      char buf[4096];
      const ssize_t got = ::read(master, buf, sizeof buf);
      if (got <= 0) {
        break;
      }
      outcome.screen.append(buf, static_cast<std::size_t>(got));
    }
    ::close(slave);
    ::close(master);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    outcome.out = slurp(out_path);
    outcome.err = slurp(err_path);
    return outcome;
  }

  fs::path dir_;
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
    EXPECT_LT(o.seconds, 1.5) << "no pause after the banner";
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
  EXPECT_LT(o.seconds, 4.0);
}

TEST_F(EndToEnd, ReadOnlyListIsReportedAndKept) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root may write to a read-only file";
  }
  spew(path("list"), "old\r\n");
  fs::permissions(path("list"), fs::perms::owner_read);
  spew(path("log"), log_line('U', "12-21-2026", "JOE"));
  const Outcome o = run({path("log").string(), path("list").string()});
  EXPECT_EQ(o.screen, failure_report("Can`t open output file!"));
  EXPECT_EQ(slurp(path("list")), "old\r\n");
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
    EXPECT_LT(o.seconds, 4.0) << log;
    ASSERT_TRUE(fs::exists(path("list"))) << log;
    EXPECT_EQ(fs::file_size(path("list")), 0U) << log;
  }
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

TEST_F(EndToEnd, ReadFailureIsReported) {
  // Reading /proc/self/mem from offset 0 fails at once.
  spew(path("list"), "old");
  const Outcome o = run({"/proc/self/mem", path("list").string()});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, failure_report("Can`t read input file!"));
  EXPECT_GE(o.seconds, 1.95);
  EXPECT_EQ(slurp(path("list")), "");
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
