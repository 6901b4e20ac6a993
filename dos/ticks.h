// Time on the BIOS's timer ticks: the timer's 1193182 Hz divided by 65536,
// about 18.2065 ticks a second, counted since midnight.
#pragma once

#include <algorithm>
#include <cstdint>

namespace freshlist::dos {

// The count goes back to 0 at midnight, after this many ticks.
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;

// The longest wait that ticks_to_wait takes: its ticks fit a 32-bit product.
// It holds the 30 s that a run waits for a list another run holds.
inline constexpr unsigned kMaxWaitMs = 100000;

// How many ticks must pass for at least `milliseconds` (up to kMaxWaitMs) to
// have passed: the first tick comes any time after the wait starts, so one
// more than the wait's length in ticks. 18.2065 ticks a second, as the
// fraction 36413 / 2000000 a millisecond.
constexpr std::uint32_t ticks_to_wait(unsigned milliseconds) {
  const std::uint32_t ms = std::min(milliseconds, kMaxWaitMs);
  return (ms * 36413U + 1999999U) / 2000000U + 1;
}

// Ticks from `start` to `now`, across midnight too.
constexpr std::uint32_t ticks_between(std::uint32_t start, std::uint32_t now) {
  return now >= start ? now - start : now + kTicksPerDay - start;
}

// The BIOS's ticks as the clock of a wait (run/waiting.h), read by `now()`:
// at least `ms` have passed once ticks_to_wait(ms) ticks have.
template <typename Now>
struct TickClock {
  Now now;

  static bool passed(std::uint32_t start, std::uint32_t now, unsigned ms) {
    return ticks_between(start, now) >= ticks_to_wait(ms);
  }
};

template <typename Now>
TickClock(Now) -> TickClock<Now>;

}  // namespace freshlist::dos
