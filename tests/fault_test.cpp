// Faults, end to end on the built program: disks that fill up, logs that
// change while they are read, pipes, huge and hostile logs, and lists that may
// not be written. Every run must end with status 0, report a failure on the
// screen the way the program always does, and leave a list that holds only
// whole lines.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "day_runs.h"
#include "program_run.h"
#include "reference_model.h"
#include "upload/log_scan.h"
#include "whole_lines.h"

namespace freshlist::testing {
namespace {

class Faults : public DayRuns {
 protected:
  void expect_cut_at_file_size_limits(bool old_list);
};

// Writes `head`, then makes the file `size` bytes long (a hole, where the
// file system has them), then appends `tail`. False where the file system
// cannot hold a file of that size.
bool write_sparse(const fs::path& path, const std::string& head, std::uint64_t size,
                  const std::string& tail) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    return false;
  }
  bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
            ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
            ::lseek(fd, 0, SEEK_END) == static_cast<off_t>(size) &&
            ::write(fd, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
  struct stat info {};
  // A file system without holes would have to write it all out.
  ok = ok && ::fstat(fd, &info) == 0 &&
       info.st_blocks < blkcnt_t{128} * 1024;  // blocks of 512 bytes: 64 MiB
  ::close(fd);
  return ok;
}

// The bytes that the process `pid` has read so far, by any call.
long long bytes_read(pid_t pid) {
  const std::string io = slurp(fs::path("/proc") / std::to_string(pid) / "io");
  const std::size_t at = io.find("rchar:");
  return at == std::string::npos ? -1 : std::atoll(io.c_str() + at + 6);
}

// The program `pid` with `log` open, the descriptor it holds it by, and the
// bytes it had read when it was found so. Only that process's descriptors
// are looked at: a look through every process of a busy machine takes long
// enough for the program to read past the moment that a test waits for.
struct Reader {
  pid_t pid = 0;
  int fd = -1;
  long long read_before = 0;
};
std::optional<Reader> find_reader(const fs::path& log, pid_t pid) {
  const fs::path target = fs::canonical(log);
  std::error_code ec;
  for (const auto& fd :
       fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(fd.path(), link_ec) == target) {
      return Reader{pid, std::atoi(fd.path().filename().c_str()), bytes_read(pid)};
    }
  }
  return std::nullopt;
}

// How far `reader` has read, or -1 once it has let go of the log. The
// program reads a file at its place, which leaves the descriptor's offset as
// it is: what it has read since it was found with the log open tells, a
// read or so short of the place (reads at the place before that one are not
// counted), which is all the tests need.
long long read_position(const Reader& reader) {
  const fs::path info =
      fs::path("/proc") / std::to_string(reader.pid) / "fdinfo" / std::to_string(reader.fd);
  std::error_code ec;
  if (!fs::exists(info, ec)) {
    return -1;
  }
  const long long read = bytes_read(reader.pid);
  return read < 0 ? -1 : read - reader.read_before;
}

// Waits until the program `pid` has read past `offset` of `log`, then stops
// it and returns it with the position it stopped at; nothing when it never
// got there.
std::optional<std::pair<Reader, long long>> stop_reader_past(const fs::path& log, pid_t pid,
                                                             long long offset) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::optional<Reader> reader;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!reader) {
      reader = find_reader(log, pid);
    }
    if (reader) {
      const long long pos = read_position(*reader);
      if (pos < 0) {
        return std::nullopt;
      }
      if (pos > offset) {
        ::kill(reader->pid, SIGSTOP);
        return std::make_pair(*reader, read_position(*reader));
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return std::nullopt;
}

// True once `pid`, a child of this process, has ended and waits to be reaped.
bool has_ended(pid_t pid) {
  const std::string stat = slurp(fs::path("/proc") / std::to_string(pid) / "stat");
  const std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0;
}

// A tmpfs of a few KiB, mounted over a folder of the scratch folder for as
// long as it lives. It is mounted in a mount namespace of this process's own
// (which the program's runs inherit), so that it goes with the process
// however the process ends: a test stopped part way, by a signal or by a
// suite that stops, leaves no file system mounted behind.
class SmallMount {
 public:
  explicit SmallMount(fs::path where) : where_(std::move(where)) {
    fs::create_directory(where_);
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      error_ = std::strerror(errno);
      return;
    }
    if (::mount("freshlist-test", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=16k,nr_inodes=64") == 0) {
      mounted_ = true;
    } else {
      error_ = std::strerror(errno);
    }
  }
  SmallMount(const SmallMount&) = delete;
  SmallMount& operator=(const SmallMount&) = delete;
  ~SmallMount() {
    if (mounted_) {
      ::umount2(where_.c_str(), MNT_DETACH);
    }
  }
  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  fs::path where_;
  bool mounted_ = false;
  std::string error_;
};

// The device of the file system that holds `path`, as this process sees it.
dev_t device_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_dev : dev_t{0};
}

