#include <windows.h>

#include <cstdint>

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

std::uint32_t clock_ms() {
  // Milliseconds since Windows started, in steps of its timer's tick, and
  // unlike the date not faked or set back. GetTickCount64 came with Vista,
  // and the program loads on the Windows before; a wait takes the
  // difference of two counts, which the count's wrap after 49 days leaves
  // right.
  return ::GetTickCount();
}

}  // namespace freshlist
