#include "upload/byte_search.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(FRESHLIST_PORTABLE_SEARCH)
#define FRESHLIST_SEARCH_SSE2 1
#include <emmintrin.h>
#endif

namespace freshlist::detail {

namespace {
constexpr char kCr = '\r';
constexpr char kCtrlZ = '\x1a';
constexpr std::size_t kProbeDistance = 9;
}  // namespace

#if defined(FRESHLIST_SEARCH_SSE2)

const char* const kSearchBackend = "sse2";

namespace {

__m128i load(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Four 16-byte blocks per step: one branch per 64 bytes, and the loads of the
// next step can start while this one is tested.
constexpr std::size_t kStep = 64;
static_assert(kStep + kProbeDistance + 16 <= kSearchOverrun);

template <typename Block>
const char* find_block(const char* from, Block block) {
  for (const char* at = from;; at += kStep) {
    const __m128i m0 = block(at);
    const __m128i m1 = block(at + 16);
    const __m128i m2 = block(at + 32);
    const __m128i m3 = block(at + 48);
    const __m128i any = _mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3));
    if (_mm_movemask_epi8(any) != 0) {
      const auto bits = static_cast<std::uint64_t>(_mm_movemask_epi8(m0)) |
                        static_cast<std::uint64_t>(_mm_movemask_epi8(m1)) << 16 |
                        static_cast<std::uint64_t>(_mm_movemask_epi8(m2)) << 32 |
                        static_cast<std::uint64_t>(_mm_movemask_epi8(m3)) << 48;
      return at + std::countr_zero(bits);
    }
  }
}

}  // namespace

const char* find_probe_or_ctrl_z(const char* from, StampProbe probe) {
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  const __m128i first = _mm_set1_epi8(probe.first);
  const __m128i last = _mm_set1_epi8(probe.last);
  return find_block(from, [&](const char* at) {
    const __m128i here = load(at);
    const __m128i on =
        _mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(load(at + kProbeDistance), last));
    return _mm_or_si128(on, _mm_cmpeq_epi8(here, ctrl_z));
  });
}

const char* find_cr_or_ctrl_z(const char* from) {
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  return find_block(from, [&](const char* at) {
    const __m128i here = load(at);
    return _mm_or_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(here, ctrl_z));
  });
}

#else

const char* const kSearchBackend = "portable";

namespace {

// Eight bytes at a time in an integer: a word whose byte equals `c` is told by
// the usual test for a zero byte. The test can flag a byte above a true match
// too, so the flagged word is then looked at byte by byte.
constexpr std::uint64_t kOnes = 0x0101010101010101U;
constexpr std::uint64_t kHighs = 0x8080808080808080U;

std::uint64_t word_at(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

std::uint64_t may_hold(std::uint64_t word, char c) {
  const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
  return (x - kOnes) & ~x & kHighs;
}

template <typename Word, typename Byte>
const char* find_word(const char* from, Word word, Byte byte) {
  for (const char* at = from;; at += sizeof(std::uint64_t)) {
    if (word(at) != 0) {
      for (const char* b = at; b != at + sizeof(std::uint64_t); ++b) {
        if (byte(b)) {
          return b;
        }
      }
    }
  }
}

}  // namespace

const char* find_probe_or_ctrl_z(const char* from, StampProbe probe) {
  return find_word(
      from,
      [&](const char* at) {
        const std::uint64_t here = word_at(at);
        return may_hold(here, kCtrlZ) |
               (may_hold(here, probe.first) & may_hold(word_at(at + kProbeDistance), probe.last));
      },
      [&](const char* b) {
        return *b == kCtrlZ || (*b == probe.first && b[kProbeDistance] == probe.last);
      });
}

const char* find_cr_or_ctrl_z(const char* from) {
  return find_word(
      from,
      [](const char* at) {
        const std::uint64_t here = word_at(at);
        return may_hold(here, kCr) | may_hold(here, kCtrlZ);
      },
      [](const char* b) { return *b == kCr || *b == kCtrlZ; });
}

#endif

}  // namespace freshlist::detail
