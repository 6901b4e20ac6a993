#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include "run/files.h"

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

}  // namespace

LogFile::~LogFile() {
  close();
}

bool LogFile::open(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return false;
  }
  // Files of /proc and the like show a size of 0 whatever they hold; they
  // and pipes are read to their end.
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    unread_ = static_cast<std::uint64_t>(info.st_size);
  }
  handle_ = fd;
  return true;
}

ByteSource::Result LogFile::read(std::span<char> into) {
  const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), unread_));
  if (size == 0) {
    return {0, false};
  }
  for (;;) {
    const ssize_t got = ::read(fd_of(handle_), into.data(), size);
    if (got >= 0) {
      unread_ -= static_cast<std::uint64_t>(got);
      return {static_cast<std::size_t>(got), false};
    }
    if (errno != EINTR) {
      return {0, true};
    }
  }
}

bool LogFile::close() {
  return close_fd(handle_);
}

ListFile::~ListFile() {
  close();
}

bool ListFile::create(const char* path, const char* log_path) {
  // Under a file size limit (ulimit -f) the write that passes it would end the
  // process by a signal; it is to fail like a full disk instead, so that the
  // run still ends with status 0 and says so on the screen.
  static_cast<void>(::signal(SIGXFSZ, SIG_IGN));
  // The log is looked at before the list is made: a log missing until then is
  // not the list, whatever name it has.
  struct stat log {};
  const bool log_exists = ::stat(log_path, &log) == 0;
  // Opened without O_TRUNC: the list is only emptied once it is known not to
  // be the log under another name, which would destroy the log unread.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    return false;
  }
  struct stat list {};
  if (::fstat(fd, &list) != 0 ||
      (log_exists && log.st_dev == list.st_dev && log.st_ino == list.st_ino)) {
    ::close(fd);
    return false;
  }
  // Devices and pipes have nothing to cut.
  has_size_ = S_ISREG(list.st_mode);
  handle_ = fd;
  return true;
}

ByteSink::Result ListFile::write(std::span<const char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd_of(handle_), bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return {done, true};
    }
    done += static_cast<std::size_t>(put);
  }
  return {done, false};
}

bool ListFile::same_file_as(const LogFile& log) const {
  struct stat list {};
  struct stat other {};
  return ::fstat(fd_of(handle_), &list) == 0 && ::fstat(fd_of(log.handle_), &other) == 0 &&
         list.st_dev == other.st_dev && list.st_ino == other.st_ino;
}

bool ListFile::end_at(std::uint64_t size) {
  if (!has_size_) {
    return true;
  }
  // Most runs write a list at least as long as the last one: nothing to cut.
  struct stat list {};
  if (::fstat(fd_of(handle_), &list) == 0 && static_cast<std::uint64_t>(list.st_size) == size) {
    return true;
  }
  return ::ftruncate(fd_of(handle_), static_cast<off_t>(size)) == 0;
}

bool ListFile::close() {
  return close_fd(handle_);
}

}  // namespace freshlist