// A process killed while its small file system is mounted leaves none
// mounted: in the test's own view of the mounts, the folder is never another
// file system, neither while the process lives nor after.
TEST_F(Faults, SmallMountGoesWithItsProcessKilled) {
  const fs::path where = path("disk");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    const SmallMount disk(where);
    const char mounted = disk.mounted() ? 'y' : 'n';
    static_cast<void>(::write(ready[1], &mounted, 1));
    ::pause();  // until killed
    ::_exit(0);
  }
  ::close(ready[1]);
  char mounted = 'n';
  const bool told = ::read(ready[0], &mounted, 1) == 1;
  ::close(ready[0]);
  const dev_t scratch = device_of(path(""));
  const dev_t while_mounted = device_of(where);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(told);
  if (mounted != 'y') {
    GTEST_SKIP() << "cannot mount a small tmpfs here; that needs root with the right to mount";
  }
  EXPECT_EQ(while_mounted, scratch) << "the small file system shows outside its process";
  EXPECT_EQ(device_of(where), scratch) << "the small file system outlived its process";
  // Unmounted here all the same, so that a failure leaves none behind.
  if (device_of(where) != scratch) {
    ::umount2(where.c_str(), MNT_DETACH);
  }
}

TEST_F(Faults, SmallFileSystemFillsUpMidList) {
  SmallMount disk(path("disk"));
  if (!disk.mounted()) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error()
                 << "); that needs root with the right to mount";
  }
  struct statvfs room {};
  ASSERT_EQ(::statvfs(path("disk").c_str(), &room), 0);
  const std::size_t free_bytes = room.f_bavail * room.f_bsize;
  const Log log = day_log(3000);
  ASSERT_GT(log.list.size(), free_bytes);
  spew(path("log"), log.bytes);

  const fs::path list = path("disk") / "list";
  const Outcome o = run_on_day({path("log").string(), list.string()});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, kCantWrite);
  // The file system took `free_bytes`, the last line among them cut short;
  // the list is cut back to the line before it.
  const std::string got = slurp(list);
  EXPECT_TRUE(same_bytes(got, whole_lines(log.list, free_bytes)));
  EXPECT_GT(got.size(), 0U);
}

// A file size limit fails the write that passes it, as a full disk does; the
// program must neither die of the signal it brings nor keep half a line.
// faketime cannot run under such a limit, so this runs on the real day.
// Runs the program on a log of the day under file size limits at and around
// its list's line ends; with `old_list`, over an older list longer than the
// new one, which the limit stops a write within the size of, too. Each
// failed run pauses, so the two cases are tests of their own.
void Faults::expect_cut_at_file_size_limits(bool old_list) {
  std::string stamp;
  for (int attempt = 0; attempt < 2; ++attempt) {
    stamp = today_stamp();
    const Log log = day_log(12000, stamp);
    ASSERT_GT(log.list.size(), std::size_t{200} * 1024);
    spew(path("log"), log.bytes);
    const std::size_t first_line = log.list.find('\n') + 1;
    for (const rlim_t limit :
         {rlim_t{1}, rlim_t{first_line - 1}, rlim_t{first_line}, rlim_t{first_line + 1},
          rlim_t{64 * 1024 + 3}, rlim_t{log.list.size() - 1}, rlim_t{log.list.size()}}) {
      fs::remove(path("list"));
      if (old_list) {
        spew(path("list"), log.list + "AN OLDER LIST'S LAST LINE,\r\n");
      }
      RunOptions options;
      options.file_size_limit = limit;
      const Outcome o =
          run_program(kBinary, {path("log").string(), path("list").string()}, options);
      if (today_stamp() != stamp) {
        break;  // midnight passed: once more on the new day
      }
      EXPECT_EQ(o.status, 0) << limit;
      EXPECT_EQ(o.screen, limit < log.list.size() ? kCantWrite : "") << limit;
      EXPECT_TRUE(same_bytes(slurp(path("list")), whole_lines(log.list, limit))) << limit;
    }
    if (today_stamp() == stamp) {
      break;
    }
  }
}

TEST_F(Faults, FileSizeLimitCutsTheListBackToWholeLines) {
  expect_cut_at_file_size_limits(false);
}

TEST_F(Faults, FileSizeLimitOverAnOlderLongerListLeavesOnlyWholeNewLines) {
  expect_cut_at_file_size_limits(true);
}

// The log: three entries, a long hole, one more entry; the program is stopped
// in the hole while the log is changed under it.
class ChangingLog : public Faults {
 protected:
  void SetUp() override {
    Faults::SetUp();
    if (IsSkipped()) {
      return;
    }
    head_ = entry("A") + entry("B") + entry("C");
    tail_ = "\r\n" + entry("END");
    if (!write_sparse(path("log"), head_, kGiB, tail_)) {
      GTEST_SKIP() << "the file system cannot hold a sparse file of 1 GiB";
    }
  }

  // Runs the program, stops it once it is in the hole, calls `change` with
  // the position it stopped at, and lets it go on.
  Outcome run_changing(const std::function<void(long long)>& change) {
    RunOptions options;
    options.timeout_seconds = 60;
    options.while_running = [&](pid_t pid) {
      const auto stopped = stop_reader_past(path("log"), pid, static_cast<long long>(head_.size()));
      ASSERT_TRUE(stopped.has_value()) << "the program was not caught reading the log";
      EXPECT_LT(stopped->second, static_cast<long long>(kGiB)) << "stopped after the hole";
      change(stopped->second);
      ::kill(stopped->first.pid, SIGCONT);
    };
    return run_log(path("log"), options);
  }

