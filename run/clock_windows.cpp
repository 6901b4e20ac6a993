#include <windows.h>

#include "run/clock.h"

namespace freshlist {

CalendarDate local_date() {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  return CalendarDate{local.wYear, local.wMonth, local.wDay};
}

void pause_ms(unsigned milliseconds) {
  // Sleep is not cut short by anything a console program receives.
  ::Sleep(milliseconds);
}

}  // namespace freshlist
