// The AVX2 backend: 32 bytes per compare, half the work of SSE2 per byte.
// Only upload/log_scan_avx2.cpp includes it, built for AVX2 there; the scan
// takes it when the processor has AVX2. See byte_search.h.
#pragma once

#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "upload/byte_search.h"

namespace freshlist::detail {

// Finds line ends, commas, Ctrl-Z and a date stamp in bytes compared 32 at a time, with bit k of
// each mask standing for byte k. The two forward searches hand their compares to find_block, which
// picks candidates by vector and confirms them one by one. They take no end, so a byte or stamp
// that stops them must lie ahead. The backward search has both bounds, but may read before the
// lower one.
struct Avx2Search {
  static constexpr const char* kName = "avx2";

  static BlockMarks block_marks(const char* at) {
    const __m256i cr = _mm256_set1_epi8(kCr);
    const __m256i ctrl_z = _mm256_set1_epi8(kCtrlZ);
    const __m256i comma = _mm256_set1_epi8(',');
    BlockMarks marks{0, 0};
    for (std::size_t i = 0; i < 2; ++i) {
      const __m256i here = load(at + 32 * i);
      // The mask comes back as an int, negative when byte 31 matches. Without the unsigned cast,
      // widening it to 64 bits would set the upper 32 bits as well and mark bytes that did not
      // match.
      const auto ends = static_cast<std::uint32_t>(_mm256_movemask_epi8(
          _mm256_or_si256(_mm256_cmpeq_epi8(here, cr), _mm256_cmpeq_epi8(here, ctrl_z))));
      const auto commas =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, comma)));
      marks.line_ends |= std::uint64_t{ends} << (32 * i);
      marks.commas |= std::uint64_t{commas} << (32 * i);
    }
    return marks;
  }

  static const char* find_stamp_or_ctrl_z(const char* from, const char* stamp) {
    const __m256i ctrl_z = _mm256_set1_epi8(kCtrlZ);
    // As in the SSE2 backend: the day's second digit and the year's last.
    constexpr std::size_t kDay = 4;
    const __m256i day = _mm256_set1_epi8(stamp[kDay]);
    const __m256i last = _mm256_set1_epi8(stamp[kStampLength - 1]);
    return find_block(
        from,
        [&](const char* at) {
          // Each load is shifted by its character's offset in the stamp, so byte i of both
          // compares speaks of a stamp that starts at `at + i`.
          const __m256i ends =
              _mm256_and_si256(_mm256_cmpeq_epi8(load(at + kDay), day),
                               _mm256_cmpeq_epi8(load(at + kStampLength - 1), last));
          return _mm256_or_si256(ends, _mm256_cmpeq_epi8(load(at), ctrl_z));
        },
        [&](const char* at) { return *at == kCtrlZ || is_stamp(at, stamp); });
  }

  static const char* find_cr_or_ctrl_z(const char* from) {
    const __m256i cr = _mm256_set1_epi8(kCr);
    const __m256i ctrl_z = _mm256_set1_epi8(kCtrlZ);
    return find_block(
        from,
        [&](const char* at) {
          const __m256i here = load(at);
          return _mm256_or_si256(_mm256_cmpeq_epi8(here, cr), _mm256_cmpeq_epi8(here, ctrl_z));
        },
        [](const char*) { return true; });
  }

  static const char* find_last_cr(const char* from, const char* to) {
    const __m256i cr = _mm256_set1_epi8(kCr);
    constexpr int kBlock = 32;
    const char* at = to;
    while (at - from >= kBlock) {
      at -= kBlock;
      const auto bits =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(load(at), cr)));
      if (bits != 0) {
        return at + (std::bit_width(bits) - 1);
      }
    }
    // Reached with `at` at `from` when the range is empty or a multiple of 32 long, and no CR was
    // found.
    if (at == from) {
      return nullptr;
    }
    // Fewer than 32 bytes are left: a block that ends at `at`, without what
    // lies before `from`.
    const auto before = static_cast<unsigned>(kBlock - (at - from));
    // With 10 bytes left, `before` is 22: the load starts 22 bytes ahead of `from`, and the shift
    // drops their bits, so bit 0 stands for `from[0]`. The shift stays within 1 to 31 here.
    const auto bits = static_cast<std::uint32_t>(
                          _mm256_movemask_epi8(_mm256_cmpeq_epi8(load(at - kBlock), cr))) >>
                      before;
    return bits != 0 ? from + (std::bit_width(bits) - 1) : nullptr;
  }

 private:
  static __m256i load(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }

  // Two 32-byte blocks per step, one branch per 64 bytes.
  static constexpr std::size_t kStep = 64;
  // The furthest load of a step starts at 32 + kStampLength - 1 and takes 32 bytes, which stays
  // within this bound.
  static_assert(kStep + kStampLength + 32 <= kSearchOverrun);
  static_assert(kSearchUnderrun >= 32);

  template <typename Block, typename Accept>
  static const char* find_block(const char* from, Block block, Accept accept) {
    for (const char* at = from;; at += kStep) {
      const __m256i m0 = block(at);
      const __m256i m1 = block(at + 32);
      if (_mm256_testz_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m0, m1)) != 0) {
        continue;
      }
      auto bits = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m0))) |
                  static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m1)))
                      << 32;
      // Clears the lowest set bit each round, so candidates come in address order and the first
      // accepted is the nearest. If all are refused, the search goes on with the next step.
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
