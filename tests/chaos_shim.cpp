// Preloaded into the program by tests/thread_stress_test.cpp (LD_PRELOAD),
// to shake its reads of the log (read, and preadv, by which it reads a file)
// and writes of the list, in whatever thread they are made:
//
//   FRESHLIST_CHAOS_SEED         seeds the sizes and naps below
//   FRESHLIST_CHAOS_READ_FAIL    which read of a file fails (EIO), from 1,
//                                and every one after it
//   FRESHLIST_CHAOS_WRITE_FAIL   which write to a file puts half its bytes,
//                                the last to go: every one after it fails
//                                (ENOSPC)
//   FRESHLIST_CHAOS_SIGNAL       a signal's number, sent to the process...
//   FRESHLIST_CHAOS_SIGNAL_AT    ...in the middle of this read or write, from 1
//   FRESHLIST_CHAOS_MARK         a file made once a read or write comes from
//                                a thread other than the main one
//   FRESHLIST_CHAOS_PROCESSORS   how many processors the run is told it may
//                                use (sched_getaffinity), where it may use
//                                more than one: the threads it takes follow
//
// Each read and write of a regular file is cut to a size drawn at random,
// at times after a nap of some microseconds; the pause after a failure's
// message is skipped, so that a run that failed ends at once.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>

namespace {

using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);

long setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? 0 : std::strtol(value, nullptr, 10);
}

std::atomic<long> calls{0};
std::atomic<long> reads{0};
std::atomic<long> writes{0};
std::atomic<bool> marked{false};

// A draw for each call, from the seed and the call's number: the same in
// whichever thread the call comes.
std::uint64_t draw(long call) {
  std::uint64_t x =
      static_cast<std::uint64_t>(setting("FRESHLIST_CHAOS_SEED")) * 0x9e3779b97f4a7c15ULL +
      static_cast<std::uint64_t>(call) * 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 31;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 29);
}

// A regular file of the run's own: not standard error, where the screen's
// texts go in the tests.
bool is_file(int fd) {
  if (fd <= STDERR_FILENO) {
    return false;
  }
  struct stat file {};
  return ::fstat(fd, &file) == 0 && S_ISREG(file.st_mode);
}

// Common to reads and writes: the call's number, its size, a nap, the mark.
long shake(std::size_t& count) {
  const long call = ++calls;
  const std::uint64_t random = draw(call);
  if (count > 1 && random % 4 != 0) {
    count = 1 + static_cast<std::size_t>((random >> 8) % count);
  }
  if ((random >> 40) % 8 == 0) {
    const timespec nap{0, static_cast<long>((random >> 48) % 200) * 1000};
    static const auto real_nanosleep =
        reinterpret_cast<int (*)(const timespec*, timespec*)>(dlsym(RTLD_NEXT, "nanosleep"));
    real_nanosleep(&nap, nullptr);
  }
  if (static_cast<pid_t>(::syscall(SYS_gettid)) != ::getpid() && !marked.exchange(true)) {
    const char* mark = std::getenv("FRESHLIST_CHAOS_MARK");
    if (mark != nullptr) {
      ::close(::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
  }
  return call;
}

void signal_at(long call) {
  if (call == setting("FRESHLIST_CHAOS_SIGNAL_AT")) {
    ::kill(::getpid(), static_cast<int>(setting("FRESHLIST_CHAOS_SIGNAL")));
  }
}

}  // namespace

extern "C" ssize_t read(int fd, void* bytes, size_t count) {
  static const auto real = reinterpret_cast<ReadFn>(dlsym(RTLD_NEXT, "read"));
  if (count == 0 || !is_file(fd)) {
    return real(fd, bytes, count);
  }
  const long call = shake(count);
  const long fail = setting("FRESHLIST_CHAOS_READ_FAIL");
  if (++reads >= fail && fail > 0) {
    errno = EIO;
    return -1;
  }
  const ssize_t got = real(fd, bytes, count);
  signal_at(call);
  return got;
}

namespace {

#if defined(__USE_FILE_OFFSET64) && !defined(__OFF_T_MATCHES_OFF64_T)
constexpr const char* kPreadv = "preadv64";
#else
constexpr const char* kPreadv = "preadv";
#endif

// A file's read at its place: the log's. The first part,
// the bytes read again before the read's place, is left whole, and the
// last, the read's own, is cut as a read is.
ssize_t read_at_place(int fd, const iovec* parts, int count, off_t at) {
  using Fn = ssize_t (*)(int, const iovec*, int, off_t);
  // The symbol that this file's preadv is defined as, looked up by that name.
  static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, kPreadv));
  if (count <= 0 || count > 2 || parts[count - 1].iov_len == 0 || !is_file(fd)) {
    return real(fd, parts, count, at);
  }
  iovec cut[2] = {parts[0], parts[count - 1]};
  const long call = shake(cut[count - 1].iov_len);
  const long fail = setting("FRESHLIST_CHAOS_READ_FAIL");
  if (++reads >= fail && fail > 0) {
    errno = EIO;
    return -1;
  }
  // Now and then a read that stops within the bytes read again, as a
  // network's file system may give fewer bytes than were asked: the log is
  // no shorter for it.
  if (count == 2 && cut[0].iov_len > 1 && draw(call) % 16 == 1) {
    cut[0].iov_len = 1 + static_cast<std::size_t>((draw(call) >> 8) % (cut[0].iov_len - 1));
    count = 1;
  }
  const ssize_t got = real(fd, cut, count, at);
  signal_at(call);
  return got;
}

}  // namespace

