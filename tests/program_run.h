// Runs a program as a host's script would: its screen on a pseudo-terminal
// (or none), standard output and standard error in files, and reports all of
// it with the exit status and the time the run took.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace freshlist::testing {

namespace fs = std::filesystem;

// Other days come from libfaketime, preloaded into the program itself. The
// faketime wrapper is not used: it names a semaphore by its own process id,
// and one left behind by any process killed under libfaketime makes a later
// wrapper with that id refuse to start.
#ifdef FRESHLIST_FAKETIME_LIBRARY
inline const char* const kFaketimeLibrary = FRESHLIST_FAKETIME_LIBRARY;
#else
inline const char* const kFaketimeLibrary = "";
#endif

enum class Screen {
  raw_terminal,     // a terminal that passes the program's bytes as they are
  cooked_terminal,  // a terminal with the usual settings: LF is shown as CR LF
  none,             // no controlling terminal at all
};

struct RunOptions {
  Screen screen = Screen::raw_terminal;
  std::optional<std::string> date;  // "YYYY-MM-DD" to run on another day
  // Called with the started process while it runs; the run is waited for
  // when it returns.
  std::function<void(pid_t)> while_running;
  // A run still going after this long is killed, and counts as a hang.
  double timeout_seconds = 120;
  // The largest file the program may write (ulimit -f), in bytes.
  std::optional<rlim_t> file_size_limit;
  // The most address space the program may map (ulimit -v), in bytes.
  std::optional<rlim_t> address_space_limit;
  // Run as the unprivileged user `nobody` when the test runs as root.
  bool unprivileged = false;
  // Descriptors to take as standard output and standard error in place of
  // the files, such as pipes; the run leaves them open in the test.
  int stdout_fd = -1;
  int stderr_fd = -1;
  // NAME=VALUE settings added to the program's environment.
  std::vector<std::string> environment;
};

inline RunOptions with_screen(Screen screen) {
  RunOptions options;
  options.screen = screen;
  return options;
}

inline RunOptions on_day(const std::string& date) {
  RunOptions options;
  options.date = date;
  return options;
}

struct Outcome {
  int status = -1;  // the exit status, or 1000 and the signal that ended it
  bool timed_out = false;
  std::string screen;
  std::string out;
  std::string err;
  double seconds = 0;  // from the start to the end, start-up and all
  // From the first byte on the terminal to the end: the program's own time
  // after it wrote to the screen, without its start (the loader, faketime,
  // Wine), which a busy machine stretches; -1 when nothing came. The first
  // byte is seen here no sooner than it was written, so this is no longer
  // than that time, give or take a poll: a bound under it holds on a loaded
  // machine as on a quiet one. A bound above it is one on `seconds`.
  double seconds_after_output = -1;
};

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spew(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The date stamp of today, as the program makes it, for runs without
// faketime, which cannot run under some limits.
inline std::string today_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16] = {};
  return std::strftime(text, sizeof text, "%m-%d-%Y", &local) == 10 ? text : "";
}

// Removes what libfaketime kept in shared memory for `pid`, a run that has
// ended and been waited for. A run normally removes it itself, but not one
// that was killed, nor one that replaced itself with another program (Wine
// does).
inline void forget_faketime_state(pid_t pid) {
  const std::string id = std::to_string(pid);
  std::error_code ignored;
  fs::remove("/dev/shm/faketime_shm_" + id, ignored);
  fs::remove("/dev/shm/sem.faketime_sem_" + id, ignored);
}

// Sets the limit on `resource`, when there is one, in a child about to start
// the program.
inline bool limit_child(int resource, const std::optional<rlim_t>& bytes) {
  const rlimit limit{bytes.value_or(RLIM_INFINITY), bytes.value_or(RLIM_INFINITY)};
  return !bytes || ::setrlimit(resource, &limit) == 0;
}

// How start_detached starts a program.
struct Detached {
  std::optional<rlim_t> address_space;   // the most address space it may map
  std::string err;                       // standard error's file; none: /dev/null
  std::vector<std::string> environment;  // NAME=VALUE settings added
};

