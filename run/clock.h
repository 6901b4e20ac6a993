// The system clock and the one wait of the program.
#pragma once

#include "upload/date_stamp.h"

namespace freshlist {

// Today's local calendar date, read once.
CalendarDate local_date();

// Waits `milliseconds`, resuming after signals that interrupt the wait.
void pause_ms(unsigned milliseconds);

}  // namespace freshlist
