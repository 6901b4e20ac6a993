// The system clock and the one wait of the program.
#pragma once

#include "upload/date_stamp.h"

namespace freshlist {

// Today's local calendar date, read once, into `date`. False when the local
// date cannot be known: a run must not take another day for it.
bool local_date(CalendarDate& date);

// Waits `milliseconds`, resuming after signals that interrupt the wait.
void pause_ms(unsigned milliseconds);

}  // namespace freshlist
