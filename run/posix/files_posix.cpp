#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/time_types.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>

#include "run/files.h"
#include "run/list_sequence.h"
#include "run/threaded_io.h"

namespace freshlist {

namespace {

int fd_of(std::intptr_t handle) {
  return static_cast<int>(handle);
}

bool close_fd(std::intptr_t& handle) {
  if (handle < 0) {
    return true;
  }
  const int fd = fd_of(handle);
  handle = -1;
  // After EINTR the descriptor is gone on Linux; retrying could close another.
  return ::close(fd) == 0 || errno == EINTR;
}

// Waits up to `ms` for what `file` asks, as poll does: its count of ready
// files, 0 when the time ran out, -1 with errno. On Linux the wait is asked
// of the kernel itself, not through the C library: libfaketime stands in
// for poll too and at a slowed rate (x0.01) makes its timeout a hundredfold.
int poll_for(pollfd& file, unsigned ms) {
#if defined(__linux__) && defined(SYS_ppoll)
  __kernel_old_timespec wait{static_cast<long>(ms / 1000U),
                             static_cast<long>(ms % 1000U) * 1000000L};
  return static_cast<int>(::syscall(SYS_ppoll, &file, 1, &wait, nullptr, 0));
#else
  return ::poll(&file, 1, static_cast<int>(ms));
#endif
}

// Waits for `events` on `fd`, a pipe or the like opened without blocking,
// for up to kListLockWaitMs: a pipe whose other end neither moves nor goes
// must not keep the run, and the list it holds, for ever. True when the file
// is ready, or has something to tell (its other end has gone); false when
// the wait ran out.
bool wait_for_pipe(int fd, short events) {
  // The run's own clock, which a preloaded faked date does not stop.
  const std::uint32_t start = clock_ms();
  for (;;) {
    const std::uint32_t waited = clock_ms() - start;
    if (waited >= kListLockWaitMs) {
      return false;
    }
    pollfd file{fd, events, 0};
    const int ready = poll_for(file, kListLockWaitMs - waited);
    if (ready > 0) {
      return true;
    }
    if (ready == 0 || errno != EINTR) {
      return false;
    }
  }
}

enum class Writer { none, silent, giving };

// Who writes the FIFO `fd`, opened for reading without blocking, after a
// wait for its first bytes ran out: tee, which copies without taking, tells a
// writer that is there and gives nothing (EAGAIN) from none at all (0),
// and sees bytes that came just now. Elsewhere a writer is not told.
Writer writer_of(int fd) {
#if defined(__linux__)
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    return Writer::none;
  }
  ssize_t copied = 0;
  while ((copied = ::tee(fd, ends[1], 1, SPLICE_F_NONBLOCK)) < 0 && errno == EINTR) {
  }
  const int error = errno;
  ::close(ends[0]);
  ::close(ends[1]);
  if (copied > 0) {
    return Writer::giving;
  }
  return copied < 0 && error == EAGAIN ? Writer::silent : Writer::none;
#else
  static_cast<void>(fd);
  return Writer::none;
#endif
}

// A read of the file `fd` into `into` at its place `at`: the bytes that the
// reads before gave just before it are read again first, in the same call,
// and a log that holds others there now ends (run/log_tail.h): a read that
// gave nothing. `got` tells how many bytes it gave; false when it failed.
bool read_file(int fd, std::uint64_t at, std::span<char> into, LogTail& tail, std::size_t& got) {
  // A read that stops short of this read's place is a log cut shorter than
  // that, or a file system that gave fewer bytes than were asked, as a
  // network's may: the size tells which, and the second is read again, a few
  // times at most, then told as a failed read.
  constexpr unsigned kShortReadTries = 8;
  char again[LogTail::kSize];
  iovec parts[2] = {{again, tail.size()}, {into.data(), into.size()}};
  ssize_t read = 0;
  for (unsigned tries = 0;; ++tries) {
    while ((read = ::preadv(fd, parts, 2, static_cast<off_t>(at - tail.size()))) < 0 &&
           errno == EINTR) {
    }
    if (read < 0) {
      return false;
    }
    struct stat info {};
    if (static_cast<std::size_t>(read) >= tail.size() ||
        (::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) < at)) {
      break;
    }
    if (tries == kShortReadTries) {
      return false;
    }
  }
  const auto both = static_cast<std::size_t>(read);
  const std::size_t read_again = std::min(both, tail.size());
  got = 0;
  if (!tail.same({again, read_again})) {
    return true;
  }
  got = both - read_again;
  tail.keep(into.first(got));
  return true;
}

// True when `path` names a FIFO now.
bool is_fifo(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISFIFO(info.st_mode);
}

