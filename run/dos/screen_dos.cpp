#include <cstdint>

#include "dos/dos.h"
#include "run/screen.h"

namespace freshlist {

std::string_view screen_line_break() {
  return dos::kLineBreak;
}

void show_on_screen(std::string_view text) {
  // The console device by its name is the screen even when standard output is
  // redirected. Written to through DOS, BEL sounds.
  std::uint16_t console = 0;
  if (dos::open_file("CON", dos::kWriteOnly, console)) {
    dos::write_text(console, text.data(), text.size());
    dos::close_file(console);
    return;
  }
  // No handle left to open it with: standard error, which DOS also gives to
  // the console unless it was told otherwise.
  constexpr std::uint16_t kStandardError = 2;
  dos::write_text(kStandardError, text.data(), text.size());
}

}  // namespace freshlist
