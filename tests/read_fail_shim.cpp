// Preloaded into a program under Wine by a test (LD_PRELOAD), to fail one
// read of one file, which nothing outside the process can make fail:
//
//   FRESHLIST_READ_FAIL_FILE  the file whose reads are counted
//   FRESHLIST_READ_FAIL_AT    which of its reads fails (EIO), from 1; the
//                             reads after it go as they would
//
// Wine reads a file by read or pread from its own threads, and reads files
// of its own too: only the named file's reads count, in whichever call.
// Both names of each call are taken here, whichever Wine was built to use.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

long setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? 0 : std::strtol(value, nullptr, 10);
}

std::atomic<long> reads{0};

// Whether this read of `fd` is the one to fail.
bool fails(int fd) {
  const char* const path = std::getenv("FRESHLIST_READ_FAIL_FILE");
  struct stat file {};
  struct stat counted {};
  if (path == nullptr || ::fstat(fd, &file) != 0 || ::stat(path, &counted) != 0 ||
      file.st_ino != counted.st_ino || file.st_dev != counted.st_dev) {
    return false;
  }
  if (reads.fetch_add(1) + 1 != setting("FRESHLIST_READ_FAIL_AT")) {
    return false;
  }
  errno = EIO;
  return true;
}

template <typename Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t read(int fd, void* into, size_t count) {
  static const auto next = real<ssize_t (*)(int, void*, size_t)>("read");
  return fails(fd) ? -1 : next(fd, into, count);
}

extern "C" ssize_t pread(int fd, void* into, size_t count, off_t at) {
  static const auto next = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return fails(fd) ? -1 : next(fd, into, count, at);
}

extern "C" ssize_t pread64(int fd, void* into, size_t count, off64_t at) {
  static const auto next = real<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  return fails(fd) ? -1 : next(fd, into, count, at);
}

extern "C" ssize_t readv(int fd, const iovec* into, int count) {
  static const auto next = real<ssize_t (*)(int, const iovec*, int)>("readv");
  return fails(fd) ? -1 : next(fd, into, count);
}

extern "C" ssize_t preadv(int fd, const iovec* into, int count, off_t at) {
  static const auto next = real<ssize_t (*)(int, const iovec*, int, off_t)>("preadv");
  return fails(fd) ? -1 : next(fd, into, count, at);
}
