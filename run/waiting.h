// Every wait of a run, written once: a step tried again until it needs no
// other try, with a nap between tries, for as long as a wait on a clock that
// only goes forward. The wait is bounded by that clock, never by counting
// tries or naps: a nap may last longer than it asks (Windows rounds a Sleep
// of 5 ms up to its timer's tick, some 15.6 ms, so that 6,000 naps of a 30 s
// wait would last some 94 s), and a try may itself take long (an open on a
// network drive).
//
// DOS's open of a list held open elsewhere and its turn on a list
// (dos/sharing.h, dos/turns.h) keep loops of their own, bounded by the same
// BIOS ticks (TickClock, dos/ticks.h): written through wait_for they took 96
// bytes more of a 64 KB segment that has fewer than that to spare.
#pragma once

#include <cstdint>

namespace freshlist {

// Calls `take()` until it is true (what was waited for came, or there is
// nothing to wait for), with `nap()` between tries, until at least `wait_ms`
// have passed on `clock` since the first try; false when the wait ran out,
// after one last try. `clock` gives now(), a reading, and passed(start, now,
// ms), whether at least `ms` lie between the readings `start` and `now`:
// MillisecondClock below on most systems, the BIOS's ticks on DOS
// (dos/ticks.h), a played clock in the tests.
template <typename Clock, typename Take, typename Nap>
bool wait_for(Clock&& clock, unsigned wait_ms, Take&& take, Nap&& nap) {
  const auto start = clock.now();
  for (;;) {
    if (take()) {
      return true;
    }
    if (clock.passed(start, clock.now(), wait_ms)) {
      return false;
    }
    nap();
  }
}

// A clock read in milliseconds by `now()`, whose readings wrap around at
// 2^32: only the difference of two counts, up to some 49 days.
template <typename Now>
struct MillisecondClock {
  Now now;

  static bool passed(std::uint32_t start, std::uint32_t now, unsigned ms) {
    return static_cast<std::uint32_t>(now - start) >= ms;
  }
};

template <typename Now>
MillisecondClock(Now) -> MillisecondClock<Now>;

}  // namespace freshlist
