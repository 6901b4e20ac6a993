#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "run/screen.h"

namespace freshlist {

std::string_view screen_line_break() {
  // The terminal driver shows LF as CR LF.
  return "\n";
}

void show_on_screen(std::string_view text) {
  // Standard error may be a pipe whose reader has gone: the text is then
  // lost, and the run goes on to end with its status.
  static_cast<void>(::signal(SIGPIPE, SIG_IGN));
  // The controlling terminal is the screen even when standard output and
  // standard error are redirected.
  int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  const bool own = fd >= 0;
  if (!own) {
    fd = STDERR_FILENO;
  }
  const char* next = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t done = ::write(fd, next, left);
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done <= 0) {
      break;
    }
    next += done;
    left -= static_cast<std::size_t>(done);
  }
  if (own) {
    ::close(fd);
  }
}

}  // namespace freshlist
