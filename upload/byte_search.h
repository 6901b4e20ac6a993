// The searches that the log scan spends nearly all of its time in. The two
// forward ones run over a buffer whose data is followed by a Ctrl-Z that the
// caller put there, so that neither needs a length: each stops at that Ctrl-Z
// at the latest. They may read up to kSearchOverrun bytes past it, which the
// buffer must hold (their values do not matter).
#pragma once

#include <cstddef>
#include <cstdint>

namespace freshlist::detail {

inline constexpr std::size_t kSearchOverrun = 128;

// The name of the search code built in, for the tests: "sse2" or "portable".
extern const char* const kSearchBackend;

inline constexpr std::size_t kStampLength = 10;

// The first position at or after `from` that holds Ctrl-Z or the
// kStampLength characters of `stamp`.
const char* find_stamp_or_ctrl_z(const char* from, const char* stamp);

// The first position at or after `from` that holds CR or Ctrl-Z.
const char* find_cr_or_ctrl_z(const char* from);

// Bit i set where at[i] is a comma, for i from 0 to 63.
std::uint64_t comma_marks(const char* at);

// Bit i set where at[i] is CR or Ctrl-Z, for i from 0 to 63.
std::uint64_t line_end_marks(const char* at);

// The last CR in [from, to), or null. Reads up to kSearchUnderrun bytes
// before `from`, which the buffer must hold.
inline constexpr std::size_t kSearchUnderrun = 16;
const char* find_last_cr(const char* from, const char* to);

}  // namespace freshlist::detail