// Under the name that the program's headers give it, as the shim's give the
// same (64-bit offsets: preadv64).
extern "C" ssize_t preadv(int fd, const iovec* parts, int count, off_t at) {
  return read_at_place(fd, parts, count, at);
}

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  static const auto real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  if (count == 0 || !is_file(fd)) {
    return real(fd, bytes, count);
  }
  const long call = shake(count);
  const long fail = setting("FRESHLIST_CHAOS_WRITE_FAIL");
  const long write = ++writes;
  if (write > fail && fail > 0) {
    errno = ENOSPC;
    return -1;
  }
  const bool fails = write == fail;
  // A part first, then the signal, then the rest or the failure: as a disk
  // that fills up, or a signal that comes while the bytes go out.
  const std::size_t first =
      fails || call == setting("FRESHLIST_CHAOS_SIGNAL_AT") ? count / 2 : count;
  const ssize_t put = first == 0 ? 0 : real(fd, bytes, first);
  signal_at(call);
  if (fails) {
    if (put > 0) {
      return put;
    }
    errno = ENOSPC;
    return -1;
  }
  if (put != static_cast<ssize_t>(first) || first == count) {
    return put;
  }
  const ssize_t rest = real(fd, static_cast<const char*>(bytes) + first, count - first);
  return rest < 0 ? put : put + rest;
}

extern "C" int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* set) {
  static const auto real =
      reinterpret_cast<int (*)(pid_t, size_t, cpu_set_t*)>(dlsym(RTLD_NEXT, "sched_getaffinity"));
  const int got = real(pid, size, set);
  const long told = setting("FRESHLIST_CHAOS_PROCESSORS");
  if (got != 0 || told <= 0 || CPU_COUNT_S(size, set) < 2) {
    return got;
  }
  CPU_ZERO_S(size, set);
  for (long cpu = 0; cpu < told; ++cpu) {
    CPU_SET_S(static_cast<std::size_t>(cpu), size, set);
  }
  return 0;
}

// The pause after a failure's message, skipped: on Linux the program asks
// the kernel for it by its system call (run/posix/clock_posix.cpp), and
// elsewhere by nanosleep. Every other system call goes on as asked; each
// takes at most six arguments of a word each.
extern "C" long syscall(long number, ...) {
  if (number == SYS_clock_nanosleep) {
    return 0;
  }
  va_list words;
  va_start(words, number);
  long args[6];
  for (long& arg : args) {
    arg = va_arg(words, long);
  }
  va_end(words);
  using SyscallFn = long (*)(long, ...);
  static const auto real = reinterpret_cast<SyscallFn>(dlsym(RTLD_NEXT, "syscall"));
  return real(number, args[0], args[1], args[2], args[3], args[4], args[5]);
}

extern "C" int nanosleep(const timespec* /*wanted*/, timespec* left) {
  if (left != nullptr) {
    *left = timespec{0, 0};
  }
  return 0;
}
