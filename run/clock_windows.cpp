#include <windows.h>

#include "run/clock.h"

namespace freshlist {

bool local_date(CalendarDate& date) {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  date = CalendarDate{local.wYear, local.wMonth, local.wDay};
  return true;
}

void pause_ms(unsigned milliseconds) {
  // Sleep is not cut short by anything a console program receives.
  ::Sleep(milliseconds);
}

}  // namespace freshlist
