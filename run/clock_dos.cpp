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

namespace {

// The BIOS's ticks counted since the first reading, across midnights.
std::uint32_t ticks_counted = 0;
std::uint32_t ticks_last = 0;
bool ticks_read = false;

}  // namespace

std::uint32_t clock_ms() {
  const std::uint32_t ticks = dos::bios_ticks();
  if (ticks_read) {
    ticks_counted += dos::ticks_between(ticks_last, ticks);
  }
  ticks_read = true;
  ticks_last = ticks;
  return dos::ms_of_ticks(ticks_counted);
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
