// Preloaded into the program by a few tests (LD_PRELOAD), to play the other
// process that writes a file at one exact moment of a run, which no test
// could hit from outside:
//
//   FRESHLIST_SHIM_PATH  the file to write to
//   FRESHLIST_SHIM_TEXT  the bytes to append to it, once
//   FRESHLIST_SHIM_ON    "open": just before the program first opens that
//                        path for reading only;
//                        "create": just before it first opens that path
//                        for writing, which creates the file when it is
//                        missing;
//                        "lock": just after it first takes a lock on that
//                        file;
//                        "fstat": just after it first asks for that
//                        file's size by its descriptor;
//                        "read": in place of appending, the program's
//                        second read of that file fails with EIO, as on a
//                        network drive that drops;
//                        "grown": just after the program's first read of
//                        that file has returned, as a host that finishes
//                        an entry it had begun;
//                        "cut": in place of appending, the file is cut to
//                        FRESHLIST_SHIM_SIZE bytes just after that first
//                        read, as a log that is emptied or rotated.
// The shim defines both names, fstat and fstat64, open and open64, so it must
// see them as two functions: with 64-bit offsets the headers make one the other.
// glibc takes 64-bit time only with those offsets.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using FstatFn = int (*)(int, struct stat*);
using Fstat64Fn = int (*)(int, struct stat64*);
using ReadFn = ssize_t (*)(int, void*, size_t);
using FlockFn = int (*)(int, int);

bool done = false;

const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool on(const char* moment) {
  return !done && std::strcmp(setting("FRESHLIST_SHIM_ON"), moment) == 0 &&
         *setting("FRESHLIST_SHIM_PATH") != '\0';
}

void append_once() {
  done = true;
  static auto* const real_open = reinterpret_cast<OpenFn>(::dlsym(RTLD_NEXT, "open"));
  const int fd = real_open(setting("FRESHLIST_SHIM_PATH"), O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) {
    ::_exit(99);
  }
  const char* text = setting("FRESHLIST_SHIM_TEXT");
  const auto size = static_cast<ssize_t>(std::strlen(text));
  if (::write(fd, text, static_cast<size_t>(size)) != size || ::close(fd) != 0) {
    ::_exit(99);
  }
}

void before_open(const char* path, int flags) {
  const bool reading = (flags & O_ACCMODE) == O_RDONLY;
  if (on(reading ? "open" : "create") && std::strcmp(path, setting("FRESHLIST_SHIM_PATH")) == 0) {
    append_once();
  }
}

// True when `fd` is open on the file at the shim's path.
bool is_target(int fd) {
  struct stat target {};
  struct stat file {};
  return ::stat(setting("FRESHLIST_SHIM_PATH"), &target) == 0 && ::fstat(fd, &file) == 0 &&
         file.st_dev == target.st_dev && file.st_ino == target.st_ino;
}

void after_fstat(dev_t device, ino_t inode) {
  struct stat target {};
  if (on("fstat") && ::stat(setting("FRESHLIST_SHIM_PATH"), &target) == 0 &&
      device == target.st_dev && inode == target.st_ino) {
    append_once();
  }
}

// True for the read of `fd` that is to fail.
bool fails_read(int fd) {
  static int reads = 0;
  if (!on("read") || !is_target(fd)) {
    return false;
  }
  done = ++reads == 2;
  return done;
}

// After a read of `fd` that returned: the change that comes with it, once.
void after_read(int fd) {
  if (on("grown") && is_target(fd)) {
    append_once();
  } else if (on("cut") && is_target(fd)) {
    done = true;
    const auto size = static_cast<off_t>(std::strtoll(setting("FRESHLIST_SHIM_SIZE"), nullptr, 10));
    if (::truncate(setting("FRESHLIST_SHIM_PATH"), size) != 0) {
      ::_exit(99);
    }
  }
}

int mode_of(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, int) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = mode_of(flags, args);
  va_end(args);
  before_open(path, flags);
  static auto* const real = reinterpret_cast<OpenFn>(::dlsym(RTLD_NEXT, "open"));
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = mode_of(flags, args);
  va_end(args);
  before_open(path, flags);
  static auto* const real = reinterpret_cast<OpenFn>(::dlsym(RTLD_NEXT, "open64"));
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = mode_of(flags, args);
  va_end(args);
  before_open(path, flags);
  static auto* const real = reinterpret_cast<OpenatFn>(::dlsym(RTLD_NEXT, "openat"));
  return real(dir, path, flags, mode);
}

int fstat(int fd, struct stat* info) {
  static auto* const real = reinterpret_cast<FstatFn>(::dlsym(RTLD_NEXT, "fstat"));
  const int result = real(fd, info);
  if (result == 0) {
    after_fstat(info->st_dev, info->st_ino);
  }
  return result;
}

// A build with 64-bit file offsets asks by this name.
int fstat64(int fd, struct stat64* info) {
  static auto* const real = reinterpret_cast<Fstat64Fn>(::dlsym(RTLD_NEXT, "fstat64"));
  const int result = real(fd, info);
  if (result == 0) {
    after_fstat(info->st_dev, info->st_ino);
  }
  return result;
}

int flock(int fd, int operation) {
  static auto* const real = reinterpret_cast<FlockFn>(::dlsym(RTLD_NEXT, "flock"));
  const int result = real(fd, operation);
  if (result == 0 && (operation & LOCK_EX) != 0 && on("lock") && is_target(fd)) {
    append_once();
  }
  return result;
}

ssize_t read(int fd, void* into, size_t size) {
  if (fails_read(fd)) {
    errno = EIO;
    return -1;
  }
  static auto* const real = reinterpret_cast<ReadFn>(::dlsym(RTLD_NEXT, "read"));
  const ssize_t got = real(fd, into, size);
  if (got > 0) {
    after_read(fd);
  }
  return got;
}

}  // extern "C"
