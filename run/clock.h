// The system clock, the clock that waits are bounded by, and the pause.
#pragma once

#include <cstdint>

#include "upload/date_stamp.h"

namespace freshlist {

// Today's local calendar date, read once, into `date`. False when the local
// date cannot be known: a run must not take another day for it.
bool local_date(CalendarDate& date);

// Waits `milliseconds`, resuming after signals that interrupt the wait.
void pause_ms(unsigned milliseconds);

// Milliseconds on a clock that only goes forward, from any start, wrapping
// around at 2^32: only the difference of two readings counts. Never the
// calendar's clock, which may be set back or faked, and on Linux not one
// that a time faker preloaded into the program (libfaketime) can stop. DOS
// has none: its waits go by the BIOS's timer ticks (dos/ticks.h).
std::uint32_t clock_ms();

}  // namespace freshlist