  std::string head_;
  std::string tail_;
};

TEST_F(ChangingLog, GrowingWhileReadListsWhatItHeldAtTheStart) {
  const Outcome o = run_changing([&](long long) {
    std::ofstream out(path("log"), std::ios::binary | std::ios::app);
    for (int i = 0; i < 1000; ++i) {
      out << entry("LATE " + std::to_string(i));
    }
  });
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, "");
  EXPECT_EQ(slurp(path("list")), "A,\r\nB,\r\nC,\r\nEND,\r\n");
}

TEST_F(ChangingLog, ShrinkingWhileReadListsWhatWasRead) {
  struct Cut {
    const char* what;
    std::function<std::uint64_t(long long)> size;
    std::string list;
  };
  const std::uint64_t end_at = kGiB + 2;
  const std::vector<Cut> cuts = {
      {"to nothing", [](long long) { return 0; }, "A,\r\nB,\r\nC,\r\n"},
      {"to before the read position", [](long long pos) { return pos / 2; }, "A,\r\nB,\r\nC,\r\n"},
      // The start of a name, where the log was cut short, is no name.
      {"in the last entry's name", [&](long long) { return end_at + entry("END").find("END") + 2; },
       "A,\r\nB,\r\nC,\r\n"},
  };
  for (const Cut& cut : cuts) {
    ASSERT_TRUE(write_sparse(path("log"), head_, kGiB, tail_));
    const Outcome o = run_changing([&](long long pos) {
      ASSERT_EQ(::truncate(path("log").c_str(), static_cast<off_t>(cut.size(pos))), 0);
    });
    EXPECT_FALSE(o.timed_out) << cut.what;
    EXPECT_EQ(o.status, 0) << cut.what;
    EXPECT_EQ(o.screen, "") << cut.what;
    EXPECT_EQ(slurp(path("list")), cut.list) << cut.what;
  }
}

// Another process appends as fast as it can for as long as the program reads.
TEST_F(ChangingLog, AppendedToWithoutPauseStillEnds) {
  RunOptions options;
  options.timeout_seconds = 60;
  int appended = 0;
  options.while_running = [&](pid_t pid) {
    std::ofstream out(path("log"), std::ios::binary | std::ios::app);
    const std::string more = day_log(2000).bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
    bool reading = false;
    while (!has_ended(pid) && std::chrono::steady_clock::now() < deadline) {
      reading = reading || find_reader(path("log"), pid).has_value();
      // Up to some 100 MiB, to spare the disk.
      if (reading && appended < 500) {
        out << more << std::flush;
        ++appended;
      }
    }
  };
  const Outcome o = run_log(path("log"), options);
  EXPECT_GT(appended, 0) << "the program was not caught reading the log";
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, "");
  EXPECT_EQ(slurp(path("list")), "A,\r\nB,\r\nC,\r\nEND,\r\n");
}

TEST_F(Faults, NamedPipeFedSlowlyGivesTheListOfAFile) {
  std::string bytes =
      day_log(60).bytes + entry("NO DAY", "01-04-2027") + "\r\n\n" + entry("LF\nIN");
  bytes += " U,F," + kStamp + ",14:03,NO LINE END";
  spew(path("file"), bytes);
  const Outcome from_file = run_log(path("file"));
  ASSERT_EQ(from_file.screen, "");
  const std::string file_list = slurp(path("list"));
  EXPECT_EQ(file_list, reference_list(bytes, kStamp));

  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  RunOptions options;
  options.timeout_seconds = 60;
  options.while_running = [&](pid_t) {
    // No reader yet means ENXIO: wait for the program to open the pipe.
    int fd = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
      fd = ::open(path("pipe").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    ASSERT_GE(fd, 0) << "the program never opened the pipe";
    ::fcntl(fd, F_SETFL, 0);
    const std::size_t pieces[] = {1, 2, 3, 5, 7, 11, 13, 1, 1, 29};
    std::size_t at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
      const std::size_t n = std::min(pieces[i % std::size(pieces)], bytes.size() - at);
      ASSERT_EQ(::write(fd, bytes.data() + at, n), static_cast<ssize_t>(n));
      at += n;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    ::close(fd);
  };
  const Outcome o = run_log(path("pipe"), options);
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, "");
  EXPECT_EQ(slurp(path("list")), file_list);
}

TEST_F(Faults, EntriesPastFourGiBAreListed) {
  // The NUL bytes of the hole make one line of 4 GiB; one entry straddles the
  // 4 GiB mark and one lies wholly past it.
  const std::uint64_t end = 4 * kGiB - 20;
  if (!write_sparse(path("log"), entry("FIRST"), end,
                    "\r\n" + entry("STRADDLE") + entry("PAST") + entry("OLD", "01-04-2027"))) {
    GTEST_SKIP() << "the file system cannot hold a sparse file over 4 GiB";
  }
  RunOptions options;
  options.timeout_seconds = 300;
  const Outcome o = run_log(path("log"), options);
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, "");
  EXPECT_EQ(slurp(path("list")), "FIRST,\r\nSTRADDLE,\r\nPAST,\r\n");
}

