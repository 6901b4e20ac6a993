#include <cerrno>
#include <ctime>

#include "run/clock.h"

namespace freshlist {

CalendarDate local_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) {
    // No usable clock or time zone: the Unix epoch's date, which no entry of
    // a live log carries.
    return CalendarDate{1970, 1, 1};
  }
  return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void pause_ms(unsigned milliseconds) {
  timespec left{static_cast<std::time_t>(milliseconds / 1000U),
                static_cast<long>(milliseconds % 1000U) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace freshlist
