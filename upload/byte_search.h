// The two searches that the log scan spends nearly all of its time in. Both
// run over a buffer whose data is followed by a Ctrl-Z that the caller put
// there, so that neither needs a length: each stops at that Ctrl-Z at the
// latest. They may read up to kSearchOverrun bytes past it, which the buffer
// must hold (their values do not matter).
#pragma once

#include <cstddef>

namespace freshlist::detail {

inline constexpr std::size_t kSearchOverrun = 128;

// The name of the search code built in, for the tests: "sse2" or "portable".
extern const char* const kSearchBackend;

// What a line must hold to be a candidate: a character and, nine further on,
// another one (the first and last of a ten-character date stamp).
struct StampProbe {
  char first;
  char last;
};

// The first position at or after `from` that holds Ctrl-Z, or `probe.first`
// with `probe.last` nine characters on.
const char* find_probe_or_ctrl_z(const char* from, StampProbe probe);

// The first position at or after `from` that holds CR or Ctrl-Z.
const char* find_cr_or_ctrl_z(const char* from);

}  // namespace freshlist::detail
