#include <algorithm>
#include <cstdint>

#include "dos/dos.h"
#include "dos/ticks.h"
#include "run/clock.h"
#include "run/waiting.h"

namespace freshlist {

bool local_date(CalendarDate& date) {
  dos::Registers regs;
  regs.ax = 0x2a00;  // get date: CX year, DH month, DL day
  dos::int21(regs);
  date = CalendarDate{regs.cx, regs.dx >> 8U, regs.dx & 0xff};
  return true;
}

void pause_ms(unsigned milliseconds) {
  // Timed on the BIOS's timer ticks, so that the wait is the same on every
  // processor; in pieces, whose ticks a 32-bit product holds.
  while (milliseconds > 0) {
    const unsigned piece = std::min(milliseconds, dos::kMaxWaitMs);
    milliseconds -= piece;
    // Nothing to wait for but the time.
    wait_for(
        dos::TickClock{dos::bios_ticks}, piece, [] { return false; }, dos::release_time_slice);
  }
}

}  // namespace freshlist
