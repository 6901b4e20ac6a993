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
//                        read, as a log that is emptied or rotated;
//                        "rewrite": the same, then the bytes (with
//                        FRESHLIST_SHIM_FILE, those of that file) are
//                        written from the file's start, as a host that
//                        empties its log and writes it anew;
//                        "unlinked": the file is deleted just before the
//                        program's second look at that path by its name
//                        (stat), which finds nothing there; the bytes, if
//                        any, are the host's new log,
//                        written just after the program's first look at
//                        the file then there by its descriptor: into that
//                        file through the name, or, with FRESHLIST_SHIM_HOW
//                        "rename", as a new file renamed over it.
// The shim defines both names, fstat and fstat64, open and open64 (and the
// others), so it must
// see them as two functions: with 64-bit offsets the headers make one the other.
// glibc takes 64-bit time only with those offsets.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using FstatFn = int (*)(int, struct stat*);
using Fstat64Fn = int (*)(int, struct stat64*);
using StatFn = int (*)(const char*, struct stat*);
using Stat64Fn = int (*)(const char*, struct stat64*);
using ReadFn = ssize_t (*)(int, void*, size_t);
using PreadvFn = ssize_t (*)(int, const iovec*, int, off_t);
using Preadv64Fn = ssize_t (*)(int, const iovec*, int, off64_t);
using FlockFn = int (*)(int, int);

bool done = false;
// With "unlinked": the file has been deleted, and its new log is still to
// come.
bool unlinked = false;

const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool on(const char* moment) {
  return !done && std::strcmp(setting("FRESHLIST_SHIM_ON"), moment) == 0 &&
         *setting("FRESHLIST_SHIM_PATH") != '\0';
}

// The shim's own look at a name, past its own stat below.
int look(const char* path, struct stat* info) {
  static auto* const real = reinterpret_cast<StatFn>(::dlsym(RTLD_NEXT, "stat"));
  return real(path, info);
}

// Writes the shim's bytes to `path`, opened with `flags`: the text, or the
// bytes of the file FRESHLIST_SHIM_FILE, for more than the environment
// holds.
void write_text(const char* path, int flags) {
  static auto* const real_open = reinterpret_cast<OpenFn>(::dlsym(RTLD_NEXT, "open"));
  static auto* const real_read = reinterpret_cast<ReadFn>(::dlsym(RTLD_NEXT, "read"));
  const int fd = real_open(path, flags, 0644);
  if (fd < 0) {
    ::_exit(99);
  }
  std::string text = setting("FRESHLIST_SHIM_TEXT");
  if (*setting("FRESHLIST_SHIM_FILE") != '\0') {
    const int from = real_open(setting("FRESHLIST_SHIM_FILE"), O_RDONLY);
    char buf[65536];
    ssize_t got = 0;
    while (from >= 0 && (got = real_read(from, buf, sizeof buf)) > 0) {
      text.append(buf, static_cast<std::size_t>(got));
    }
    if (from < 0 || got < 0 || ::close(from) != 0) {
      ::_exit(99);
    }
  }
  const auto size = static_cast<ssize_t>(text.size());
  if (::write(fd, text.data(), text.size()) != size || ::close(fd) != 0) {
    ::_exit(99);
  }
}

void append_once() {
  done = true;
  write_text(setting("FRESHLIST_SHIM_PATH"), O_WRONLY | O_APPEND | O_CREAT);
}

// The host's new log after "unlinked", under the name of the one it deleted.
void write_new_log() {
  done = true;
  const char* path = setting("FRESHLIST_SHIM_PATH");
  if (std::strcmp(setting("FRESHLIST_SHIM_HOW"), "rename") != 0) {
    write_text(path, O_WRONLY | O_CREAT | O_TRUNC);
    return;
  }
  const std::string fresh = std::string(path) + ".new";
  write_text(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  if (::rename(fresh.c_str(), path) != 0) {
    ::_exit(99);
  }
}

// Before the program looks at `path` by its name: "unlinked" deletes the
// file before the second look.
void before_stat(const char* path) {
  static int looks = 0;
  if (on("unlinked") && !unlinked && std::strcmp(path, setting("FRESHLIST_SHIM_PATH")) == 0 &&
      ++looks == 2) {
    if (::unlink(path) != 0) {
      ::_exit(99);
    }
    unlinked = true;
    done = *setting("FRESHLIST_SHIM_TEXT") == '\0';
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
  return look(setting("FRESHLIST_SHIM_PATH"), &target) == 0 && ::fstat(fd, &file) == 0 &&
         file.st_dev == target.st_dev && file.st_ino == target.st_ino;
}

void after_fstat(dev_t device, ino_t inode) {
  struct stat target {};
  const bool new_log = on("unlinked") && unlinked;
  if ((on("fstat") || new_log) && look(setting("FRESHLIST_SHIM_PATH"), &target) == 0 &&
      device == target.st_dev && inode == target.st_ino) {
    if (new_log) {
      write_new_log();
    } else {
      append_once();
    }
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
  } else if ((on("cut") || on("rewrite")) && is_target(fd)) {
    const bool rewrite = on("rewrite");
    done = true;
    const auto size = static_cast<off_t>(std::strtoll(setting("FRESHLIST_SHIM_SIZE"), nullptr, 10));
    if (::truncate(setting("FRESHLIST_SHIM_PATH"), size) != 0) {
      ::_exit(99);
    }
    if (rewrite) {
      write_text(setting("FRESHLIST_SHIM_PATH"), O_WRONLY);
    }
  }
}

// A read of `fd` at its place `at`, by the C library's function `name`.
template <typename Fn, typename Offset>
ssize_t read_at_place(const char* name, int fd, const iovec* parts, int count, Offset at) {
  if (fails_read(fd)) {
    errno = EIO;
    return -1;
  }
  static auto* const real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
  const ssize_t got = real(fd, parts, count, at);
  if (got > 0) {
    after_read(fd);
  }
  return got;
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

int stat(const char* path, struct stat* info) {
  before_stat(path);
  return look(path, info);
}

// A build with 64-bit file offsets asks by this name.
int stat64(const char* path, struct stat64* info) {
  before_stat(path);
  static auto* const real = reinterpret_cast<Stat64Fn>(::dlsym(RTLD_NEXT, "stat64"));
  return real(path, info);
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

// A file's reads at their place, by either name.
ssize_t preadv(int fd, const iovec* parts, int count, off_t at) {
  return read_at_place<PreadvFn>("preadv", fd, parts, count, at);
}

ssize_t preadv64(int fd, const iovec* parts, int count, off64_t at) {
  return read_at_place<Preadv64Fn>("preadv64", fd, parts, count, at);
}

}  // extern "C"
