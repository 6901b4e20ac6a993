#include <cerrno>
#include <cstdint>
#include <ctime>
#if defined(__linux__)
#include <linux/time_types.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
// glibc is known by what the C headers define.
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "run/clock.h"

namespace freshlist {

bool local_date(CalendarDate& date) {
  const std::time_t now = std::time(nullptr);
  // The C library loads the time zone into memory of its own, and opens its
  // file. When that fails for want of memory (a host's limit on the address
  // space) or of descriptors, glibc goes on with UTC as the local time and
  // gives no sign but errno: the day would be UTC's, silently. A zone that
  // does not exist (ENOENT) is UTC by the same rule for every program, and
  // so the local time.
#if defined(__GLIBC__)
  // glibc's heap would grow by 128 KiB at its first allocation, for the time
  // zone's few KiB: grown by pages, the zone loads under a tight limit.
  static_cast<void>(::mallopt(M_TOP_PAD, 0));
#endif
  errno = 0;
  ::tzset();
  std::tm local{};
  if (now == static_cast<std::time_t>(-1) || ::localtime_r(&now, &local) == nullptr ||
      errno == ENOMEM || errno == EMFILE || errno == ENFILE) {
    return false;
  }
  date = CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  return true;
}

void pause_ms(unsigned milliseconds) {
#if defined(__linux__) && defined(SYS_clock_nanosleep)
  // Asked of the kernel itself, on the monotonic clock, as clock_ms below:
  // libfaketime stands in for the C library's sleeps too, and at a slowed
  // rate (x0.01) stretches them a hundredfold.
  __kernel_old_timespec left{static_cast<long>(milliseconds / 1000U),
                             static_cast<long>(milliseconds % 1000U) * 1000000L};
  while (::syscall(SYS_clock_nanosleep, CLOCK_MONOTONIC, 0, &left, &left) != 0 && errno == EINTR) {
  }
#else
  timespec left{static_cast<std::time_t>(milliseconds / 1000U),
                static_cast<long>(milliseconds % 1000U) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
#endif
}

std::uint32_t clock_ms() {
  std::uint64_t seconds = 0;
  std::uint64_t nanoseconds = 0;
#if defined(__linux__) && defined(SYS_clock_gettime)
  // Asked of the kernel itself. libfaketime, which the tests preload for
  // other days and a host may preload for its own, stands in for the C
  // library's clock_gettime and moves the monotonic clock with the faked
  // date: a date given without "@" stands still, and a wait would never end;
  // at a slowed rate it would last a hundred times as long.
  __kernel_old_timespec now{};
  if (::syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now) == 0) {
    seconds = static_cast<std::uint64_t>(now.tv_sec);
    nanoseconds = static_cast<std::uint64_t>(now.tv_nsec);
  }
#else
  timespec now{};
  if (::clock_gettime(CLOCK_MONOTONIC, &now) == 0) {
    seconds = static_cast<std::uint64_t>(now.tv_sec);
    nanoseconds = static_cast<std::uint64_t>(now.tv_nsec);
  }
#endif
  return static_cast<std::uint32_t>(seconds * 1000U + nanoseconds / 1000000U);
}

}  // namespace freshlist