TEST_F(Faults, ASingleLineOfOneGiB) {
  // Written out, not a hole: the line's bytes are all read.
  {
    std::ofstream out(path("log"), std::ios::binary);
    out << " U,F," << kStamp << ",14:03,BIG,1,";
    const std::string block(std::size_t{1} << 20, 'x');
    for (int i = 0; i < 1024; ++i) {
      out << block;
    }
    ASSERT_TRUE(out.good()) << "no room for a log of 1 GiB";
  }
  RunOptions options;
  options.timeout_seconds = 300;
  const Outcome o = run_log(path("log"), options);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, "");
  EXPECT_EQ(slurp(path("list")), "BIG,\r\n");
}

TEST_F(Faults, HostileBytes) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) {
    every_byte += static_cast<char>(b);
  }
  std::string high;
  for (int b = 128; b < 256; ++b) {
    high += static_cast<char>(b);
  }
  const std::string nul(1, '\0');
  struct Case {
    const char* what;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"NUL bytes in names, dates and between lines",
       entry("N" + nul + "UL") + nul + nul + "\r\n" + " U," + nul + "," + kStamp + ",14:03," + nul +
           ",1\r\n" + entry("OK") + " U,F,01-05" + nul + "2027,14:03,NO,1\r\n" + nul + "U,F," +
           kStamp + ",14:03,NUL FIRST,1\r\n"},
      {"bytes 128 to 255", entry(high.substr(0, 64)) + high + "\r\n" + entry(high.substr(64)) +
                               "\xd5,F," + kStamp + ",14:03,NO,1\r\n"},
      {"every byte value, over and over",
       every_byte + entry("MID") + every_byte + every_byte + entry("LAST")},
      {"only Ctrl-Z", std::string(std::size_t{1} << 20, '\x1a')},
      {"Ctrl-Z right after an entry", entry("ONE") + "\x1a" + entry("NEVER")},
  };
  for (const Case& c : cases) {
    spew(path("log"), c.log);
    const Outcome o = run_log(path("log"));
    EXPECT_EQ(o.status, 0) << c.what;
    EXPECT_EQ(o.screen, "") << c.what;
    EXPECT_EQ(slurp(path("list")), reference_list(c.log, kStamp)) << c.what;
    EXPECT_EQ(slurp(path("log")), c.log) << c.what;
  }
  // The model's own view of two of them, so that it cannot be wrong alike.
  EXPECT_EQ(reference_list(cases[0].log, kStamp),
            "N" + nul + "UL,\r\n" + nul + ",\r\nOK,\r\nNUL FIRST,\r\n");
  EXPECT_EQ(reference_list(cases[3].log, kStamp), "");
}

TEST_F(Faults, ListThatMayNotBeWrittenAsAnUnprivilegedUser) {
  if (::geteuid() == 0 && !unprivileged_user()) {
    GTEST_SKIP() << "running as root and there is no user 'nobody' to drop to: root may write "
                    "in any folder";
  }
  open_scratch_to_all();
  const fs::perms read_and_enter = fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec;
  // A copy of the program that the unprivileged user can reach for certain.
  fs::copy_file(kBinary, path("freshlist"));
  fs::permissions(path("freshlist"), read_and_enter | fs::perms::owner_write);
  const std::string log = entry("JOE");
  spew(path("log"), log);
  fs::create_directory(path("locked"));
  spew(path("locked") / "old", "old\r\n");
  fs::permissions(path("locked") / "old", fs::perms::owner_read | fs::perms::others_read);
  fs::permissions(path("locked"), read_and_enter);

  struct Case {
    const char* what;
    fs::path list;
    std::optional<std::string> left;  // the list's bytes afterwards, if any
  };
  const std::vector<Case> cases = {
      {"a new list in a folder without write permission", path("locked") / "list", std::nullopt},
      {"a read-only list", path("locked") / "old", "old\r\n"},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.unprivileged = true;
    options.date = kDay;
    const Outcome o =
        run_program(path("freshlist").string(), {path("log").string(), c.list.string()}, options);
    EXPECT_EQ(o.status, 0) << c.what;
    EXPECT_EQ(o.screen, report("Can`t open output file!")) << c.what;
    EXPECT_EQ(fs::exists(c.list), c.left.has_value()) << c.what;
    if (c.left) {
      EXPECT_EQ(slurp(c.list), *c.left) << c.what;
    }
    EXPECT_EQ(slurp(path("log")), log) << c.what;
  }
}

// Reads `count` bytes from the pipe or FIFO `fd`, waiting for them; a FIFO
// reads as ended until the program has opened it.
void read_some(int fd, std::size_t count) {
  std::string got(count, '\0');
  std::size_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (done < count) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "nothing came through the pipe";
    const ssize_t n = ::read(fd, got.data() + done, count - done);
    ASSERT_GE(n, 0) << std::strerror(errno);
    if (n == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done += static_cast<std::size_t>(n);
  }
}

