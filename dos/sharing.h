// Opening a file that another program holds open. Under SHARE, and on a
// network drive, DOS refuses an open whose sharing mode clashes with another
// open of the same file: an open that denies writing is refused while another
// program has the file open for writing, and keeps every later open for
// writing out until it is closed. Without SHARE, DOS ignores sharing modes.
#pragma once

#include <cstdint>

#include "dos/ticks.h"

namespace freshlist::dos {

inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kSharingViolation = 32;
inline constexpr std::uint16_t kLockViolation = 33;

// True for the errors by which DOS says that another open holds the file:
// it may be let go of, so another try may succeed.
constexpr bool held_elsewhere(std::uint16_t error) {
  return error == kSharingViolation || error == kLockViolation;
}

// The attributes of a file that count as unknown: every attribute that
// refuses an open is among them.
inline constexpr std::uint16_t kUnknownAttributes = 0xffff;

// Whether DOS refused an open because another program holds the file open:
// `error` is what the open gave, `extended` the extended error (function
// 59h) asked at once after it, `attributes` the file's where SHARE is loaded
// (else kUnknownAttributes), and `refusing` those that refuse the open for
// good (read-only to write, a directory to open at all). Few DOSes give the
// open error 32 for it: MS-DOS gives 5, access denied, and keeps 32 for the
// extended error, and FreeDOS's SHARE gives 5 for both. So under SHARE an
// access denied counts as a clash where the file has none of those
// attributes.
constexpr bool held_elsewhere(std::uint16_t error, std::uint16_t extended, std::uint16_t attributes,
                              std::uint16_t refusing) {
  return held_elsewhere(error) || held_elsewhere(extended) ||
         (error == kAccessDenied && (attributes & refusing) == 0);
}

// Tries `open` until it succeeds, fails for any other reason than a file
// held elsewhere, or `wait_ms` have passed on the timer ticks since the first
// try; true when it succeeded. `open(result)` is true on success and puts a
// handle or DOS's error code in `result`, as open_file does; `result` keeps
// what the last try put there. `now()` reads the BIOS's tick count, and
// `idle()` is called while a try waits for the next tick.
//
// One try a tick: a list held by another run is most often let go of within
// a tick or two, and on a network drive each try goes to the server.
template <typename Open, typename Now, typename Idle>
bool open_when_sharing_allows(unsigned wait_ms, Open&& open, Now&& now, Idle&& idle,
                              std::uint16_t& result) {
  const std::uint32_t start = now();
  const std::uint32_t ticks = ticks_to_wait(wait_ms);
  for (;;) {
    if (open(result)) {
      return true;
    }
    if (!held_elsewhere(result)) {
      return false;
    }
    // Across midnight too, when the count starts again from 0.
    const std::uint32_t tried = now();
    if (ticks_between(start, tried) >= ticks) {
      return false;
    }
    while (now() == tried) {
      idle();
    }
  }
}

}  // namespace freshlist::dos