// True when `path` names a regular file now.
bool is_file(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// An open that may have to wait: for a FIFO's reader (ENXIO, when opened for
// writing without blocking), or for another program's lease on the file to
// be broken (EWOULDBLOCK). Tried again with naps for up to kListLockWaitMs.
// A socket, or a device that is not there, gives ENXIO too, and fails at once.
int open_waiting_for_reader_or_lease(const char* path, int flags) {
  int fd = -1;
  take_waiting(
      [&] {
        while ((fd = ::open(path, flags)) < 0 && errno == EINTR) {
        }
        if (fd >= 0 || errno == EWOULDBLOCK) {
          return fd >= 0;
        }
        const int error = errno;
        const bool waits = error == ENXIO && is_fifo(path);
        errno = error;
        return !waits;
      },
      pause_ms);
  return fd;
}

// Ends the file `fd` after its first `size` bytes.
bool cut_file(int fd, std::uint64_t size) {
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True for a file whose size of 0 says nothing about what it holds, as in
// /proc and /sys; an ordinary file of 0 bytes is empty.
bool shows_no_size(int fd) {
#if defined(__linux__)
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) {
    return false;
  }
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0UL:      // proc
    case 0x62656572UL:  // sysfs
    case 0x64626720UL:  // debugfs
    case 0x74726163UL:  // tracefs
    case 0x73636673UL:  // securityfs
    case 0x62656570UL:  // configfs
    case 0x27e0ebUL:    // cgroup
    case 0x63677270UL:  // cgroup2
    case 0xcafe4a11UL:  // bpf
    case 0xde5e81e4UL:  // efivarfs
      return true;
    default:
      return false;
  }
#else
  static_cast<void>(fd);
  return false;
#endif
}

// Linux ends a write to a file at a page boundary when a signal arrives that
// ends the process, so a run stopped by one would leave a line cut short.
// Those signals are held off while the list is written, and their default
// action comes between writes, after a whole line. Held: everything that can
// be, but the program's own faults, which cannot wait. SIGKILL cannot be
// held off. After a write that failed part way they stay held until the list
// has been cut back to its last whole line.
class HeldSignals {
 public:
  void hold() {
    if (held_) {
      return;
    }
    sigset_t all;
    ending_signals(all);
    held_ = ::sigprocmask(SIG_BLOCK, &all, &before_) == 0;
  }
  void release() {
    if (held_) {
      held_ = false;
      static_cast<void>(::sigprocmask(SIG_SETMASK, &before_, nullptr));
    }
  }
  [[nodiscard]] bool held() const { return held_; }
  // The mask before the hold.
  [[nodiscard]] const sigset_t& before() const { return before_; }

 private:
  bool held_ = false;
  sigset_t before_{};
};

// One list a run, so one hold.
HeldSignals held_signals;

// The rest of the log read ahead and the list written behind the scan, in
// threads of their own, where they pay (threads_that_pay).
RunThreads threads;

// The list's writes, in one thread or in the writer's; with the signals
// held, where the list is a file.
ByteSink::Result write_list(int fd, std::span<const char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A pipe that is full (its open did not block) is waited for, up to the
    // bound: a reader that stops reading fails the write as one that goes.
    if (put < 0 && (errno == EINTR || (errno == EAGAIN && wait_for_pipe(fd, POLLOUT)))) {
      continue;
    }
    if (put <= 0) {
      return {done, true};
    }
    done += static_cast<std::size_t>(put);
  }
  return {done, false};
}

int list_fd = -1;

// The system's writing of a list to the disk, which ext4 does at the close of
// a file that was emptied and written anew, asked for as the list's pages
// are written, by the writer's thread beside the scan: the close then finds
// the list's last page or so still to write rather than all of it, which on
// a list of a few hundred MiB costs the run's last tens of milliseconds in
// one thread. Only the asking is earlier: the writes, the close and its flush
// are as they were, and what the file holds is the same at every moment.
// Pages are asked for once whole, so that none is written out and then
// written into again.
class WritingBack {
 public:
  void start() {
    written_ = asked_ = 0;
    const long page = ::sysconf(_SC_PAGESIZE);
    page_ = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
  }
  void wrote(int fd, std::size_t bytes) {
    written_ += bytes;
    const std::uint64_t whole = written_ / page_ * page_;
    if (whole <= asked_) {
      return;
    }
#if defined(__linux__)
    // A hint: a file system that cannot start it writes the list at its
    // close, as it would have.
    static_cast<void>(::sync_file_range(fd, static_cast<off_t>(asked_),
                                        static_cast<off_t>(whole - asked_), SYNC_FILE_RANGE_WRITE));
#else
    static_cast<void>(fd);
#endif
    asked_ = whole;
  }

 private:
  std::uint64_t page_ = 4096;
  std::uint64_t written_ = 0;
  std::uint64_t asked_ = 0;
};
WritingBack writing_back;