TEST_F(Faults, AListPipeWhoseReaderGoesIsAWriteFailure) {
  // Much more list than a pipe holds.
  spew(path("log"), day_log(20000).bytes);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string list;
    bool through_stdout;
  };
  const std::vector<Case> cases = {
      {"a FIFO", path("fifo").string(), false},
      {"standard output, a pipe", "/dev/stdout", true},
  };
  for (const Case& c : cases) {
    int ends[2] = {-1, -1};
    if (c.through_stdout) {
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    } else {
      // Open before the run, so that the program's open finds a reader.
      ends[0] = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(ends[0], 0);
      ::fcntl(ends[0], F_SETFL, 0);
    }
    RunOptions options;
    options.stdout_fd = ends[1];
    options.timeout_seconds = 60;
    // As `| head -c 20`: the reader takes 20 bytes and goes.
    options.while_running = [&](pid_t) {
      if (ends[1] >= 0) {
        ::close(ends[1]);
      }
      read_some(ends[0], 20);
      ::close(ends[0]);
    };
    const Outcome o = run_on_day({path("log").string(), c.list}, options);
    EXPECT_FALSE(o.timed_out) << c.what;
    EXPECT_EQ(o.status, 0) << c.what;
    EXPECT_EQ(o.screen, kCantWrite) << c.what;
  }
}

TEST_F(Faults, ScreenTextsThatCannotBeShownAreLostQuietly) {
  // No terminal, and standard error a pipe whose reader has gone.
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"the banner", {}},
      {"an open failure", {path("missing").string(), path("list").string()}},
  };
  for (const Case& c : cases) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    RunOptions options = with_screen(Screen::none);
    options.stderr_fd = ends[1];
    const Outcome o = run_on_day(c.args, options);
    ::close(ends[1]);
    EXPECT_EQ(o.status, 0) << c.what;
  }
}

TEST_F(Faults, AFifoAsBothFilesIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_symlink(path("fifo"), path("link"));
  for (const std::string& list : {path("fifo").string(), path("link").string()}) {
    RunOptions options;
    options.timeout_seconds = 20;
    const Outcome o = run_on_day({path("fifo").string(), list}, options);
    EXPECT_FALSE(o.timed_out) << list;
    EXPECT_EQ(o.status, 0) << list;
    EXPECT_EQ(o.screen, report("Can`t open output file!")) << list;
  }
}

// Another process writes `text` to `file` at one moment of the run: `when`
// is "open", just before the program opens it for reading, "create", just
// before it opens it for writing, "fstat", just after the program has first
// asked for its size, "lock", just after it has locked it, or "grown", just
// after its first read of it (tests/append_shim.cpp has the others). These
// runs take
// today's date, not faketime's, which preloads into the program as well.
RunOptions written_meanwhile(const fs::path& file, const std::string& text,
                             const std::string& when) {
  RunOptions options;
  options.environment = {std::string("LD_PRELOAD=") + FRESHLIST_APPEND_SHIM,
                         "FRESHLIST_SHIM_PATH=" + file.string(), "FRESHLIST_SHIM_TEXT=" + text,
                         "FRESHLIST_SHIM_ON=" + when};
  return options;
}

// The same with the log cut to `size` bytes just after the program's first
// read of it, in place of an append.
RunOptions cut_meanwhile(const fs::path& file, std::uint64_t size) {
  RunOptions options = written_meanwhile(file, "", "cut");
  options.environment.push_back("FRESHLIST_SHIM_SIZE=" + std::to_string(size));
  return options;
}

// The host empties the log and writes it anew, longer, just after the
// program's first read: the reading ends there, as for a log cut shorter,
// with the old log's whole lines read before. Read on, the list would go on
// with a line made of the start of one of the old log's and the rest of
// the new log's, and the new log's entries past the first read's size.
TEST_F(Faults, ALogRewrittenBetweenTwoReadsEndsTheReading) {
  const std::string stamp = today_stamp();
  const Log old_log = day_log(5000, stamp, "OLD");
  const Log new_log = day_log(9000, stamp, "NEW");
  ASSERT_GT(old_log.bytes.size(), 2 * kReadSize);
  spew(path("log"), old_log.bytes);
  spew(path("new.log"), new_log.bytes);
  RunOptions options = written_meanwhile(path("log"), "", "rewrite");
  options.environment.push_back("FRESHLIST_SHIM_SIZE=0");
  options.environment.push_back("FRESHLIST_SHIM_FILE=" + path("new.log").string());
  const Outcome o = run_program(kBinary, {path("log").string(), path("log.lst").string()}, options);
  if (today_stamp() != stamp) {
    GTEST_SKIP() << "the day changed during the run";
  }
  const std::string first_read = old_log.bytes.substr(0, kReadSize);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, "");
  EXPECT_EQ(slurp(path("log")), new_log.bytes);
  EXPECT_TRUE(same_bytes(slurp(path("log.lst")),
                         reference_list(first_read.substr(0, first_read.rfind('\r') + 1), stamp)));
}

