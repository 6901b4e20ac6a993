#include <algorithm>
#include <cstdint>

#include "dos/dos.h"
#include "run/clock.h"

namespace freshlist {

CalendarDate local_date() {
  dos::Registers regs;
  regs.ax = 0x2a00;  // get date: CX year, DH month, DL day
  dos::int21(regs);
  return CalendarDate{regs.cx, regs.dx >> 8U, regs.dx & 0xff};
}

void pause_ms(unsigned milliseconds) {
  // Timed on the BIOS tick counter, about 18.2065 ticks a second, so that the
  // wait is the same on every processor. In pieces of at most 10 s, whose
  // ticks a 32-bit product still holds.
  constexpr unsigned kPieceMs = 10000;
  while (milliseconds > 0) {
    const unsigned piece = std::min(milliseconds, kPieceMs);
    milliseconds -= piece;
    // The first tick comes any time after the start: one more makes sure
    // that the whole piece has passed.
    const std::uint32_t ticks = (piece * 182065U + 9999999U) / 10000000U + 1;
    const std::uint32_t start = dos::bios_ticks();
    for (;;) {
      const std::uint32_t now = dos::bios_ticks();
      // The counter starts again from 0 at midnight.
      const std::uint32_t passed = now >= start ? now - start : now + dos::kTicksPerDay - start;
      if (passed >= ticks) {
        break;
      }
      dos::release_time_slice();
    }
  }
}

}  // namespace freshlist
