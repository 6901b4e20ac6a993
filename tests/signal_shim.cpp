// Preloaded into the program by a test (LD_PRELOAD), to send the program a
// signal in the middle of one of its writes to a file, which no test could
// hit from outside on a busy machine:
//
//   FRESHLIST_SIGNAL        the signal's number
//   FRESHLIST_SIGNAL_WRITE  which write to a regular file, counted from 1
//   FRESHLIST_SIGNAL_AFTER  how many of that write's bytes go first
//   FRESHLIST_SIGNAL_PAUSE  how many milliseconds it waits after the signal
//                           (none when unset)
//   FRESHLIST_SIGNAL_FILE   the file whose writes are counted (when unset,
//                           every regular file's: Wine writes files of its
//                           own too)
//
// That write puts its first bytes, signals the process, then puts the rest
// when the process is still there. A signal held while the program writes
// comes after the write; one that is not ends the process with a part of
// the write on disk, as a signal under a write to a slow disk would. The
// pause is for Wine, whose handler of Ctrl-C (SIGINT) ends the process
// from another thread, after the signal.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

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
  struct stat counted {};
  const char* const counted_path = std::getenv("FRESHLIST_SIGNAL_FILE");
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) ||
      (counted_path != nullptr &&
       (::stat(counted_path, &counted) != 0 || counted.st_ino != file.st_ino ||
        counted.st_dev != file.st_dev)) ||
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
  // The whole pause, however often a signal handler cuts the sleep short.
  const long pause_ms = setting("FRESHLIST_SIGNAL_PAUSE");
  timespec pause{pause_ms / 1000, pause_ms % 1000 * 1000000L};
  while (pause_ms > 0 && ::nanosleep(&pause, &pause) != 0) {
  }
  const ssize_t rest = real(fd, static_cast<const char*>(bytes) + first, count - first);
  return rest < 0 ? put : put + rest;
}