TEST_F(Faults, AnEmptyLogIsReadAsEmptyEvenWhenItGrowsMeanwhile) {
  spew(path("log"), "");
  const std::string stamp = today_stamp();
  const std::string late = entry("LATE", stamp);
  const Outcome o = run_program(kBinary, {path("log").string(), path("list").string()},
                                written_meanwhile(path("log"), late, "fstat"));
  if (today_stamp() != stamp) {
    GTEST_SKIP() << "the day changed during the run";
  }
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, "");
  // The shim did write: the entry came after the size was taken.
  EXPECT_EQ(slurp(path("log")), late);
  EXPECT_EQ(slurp(path("list")), "");
}

// The log and the list under one name, no such file at the run's first look,
// and the host makes the log meanwhile: just before the list's open, which
// then opens the log; in the file that the run made, before it takes the
// lock; or just after the lock. The log stays as the host wrote it.
TEST_F(Faults, ALogMadeUnderTheListsNameMeanwhileIsNeverEmptied) {
  const std::string log = entry("JOE") + entry("AL");
  for (const char* when : {"create", "fstat", "lock"}) {
    fs::remove(path("log"));
    const Outcome o = run_program(kBinary, {path("log").string(), path("log").string()},
                                  written_meanwhile(path("log"), log, when));
    EXPECT_EQ(o.status, 0) << when;
    EXPECT_EQ(o.screen, report("Can`t open output file!")) << when;
    EXPECT_EQ(slurp(path("log")), log) << when;
  }
}

// The log and the list under one name, the log there at the run's first
// look, and deleted by the host just after it, at the run's second look: the
// list that the run then makes may get the deleted log's inode number (ext4
// gives it to the next new file), which tells nothing. The host then writes
// no new log, writes it into the file that the run made, or renames it over
// that file. Whatever it wrote stays under the log's name, and a missing log
// is told as one. (The run that finds the new log in its list's place takes
// it as the log, and lists it into its own file, which no name holds now.)
TEST_F(Faults, ALogDeletedAndWrittenAnewUnderTheListsNameStays) {
  struct Case {
    const char* what;
    std::string log;  // the host's new log
    const char* how;
    std::string screen;
  };
  const std::string stamp = today_stamp();
  const std::string log = entry("JOE", stamp) + entry("AL", stamp);
  const std::vector<Case> cases = {
      {"none", "", "", report("Can`t open intput file!")},
      {"written into the run's file", log, "", report("Can`t open output file!")},
      {"renamed over it", log, "rename", ""},
  };
  for (const Case& c : cases) {
    spew(path("log"), "THE OLD LOG\r\n");
    RunOptions options = written_meanwhile(path("log"), c.log, "unlinked");
    options.environment.push_back(std::string("FRESHLIST_SHIM_HOW=") + c.how);
    const Outcome o = run_program(kBinary, {path("log").string(), path("log").string()}, options);
    EXPECT_EQ(o.status, 0) << c.what;
    EXPECT_EQ(o.screen, c.screen) << c.what;
    EXPECT_TRUE(fs::exists(path("log"))) << c.what;
    EXPECT_EQ(slurp(path("log")), c.log) << c.what;
  }
}

// The log's second read fails, then the last write of what was listed before
// it passes the file size limit: the read's failure is the one told, and the
// list is cut back to its whole lines all the same.
TEST_F(Faults, AFailedReadThenAFailedWriteLeaveWholeLines) {
  const std::string stamp = today_stamp();
  const Log log = day_log(12000, stamp);
  // More than one read of the log, and more listed from the first than the
  // limit lets through.
  ASSERT_GT(log.bytes.size(), std::size_t{1} << 20);
  spew(path("log"), log.bytes);
  RunOptions options = written_meanwhile(path("log"), "", "read");
  constexpr rlim_t kLimit = 1000;
  options.file_size_limit = kLimit;
  const Outcome o = run_program(kBinary, {path("log").string(), path("list").string()}, options);
  if (today_stamp() != stamp) {
    GTEST_SKIP() << "the day changed during the run";
  }
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, report("Can`t read input file!"));
  const std::string list = slurp(path("list"));
  EXPECT_TRUE(same_bytes(list, whole_lines(log.list, kLimit)));
  EXPECT_GT(list.size(), 0U);
}

TEST_F(Faults, TheSameMissingPathTwiceLeavesWhatAnotherProcessWroteThere) {
  const std::string theirs = "WRITTEN BY ANOTHER PROCESS\r\n";
  const Outcome o = run_program(kBinary, {path("x").string(), path("x").string()},
                                written_meanwhile(path("x"), theirs, "open"));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.screen, report("Can`t open intput file!"));
  EXPECT_EQ(slurp(path("x")), theirs);
}

}  // namespace
}  // namespace freshlist::testing

