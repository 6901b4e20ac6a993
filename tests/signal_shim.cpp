// Preloaded into the program by a test (LD_PRELOAD), to send the program a
// signal in the middle of one of its writes to a file, which no test could
// hit from outside on a busy machine:
//
//   FRESHLIST_SIGNAL        the signal's number
//   FRESHLIST_SIGNAL_WRITE  which write to a regular file, counted from 1
//   FRESHLIST_SIGNAL_AFTER  how many of that write's bytes go first
//
// That write puts its first bytes, signals the process, then puts the rest
// when the process is still there. A signal held while the program writes
// comes after the write; one that is not ends the process with a part of
// the write on disk, as a signal under a write to a slow disk would.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);

long setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? 0 : std::strtol(value, nullptr, 10);
}

long files_written = 0;

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  static const auto real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) ||
      ++files_written != setting("FRESHLIST_SIGNAL_WRITE")) {
    return real(fd, bytes, count);
  }
  const auto first = static_cast<size_t>(setting("FRESHLIST_SIGNAL_AFTER"));
  if (first == 0 || first >= count) {
    return real(fd, bytes, count);
  }
  const ssize_t put = real(fd, bytes, first);
  if (put != static_cast<ssize_t>(first)) {
    return put;
  }
  ::kill(::getpid(), static_cast<int>(setting("FRESHLIST_SIGNAL")));
  const ssize_t rest = real(fd, static_cast<const char*>(bytes) + first, count - first);
  return rest < 0 ? put : put + rest;
}
