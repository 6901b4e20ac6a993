// The searches that the log scan spends nearly all of its time in. The two
// forward ones run over a buffer whose data is followed by a Ctrl-Z that the
// caller put there, so that neither needs a length: each stops at that Ctrl-Z
// at the latest. They may read up to kSearchOverrun bytes past it, which the
// buffer must hold (their values do not matter).
#pragma once

#include <cstddef>
#include <cstdint>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(FRESHLIST_PORTABLE_SEARCH)
#define FRESHLIST_SEARCH_SSE2 1
#include <emmintrin.h>
#endif

namespace freshlist::detail {

// block_marks below reads three blocks of 64 past the last position it is
// asked about.
inline constexpr std::size_t kSearchOverrun = 256;

// The name of the search code built in, for the tests: "sse2" or "portable".
extern const char* const kSearchBackend;

inline constexpr std::size_t kStampLength = 10;

// The first position at or after `from` that holds Ctrl-Z or the
// kStampLength characters of `stamp`.
const char* find_stamp_or_ctrl_z(const char* from, const char* stamp);

// The first position at or after `from` that holds CR or Ctrl-Z.
const char* find_cr_or_ctrl_z(const char* from);

// For i from 0 to 63: bit i of `line_ends` set where at[i] is CR or Ctrl-Z,
// and of `commas` where it is a comma.
struct BlockMarks {
  std::uint64_t line_ends;
  std::uint64_t commas;
};

// Inline, as the scan works out a run of the day's lines from these marks
// alone, a call per 64 bytes would cost as much as the work itself.
#if defined(FRESHLIST_SEARCH_SSE2)

inline BlockMarks block_marks(const char* at) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i ctrl_z = _mm_set1_epi8('\x1a');
  const __m128i comma = _mm_set1_epi8(',');
  BlockMarks marks{0, 0};
  for (unsigned i = 0; i < 4; ++i) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
    const auto ends = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(here, ctrl_z))));
    const auto commas = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, comma)));
    marks.line_ends |= std::uint64_t{ends} << (16 * i);
    marks.commas |= std::uint64_t{commas} << (16 * i);
  }
  return marks;
}

#else

inline BlockMarks block_marks(const char* at) {
  BlockMarks marks{0, 0};
  for (unsigned i = 0; i < 64; ++i) {
    const char c = at[i];
    marks.line_ends |= static_cast<std::uint64_t>(c == '\r' || c == '\x1a') << i;
    marks.commas |= static_cast<std::uint64_t>(c == ',') << i;
  }
  return marks;
}

#endif

// The last CR in [from, to), or null. Reads up to kSearchUnderrun bytes
// before `from`, which the buffer must hold.
inline constexpr std::size_t kSearchUnderrun = 16;
const char* find_last_cr(const char* from, const char* to);

}  // namespace freshlist::detail