namespace freshlist::testing {
namespace {

// A host that writes an entry in more than one piece, or a log emptied or
// rotated while it is read: the line open where the program stops reading
// may be the start of an entry. It is listed only where the log is settled.
TEST_F(Faults, ALineLeftOpenByALogThatChangedWhileReadIsNotListed) {
  const std::string stamp = today_stamp();
  const std::string whole = entry("WHOLE", stamp);
  const std::string begun = " U,C:\\PCB\\UPLOAD\\GAME.ZIP," + stamp + ",14:03,UPLOADER NUM";
  const std::string rest = "BER 7,1048576,2400\r\n";
  // A log longer than the program's first read, which ends in an entry's
  // name: the log is emptied before the next read.
  std::string long_log;
  std::string long_list;
  while (long_log.size() + whole.size() + begun.size() + 2 < kReadSize) {
    long_log += whole;
    long_list += "WHOLE,\r\n";
  }
  long_log += std::string(kReadSize - long_log.size() - begun.size() - 2, 'x') + "\r\n" + begun;
  long_log += rest;
  struct Case {
    const char* what;
    std::string log;
    RunOptions options;
    std::string list;
  };
  const std::vector<Case> cases = {
      {"settled: the last line needs no line end", whole + begun, {}, "WHOLE,\r\nUPLOADER NUM\r\n"},
      {"the entry finished after the first read", whole + begun,
       written_meanwhile(path("log"), rest, "grown"), "WHOLE,\r\n"},
      {"emptied after the first read", whole + begun, cut_meanwhile(path("log"), 0), "WHOLE,\r\n"},
      {"emptied part way through a log of more than one read", long_log,
       cut_meanwhile(path("log"), 0), long_list},
  };
  for (const Case& c : cases) {
    spew(path("log"), c.log);
    const Outcome o =
        run_program(kBinary, {path("log").string(), path("list").string()}, c.options);
    if (today_stamp() != stamp) {
      GTEST_SKIP() << "the day changed during the run";
    }
    EXPECT_EQ(o.status, 0) << c.what;
    EXPECT_EQ(o.screen, "") << c.what;
    EXPECT_TRUE(same_bytes(slurp(path("list")), c.list)) << c.what;
  }
}

// The program built with a short bound on each of its waits.
const char* const kQuickBinary = FRESHLIST_QUICK_LOCK_BINARY;
constexpr double kQuickWait = FRESHLIST_QUICK_LOCK_WAIT_MS / 1000.0;

// Files that would keep a run going for ever, with the list held: a device
// read for ever, and pipes whose other end never comes or never moves. Each
// run ends within its bound with the fitting message, and the next run on
// the same list is free to go.
class BoundedWaits : public Faults {
 protected:
  Outcome run_quick(const std::vector<std::string>& args, RunOptions options = {}) {
    options.date = kDay;
    options.timeout_seconds = 20 * kQuickWait;
    return run_program(kQuickBinary, args, options);
  }

  // A run on the same list after the one that waited: it must not wait.
  void expect_next_run_free(const std::string& what) {
    spew(path("next.log"), entry("NEXT"));
    const Outcome o = run_quick({path("next.log").string(), path("list").string()});
    EXPECT_FALSE(o.timed_out) << what;
    EXPECT_LT(o.seconds, kQuickWait) << what;
    EXPECT_EQ(o.screen, "") << what;
    EXPECT_EQ(slurp(path("list")), "NEXT,\r\n") << what;
  }

  void expect_bounded(const Outcome& o, const std::string& message, const std::string& what) {
    EXPECT_FALSE(o.timed_out) << what;
    EXPECT_EQ(o.status, 0) << what;
    EXPECT_EQ(o.screen, report(message)) << what;
    // The bound, then the pause of two seconds, and some room for a busy
    // machine.
    EXPECT_LT(o.seconds, 3 * kQuickWait + 4) << what;
  }
};

TEST_F(BoundedWaits, ADeviceAsTheLogIsRefused) {
  std::vector<std::string> devices = {"/dev/zero", "/dev/urandom"};
  // A disk, where the test may read one.
  for (const char* disk : {"/dev/loop0", "/dev/ram0"}) {
    struct stat info {};
    if (::stat(disk, &info) == 0 && S_ISBLK(info.st_mode) && ::access(disk, R_OK) == 0) {
      devices.emplace_back(disk);
      break;
    }
  }
  for (const std::string& device : devices) {
    spew(path("list"), "yesterday's list\r\n");
    const Outcome o = run_quick({device, path("list").string()});
    expect_bounded(o, "Can`t open intput file!", device);
    EXPECT_EQ(slurp(path("list")), "") << device;
    expect_next_run_free(device);
  }
}

// A socket opens as a FIFO without its other end does (ENXIO), but no
// reader or writer will come: refused at once, not after the wait.
TEST_F(BoundedWaits, ASocketIsRefusedWithoutWaiting) {
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path("sock").string();
  ASSERT_LT(name.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  spew(path("log"), day_log(3).bytes);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"as the list", {path("log").string(), name}, "Can`t open output file!"},
      {"as the log", {name, path("list").string()}, "Can`t open intput file!"},
  };
  for (const Case& c : cases) {
    // The program of the full wait, whose wait would show.
    RunOptions options;
    options.timeout_seconds = 60;
    const Outcome o = run_on_day(c.args, options);
    EXPECT_FALSE(o.timed_out) << c.what;
    EXPECT_EQ(o.screen, report(c.message)) << c.what;
    // The pause of two seconds, and room for a busy machine.
    EXPECT_LT(o.seconds, 10) << c.what;
  }
  ::close(server);
}

TEST_F(BoundedWaits, AFifoAsTheLogWhoseWriterNeverComes) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  spew(path("list"), "yesterday's list\r\n");
  const Outcome o = run_quick({path("fifo").string(), path("list").string()});
  expect_bounded(o, "Can`t open intput file!", "no writer");
  EXPECT_GE(o.seconds, kQuickWait) << "gave up before the bound";
  EXPECT_EQ(slurp(path("list")), "");
  expect_next_run_free("after a FIFO without a writer");
}

