#include <windows.h>

#include <algorithm>
#include <cstddef>

#include "run/screen.h"

namespace freshlist {

namespace {

void write_all(HANDLE to, std::string_view text) {
  const char* next = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1U << 16U));
    DWORD done = 0;
    if (::WriteFile(to, next, chunk, &done, nullptr) == FALSE || done == 0) {
      return;
    }
    next += done;
    left -= done;
  }
}

}  // namespace

std::string_view screen_line_break() {
  // The console shows LF alone as a bare line feed on some hosts.
  return "\r\n";
}

void show_on_screen(std::string_view text) {
  // The console itself is the screen even when standard output and standard
  // error are redirected; written to in its own processed mode, BEL sounds.
  HANDLE console =
      ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (console != INVALID_HANDLE_VALUE) {
    write_all(console, text);
    ::CloseHandle(console);
    return;
  }
  // A process with no console (detached, or started by a service).
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr && error != INVALID_HANDLE_VALUE) {
    write_all(error, text);
  }
}

}  // namespace freshlist