ByteSink::Result write_behind_scan(void* /*file*/, std::span<const char> bytes) {
  const ByteSink::Result put = write_list(list_fd, bytes);
  if (!put.failed) {
    writing_back.wrote(list_fd, put.written);
  }
  return put;
}

// The list's steps on POSIX (see run/list_sequence.h).
struct PosixList {
  using Handle = int;
  using Identity = struct stat;
  static constexpr bool kComparesOpenFiles = true;

  static bool identify(const char* path, Identity& identity) {
    return ::stat(path, &identity) == 0;
  }

  // Opens `path` for writing without emptying it, creating it when missing;
  // a file for reading too, for its first line (read_head). Not a FIFO, which
  // would have its reader at once so, the run itself, nor a device, which
  // may let the run write alone: neither has a first line to read.
  static ListOpen open(const char* path, Handle& fd, bool& created) {
    constexpr int kFlags = O_NOCTTY | O_CLOEXEC;
    for (;;) {
      fd = ::open(path, O_RDWR | kFlags | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) {
        created = true;
        return ListOpen::opened;
      }
      if (errno != EINTR) {
        break;
      }
    }
    if (errno != EEXIST) {
      return ListOpen::failed;
    }
    created = false;
    // A FIFO without a reader is waited for, up to the bound: opened without
    // blocking, it fails at once until there is one. The list's writes then
    // wait for the reader the same way (ListFile::write).
    fd = open_waiting_for_reader_or_lease(
        path, (is_file(path) ? O_RDWR : O_WRONLY) | kFlags | O_NONBLOCK);
    if (fd >= 0 || errno != ENOENT) {
      return fd >= 0 ? ListOpen::opened : ListOpen::failed;
    }
    // A symbolic link to nothing: O_EXCL does not follow it, O_CREAT does.
    while ((fd = ::open(path, O_RDWR | kFlags | O_CREAT, 0666)) < 0 && errno == EINTR) {
    }
    if (fd >= 0) {
      return ListOpen::opened;
    }
    // Gone again in between, or a link into a folder that does not exist,
    // which looks the same from here.
    return errno == ENOENT ? ListOpen::vanished : ListOpen::failed;
  }

  static bool identify(Handle fd, Identity& identity) { return ::fstat(fd, &identity) == 0; }

  static bool same(const Identity& a, const Identity& b) { return same_file(a, b); }

  static bool writable(Handle /*fd*/) { return true; }

  static bool is_regular_file(Handle fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  }

  // A lock goes with the process that held it, however it ended.
  static ListLock try_lock(Handle fd) {
    int locked = 0;
    do {
      locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
      return ListLock::taken;
    }
    return errno == EWOULDBLOCK ? ListLock::held : ListLock::no_lock;
  }

  static void nap(unsigned ms) { pause_ms(ms); }

  static auto clock() { return MillisecondClock{clock_ms}; }

  static bool is_empty(Handle fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_size == 0;
  }

  // By its offset: the list's own stays at its start, where the writes begin.
  static bool read_head(Handle fd, std::span<char> into, std::size_t& got) {
    ssize_t read = 0;
    while ((read = ::pread(fd, into.data(), into.size(), 0)) < 0 && errno == EINTR) {
    }
    got = read > 0 ? static_cast<std::size_t>(read) : 0;
    return read >= 0;
  }

  static bool empty(Handle fd) { return is_empty(fd) || cut_file(fd, 0); }

  // After a write that failed part way, the signals stay held until the
  // list is cut back.
  static bool cut(Handle fd, std::uint64_t size) {
    const bool cut = cut_file(fd, size);
    held_signals.release();
    return cut;
  }

  static void close(Handle fd) { ::close(fd); }

  // For the files' methods written once (run/file_methods.h).
  static Handle handle_of(std::intptr_t slot) { return fd_of(slot); }
  static std::intptr_t slot_of(Handle fd) { return fd; }
  // And the signals are held no more.
  static bool close_slot(std::intptr_t& slot) {
    const bool closed = close_fd(slot);
    held_signals.release();
    return closed;
  }

  static const char* ready_for_list(const char* path) {
    // A write that passes a file size limit (ulimit -f), or that goes to a
    // pipe whose reader has gone, would end the process by a signal; it is
    // to fail like a full disk instead, so that the run still ends with
    // status 0 and says so on the screen.
    static_cast<void>(::signal(SIGXFSZ, SIG_IGN));
    static_cast<void>(::signal(SIGPIPE, SIG_IGN));
    threads.list_ready();
    return path;
  }
  // The writer's last write is over before the list is cut back or closed.
  static void complete_writes() { static_cast<void>(threads.writer.finish()); }
  static ByteSink::Result finish_writes() {
    if (!threads.writer.running()) {
      return {};
    }
    const ByteSink::Result done = threads.writer.finish();
    // After a failed write, held until the list is cut back, as in one
    // thread.
    if (!done.failed) {
      held_signals.release();
    }
    return done;
  }
};