TEST_F(BoundedWaits, AFifoAsTheLogWhoseWriterStalls) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // Held open for reading and writing by the test, so that its open waits
  // for nothing: a writer that gives a whole entry and the start of the
  // next, then nothing more, and never goes.
  const int fd = ::open(path("fifo").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string given = entry("GIVEN") + " U,F," + kStamp + ",14:03,HALF";
  ASSERT_EQ(::write(fd, given.data(), given.size()), static_cast<ssize_t>(given.size()));
  const Outcome o = run_quick({path("fifo").string(), path("list").string()});
  ::close(fd);
  expect_bounded(o, "Can`t read input file!", "a stalled writer");
  EXPECT_EQ(slurp(path("list")), "GIVEN,\r\n");
  expect_next_run_free("after a stalled FIFO");
}

// A writer that is there but gives nothing: a read that gave nothing, not a
// log that could not be opened.
TEST_F(BoundedWaits, AFifoAsTheLogWhoseWriterGivesNothing) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  spew(path("list"), "yesterday's list\r\n");
  // Held open for writing by the test for the whole run.
  const int fd = ::open(path("fifo").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const Outcome o = run_quick({path("fifo").string(), path("list").string()});
  ::close(fd);
  expect_bounded(o, "Can`t read input file!", "a silent writer");
  EXPECT_GE(o.seconds, kQuickWait) << "gave up before the bound";
  EXPECT_EQ(slurp(path("list")), "");
  expect_next_run_free("after a silent FIFO");
}

TEST_F(BoundedWaits, AFifoAsTheListWhoseReaderNeverComes) {
  spew(path("log"), day_log(3).bytes);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  const Outcome o = run_quick({path("log").string(), path("fifo").string()});
  expect_bounded(o, "Can`t open output file!", "no reader");
  EXPECT_GE(o.seconds, kQuickWait) << "gave up before the bound";
  expect_next_run_free("after a FIFO list without a reader");
}

TEST_F(BoundedWaits, AFifoAsTheListWhoseReaderStalls) {
  // Much more list than a pipe holds.
  spew(path("log"), day_log(20000).bytes);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // A reader that reads nothing.
  const int fd = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const Outcome o = run_quick({path("log").string(), path("fifo").string()});
  ::close(fd);
  expect_bounded(o, "Can`t write output file!", "a stalled reader");
  expect_next_run_free("after a stalled FIFO list");
}

// libfaketime at a slowed rate stands in for the C library's sleeps and
// poll timeouts too, and stretches them a hundredfold: the pause would last
// some 200 s, the wait for a pipe some 150 s. The program's waits and pause
// go by the kernel's clock; the day is still the faked clock's.
TEST_F(BoundedWaits, ASlowedFakeClockStretchesNoWait) {
  if (!have_faketime()) {
    GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
  }
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(path("list.fifo").c_str(), 0600), 0);
  // Much more list than a pipe holds.
  spew(path("big.log"), day_log(20000).bytes);
  spew(path("day.log"), entry("TODAY") + entry("YESTERDAY", "01-04-2027"));
  struct Case {
    const char* what;
    std::string log;
    std::string list;
    std::string screen;
    double at_least;  // seconds
  };
  const std::vector<Case> cases = {
      {"the pause", path("missing").string(), path("list").string(),
       report("Can`t open intput file!"), 1.95},
      {"a FIFO log's writer", path("fifo").string(), path("list").string(),
       report("Can`t open intput file!"), kQuickWait + 1.95},
      {"a full FIFO list", path("big.log").string(), path("list.fifo").string(),
       report("Can`t write output file!"), kQuickWait + 1.95},
      {"the faked day", path("day.log").string(), path("list").string(), "", 0},
  };
  for (const Case& c : cases) {
    // A reader of the FIFO list that reads nothing.
    const int reader = ::open(path("list.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    RunOptions options;
    options.environment = {std::string("LD_PRELOAD=") + kFaketimeLibrary,
                           "FAKETIME=@" + kDay + " 12:00:00 x0.01"};
    options.timeout_seconds = 20 * kQuickWait;
    const Outcome o = run_program(kQuickBinary, {c.log, c.list}, options);
    ::close(reader);
    EXPECT_FALSE(o.timed_out) << c.what;
    EXPECT_EQ(o.screen, c.screen) << c.what;
    EXPECT_GE(o.seconds, c.at_least) << c.what;
    // The bound and the pause, and some room for a busy machine.
    EXPECT_LT(o.seconds, c.at_least + 4) << c.what;
  }
  EXPECT_EQ(slurp(path("list")), "TODAY,\r\n");
}

}  // namespace
}  // namespace freshlist::testing