// Starts `program` with `args` (argv[0] excluded) in a session of its own,
// with no terminal and the standard descriptors on /dev/null. Nothing is
// preloaded: such a run takes milliseconds. The caller waits for it.
inline pid_t start_detached(const char* program, const std::vector<std::string>& args,
                            const Detached& how = {}) {
  std::vector<const char*> argv = {program};
  for (const std::string& arg : args) {
    argv.push_back(arg.c_str());
  }
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    const int err =
        how.err.empty() ? null : ::open(how.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    // As a host starts it: a shell's background job, which the tests may be,
    // ignores SIGINT and SIGQUIT, and its children would too.
    for (const int signal : {SIGINT, SIGQUIT}) {
      static_cast<void>(::signal(signal, SIG_DFL));
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!limit_child(RLIMIT_AS, how.address_space)) {
      ::_exit(125);
    }
    for (const std::string& setting : how.environment) {
      ::putenv(const_cast<char*>(setting.c_str()));  // NOLINT: the child execs at once
    }
    ::execvp(program, const_cast<char* const*>(argv.data()));  // NOLINT: as execvp wants it
    ::_exit(127);
  }
  return pid;
}

// A scratch folder of its own for each test, removed afterwards.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "freshlist-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }

  [[nodiscard]] fs::path path(const std::string& name) const { return dir_ / name; }

  static bool have_faketime() { return ::access(kFaketimeLibrary, R_OK) == 0; }

  // The user an unprivileged run takes when the test runs as root.
  static std::optional<passwd> unprivileged_user() {
    const passwd* user = ::getpwnam("nobody");
    if (user == nullptr || user->pw_uid == 0) {
      return std::nullopt;
    }
    return *user;
  }

  // Lets every user reach the scratch folder, as an unprivileged run needs.
  void open_scratch_to_all() const {
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }

  // Starts `program` with `args` (argv[0] excluded); standard output and
  // standard error go to files, the screen to a pseudo-terminal.
  Outcome run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {}) {
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> environment = options.environment;
    if (options.date) {
      for (const std::string& setting : environment) {
        EXPECT_FALSE(setting.starts_with("LD_PRELOAD=")) << "a preload of its own on another day";
      }
      environment.push_back(std::string("LD_PRELOAD=") + kFaketimeLibrary);
      environment.push_back("FAKETIME=@" + *options.date + " 12:00:00");
    }

    std::optional<passwd> user;
    if (options.unprivileged && ::geteuid() == 0) {
      user = unprivileged_user();
      EXPECT_TRUE(user.has_value()) << "no unprivileged user 'nobody' to run as";
    }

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

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      if (options.screen != Screen::none && ::ioctl(slave, TIOCSCTTY, 0) != 0) {
        ::_exit(126);
      }
      ::close(slave);
      ::close(master);
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = options.stdout_fd >= 0
                          ? options.stdout_fd
                          : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = options.stderr_fd >= 0
                          ? options.stderr_fd
                          : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (!limit_child(RLIMIT_FSIZE, options.file_size_limit) ||
          !limit_child(RLIMIT_AS, options.address_space_limit)) {
        ::_exit(125);
      }
      if (user && (::setgroups(0, nullptr) != 0 || ::setgid(user->pw_gid) != 0 ||
                   ::setuid(user->pw_uid) != 0)) {
        ::_exit(124);
      }
      for (const std::string& setting : environment) {
        ::putenv(const_cast<char*>(setting.c_str()));  // NOLINT: the child execs at once
      }
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }

    Outcome outcome;
    if (options.while_running) {
      options.while_running(pid);
    }
    int status = 0;
    const auto deadline = start + std::chrono::duration<double>(options.timeout_seconds);
    // What the terminal shows, read as it comes, waiting `ms` at most.
    std::optional<std::chrono::steady_clock::time_point> first_output;
    const auto read_screen = [&](int ms) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) {
        return false;
      }
      char buf[4096];
      const ssize_t got = ::read(master, buf, sizeof buf);
      if (got <= 0) {
        return false;
      }
      if (!first_output) {
        first_output = std::chrono::steady_clock::now();
      }
      outcome.screen.append(buf, static_cast<std::size_t>(got));
      return true;
    };
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        // The child leads a session of its own: this ends whatever it started too.
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        outcome.timed_out = true;
        break;
      }
      if (!read_screen(2)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    const auto end = std::chrono::steady_clock::now();
    if (options.date) {
      forget_faketime_state(pid);
    }
    outcome.seconds = std::chrono::duration<double>(end - start).count();
    // The terminal passes data on asynchronously: read until it stays quiet.
    // What comes only now was written before the end: no time after output
    // is known then but that it is short.
    const bool seen_before_end = first_output.has_value();
    while (read_screen(200)) {
    }
    if (first_output) {
      outcome.seconds_after_output =
          seen_before_end ? std::chrono::duration<double>(end - *first_output).count() : 0;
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

}  // namespace freshlist::testing