// A FIFO as the log whose writer came but gave nothing within the wait: its
// first read fails, as a read that gave nothing. One log a run.
bool silent_log = false;

// The log's steps on POSIX (see run/file_methods.h).
struct PosixLog {
  // The scan's reads, once the reader reads ahead; the reader's own reads
  // are the log's reads below, as in one thread.
  static bool served_ahead(LogFile* log, std::span<char> into, ByteSource::Result& got) {
    static_cast<void>(threads.start_reader(log));
    return threads.served(log, into, got);
  }

  // The reader has given the end; its reads are over.
  static void stop_reading_ahead() { threads.reader.stop(); }

  static bool read_some(std::intptr_t handle, std::span<char> into, LogTail* tail, std::uint64_t at,
                        std::size_t& got) {
    if (silent_log) {
      return false;
    }
    const int fd = fd_of(handle);
    if (tail != nullptr) {
      return read_file(fd, at, into, *tail, got);
    }
    for (;;) {
      const ssize_t read = ::read(fd, into.data(), into.size());
      if (read >= 0) {
        got = static_cast<std::size_t>(read);
        return true;
      }
      // Only a pipe (or the like) says so: its writer is there but has given
      // nothing yet. One that stalls past the bound is a failed read.
      if (errno == EAGAIN && wait_for_pipe(fd, POLLIN)) {
        continue;
      }
      if (errno != EINTR) {
        return false;
      }
    }
  }

  static bool size_now(std::intptr_t handle, std::uint64_t& size) {
    struct stat info {};
    if (::fstat(fd_of(handle), &info) != 0) {
      return false;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
  }
};

}  // namespace

bool names_one_file(const char* /*path*/) {
  // Every byte but '/' and NUL is a name's own: the shell, not the system,
  // expands patterns.
  return true;
}

bool LogFile::open(const char* path) {
  // Without blocking: a FIFO would otherwise wait in its open for a writer
  // that may never come, with the list already emptied and held.
  const int fd =
      open_waiting_for_reader_or_lease(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  struct stat info {};
  // A device is no log, as on DOS and Windows: a terminal would have the run
  // wait for the keyboard, /dev/zero or a disk would be read for ever.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || S_ISCHR(info.st_mode) ||
      S_ISBLK(info.st_mode)) {
    ::close(fd);
    return false;
  }
  // A FIFO reads as ended until its writer has come: its first bytes, or
  // its writer's going, are waited for, up to the bound. When the wait runs
  // out, a FIFO that no writer opened cannot be opened; one whose writer is
  // there but gave nothing is a read that gave nothing.
  if (S_ISFIFO(info.st_mode) && !wait_for_pipe(fd, POLLIN)) {
    const Writer writer = writer_of(fd);
    if (writer == Writer::none) {
      ::close(fd);
      return false;
    }
    silent_log = writer == Writer::silent;
  }
  // Files of /proc and the like show a size of 0 whatever they hold; they
  // and pipes are read to their end.
  if (S_ISREG(info.st_mode) && (info.st_size > 0 || !shows_no_size(fd))) {
    unread_ = size_ = static_cast<std::uint64_t>(info.st_size);
  }
  handle_ = fd;
  threads.log_opened(&unread_, size_);
  return true;
}

bool LogFile::close() {
  threads.log_closed();
  return close_fd(handle_);
}

ByteSink::Result ListFile::write(std::span<const char> bytes) {
  // Only a file is written with the signals held: a pipe or a terminal may
  // wait for its reader for ever, and the run must still end when asked to.
  if (regular_file_) {
    held_signals.hold();
  }
  // A list that is a file is written behind the scan from its first write
  // on, and the rest of a log of a known size read ahead of it, where that
  // pays; the ending signals stay held in this thread from here until the
  // writer is done.
  const unsigned wanted = threads.to_start(regular_file_ && held_signals.held(), bytes);
  if (wanted > 0) {
    list_fd = fd_of(handle_);
    // The writer's first write is the list's first.
    writing_back.start();
    threads.writer_started(threads.writer.start(write_behind_scan, nullptr, held_signals.before()),
                           wanted);
  }
  if (threads.writer.running()) {
    return threads.writer.write(bytes);
  }
  const ByteSink::Result put = write_list(fd_of(handle_), bytes);
  if (!put.failed) {
    held_signals.release();
  }
  return put;
}

// The files' methods written once, over these steps.
using ListSystem = PosixList;
using LogSystem = PosixLog;

}  // namespace freshlist

#include "run/file_methods.h"
