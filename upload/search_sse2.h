// The SSE2 backend, which every x86-64 processor has: 16 bytes per compare.
// See byte_search.h.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstdint>

#include "upload/byte_search.h"

namespace freshlist::detail {

struct Sse2Search {
  static constexpr const char* kName = "sse2";

  static BlockMarks block_marks(const char* at) {
    const __m128i cr = _mm_set1_epi8(kCr);
    const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
    const __m128i comma = _mm_set1_epi8(',');
    BlockMarks marks{0, 0};
    for (std::size_t i = 0; i < 4; ++i) {
      const __m128i here = load(at + 16 * i);
      const auto ends = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(here, ctrl_z))));
      const auto commas = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, comma)));
      marks.line_ends |= std::uint64_t{ends} << (16 * i);
      marks.commas |= std::uint64_t{commas} << (16 * i);
    }
    return marks;
  }

  static const char* find_stamp_or_ctrl_z(const char* from, const char* stamp) {
    const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
    // The day's second digit and the year's last: in a log of several years
    // they tell other dates apart far better than the month's first digit.
    constexpr std::size_t kDay = 4;
    const __m128i day = _mm_set1_epi8(stamp[kDay]);
    const __m128i last = _mm_set1_epi8(stamp[kStampLength - 1]);
    return find_block(
        from,
        [&](const char* at) {
          const __m128i ends = _mm_and_si128(_mm_cmpeq_epi8(load(at + kDay), day),
                                             _mm_cmpeq_epi8(load(at + kStampLength - 1), last));
          return _mm_or_si128(ends, _mm_cmpeq_epi8(load(at), ctrl_z));
        },
        [&](const char* at) { return *at == kCtrlZ || is_stamp(at, stamp); });
  }

  static const char* find_cr_or_ctrl_z(const char* from) {
    const __m128i cr = _mm_set1_epi8(kCr);
    const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
    return find_block(
        from,
        [&](const char* at) {
          const __m128i here = load(at);
          return _mm_or_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(here, ctrl_z));
        },
        [](const char*) { return true; });
  }

  static const char* find_last_cr(const char* from, const char* to) {
    const __m128i cr = _mm_set1_epi8(kCr);
    constexpr int kBlock = 16;
    const char* at = to;
    while (at - from >= kBlock) {
      at -= kBlock;
      const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(at), cr)));
      if (bits != 0) {
        return at + (std::bit_width(bits) - 1);
      }
    }
    if (at == from) {
      return nullptr;
    }
    // Fewer than 16 bytes are left: a block that ends at `at`, without what
    // lies before `from`.
    const auto before = static_cast<unsigned>(kBlock - (at - from));
    const auto bits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(at - kBlock), cr))) >> before;
    return bits != 0 ? from + (std::bit_width(bits) - 1) : nullptr;
  }

 private:
  static __m128i load(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  }

  // Four 16-byte blocks per step: one branch per 64 bytes, and the loads of
  // the next step can start while this one is tested.
  static constexpr std::size_t kStep = 64;
  static_assert(kStep + kStampLength + 16 <= kSearchOverrun);

  // `block` gives the mask of the positions worth a look in 16 bytes;
  // `accept` tells whether one of them is what is sought.
  template <typename Block, typename Accept>
  static const char* find_block(const char* from, Block block, Accept accept) {
    for (const char* at = from;; at += kStep) {
      const __m128i m0 = block(at);
      const __m128i m1 = block(at + 16);
      const __m128i m2 = block(at + 32);
      const __m128i m3 = block(at + 48);
      const __m128i any = _mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3));
      if (_mm_movemask_epi8(any) == 0) {
        continue;
      }
      auto bits = static_cast<std::uint64_t>(_mm_movemask_epi8(m0)) |
                  static_cast<std::uint64_t>(_mm_movemask_epi8(m1)) << 16 |
                  static_cast<std::uint64_t>(_mm_movemask_epi8(m2)) << 32 |
                  static_cast<std::uint64_t>(_mm_movemask_epi8(m3)) << 48;
      for (; bits != 0; bits &= bits - 1) {
        const char* const found = at + std::countr_zero(bits);
        if (accept(found)) {
          return found;
        }
      }
    }
  }
};

}  // namespace freshlist::detail
