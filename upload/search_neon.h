// The NEON backend, which every ARM64 processor has: 16 bytes per compare.
// See byte_search.h.
//
// NEON has no movemask. The forward searches first ask whether anything in
// 64 bytes matched at all (the largest byte of the OR of the compares), which
// is cheap and almost always answers no; only then do they build the exact
// 64-bit mask. That mask, and block_marks, come from the compares ANDed with
// each byte's weight (1, 2, 4, ..., 128 in every eight bytes) and summed in
// pairs three times over, which leaves byte k holding the bits of bytes
// 8k to 8k + 7.
#pragma once

#include <arm_neon.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "upload/byte_search.h"

namespace freshlist::detail {

// The masks are read out of vector lanes as little-endian words.
static_assert(std::endian::native == std::endian::little);

struct NeonSearch {
  static constexpr const char* kName = "neon";

  static BlockMarks block_marks(const char* at) {
    const uint8x16_t cr = vdupq_n_u8(static_cast<std::uint8_t>(kCr));
    const uint8x16_t ctrl_z = vdupq_n_u8(static_cast<std::uint8_t>(kCtrlZ));
    const uint8x16_t comma = vdupq_n_u8(static_cast<std::uint8_t>(','));
    const uint8x16_t weights = bit_weights();
    uint8x16_t ends[4];
    uint8x16_t commas[4];
    for (std::size_t i = 0; i < 4; ++i) {
      const uint8x16_t here = load(at + 16 * i);
      ends[i] = vandq_u8(vorrq_u8(vceqq_u8(here, cr), vceqq_u8(here, ctrl_z)), weights);
      commas[i] = vandq_u8(vceqq_u8(here, comma), weights);
    }
    // Both masks in one last round: the line ends in the low half, the
    // commas in the high half.
    const uint8x16_t end_sums = vpaddq_u8(vpaddq_u8(ends[0], ends[1]), vpaddq_u8(ends[2], ends[3]));
    const uint8x16_t comma_sums =
        vpaddq_u8(vpaddq_u8(commas[0], commas[1]), vpaddq_u8(commas[2], commas[3]));
    const uint64x2_t both = vreinterpretq_u64_u8(vpaddq_u8(end_sums, comma_sums));
    return BlockMarks{vgetq_lane_u64(both, 0), vgetq_lane_u64(both, 1)};
  }

  static const char* find_stamp_or_ctrl_z(const char* from, const char* stamp) {
    const uint8x16_t ctrl_z = vdupq_n_u8(static_cast<std::uint8_t>(kCtrlZ));
    // As in the SSE2 backend: the day's second digit and the year's last.
    constexpr std::size_t kDay = 4;
    const uint8x16_t day = vdupq_n_u8(static_cast<std::uint8_t>(stamp[kDay]));
    const uint8x16_t last = vdupq_n_u8(static_cast<std::uint8_t>(stamp[kStampLength - 1]));
    return find_block(
        from,
        [&](const char* at) {
          const uint8x16_t ends =
              vandq_u8(vceqq_u8(load(at + kDay), day), vceqq_u8(load(at + kStampLength - 1), last));
          return vorrq_u8(ends, vceqq_u8(load(at), ctrl_z));
        },
        [&](const char* at) { return *at == kCtrlZ || is_stamp(at, stamp); });
  }

  static const char* find_cr_or_ctrl_z(const char* from) {
    const uint8x16_t cr = vdupq_n_u8(static_cast<std::uint8_t>(kCr));
    const uint8x16_t ctrl_z = vdupq_n_u8(static_cast<std::uint8_t>(kCtrlZ));
    return find_block(
        from,
        [&](const char* at) {
          const uint8x16_t here = load(at);
          return vorrq_u8(vceqq_u8(here, cr), vceqq_u8(here, ctrl_z));
        },
        [](const char*) { return true; });
  }

  static const char* find_last_cr(const char* from, const char* to) {
    const uint8x16_t cr = vdupq_n_u8(static_cast<std::uint8_t>(kCr));
    constexpr int kBlock = 16;
    const char* at = to;
    while (at - from >= kBlock) {
      at -= kBlock;
      const std::uint64_t nibbles = nibble_mask(vceqq_u8(load(at), cr));
      if (nibbles != 0) {
        return at + last_nibble(nibbles);
      }
    }
    if (at == from) {
      return nullptr;
    }
    // Fewer than 16 bytes are left: a block that ends at `at`, without what
    // lies before `from`.
    const auto before = static_cast<unsigned>(kBlock - (at - from));
    const std::uint64_t nibbles = nibble_mask(vceqq_u8(load(at - kBlock), cr)) >> (4 * before);
    return nibbles != 0 ? from + last_nibble(nibbles) : nullptr;
  }

 private:
  static uint8x16_t load(const char* at) {
    return vld1q_u8(reinterpret_cast<const std::uint8_t*>(at));
  }

  // Byte i's weight is 1 << (i % 8).
  static uint8x16_t bit_weights() {
    constexpr std::uint64_t kWeights = 0x8040201008040201U;
    return vreinterpretq_u8_u64(vdupq_n_u64(kWeights));
  }

  // Bit i set where byte i of the four compares (64 bytes, m0's first) is set.
  static std::uint64_t bit_mask(uint8x16_t m0, uint8x16_t m1, uint8x16_t m2, uint8x16_t m3) {
    const uint8x16_t weights = bit_weights();
    const uint8x16_t low = vpaddq_u8(vandq_u8(m0, weights), vandq_u8(m1, weights));
    const uint8x16_t high = vpaddq_u8(vandq_u8(m2, weights), vandq_u8(m3, weights));
    const uint8x16_t sums = vpaddq_u8(low, high);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(sums, sums)), 0);
  }

  // Four bits per byte of one compare, byte 0's lowest: the narrowing shift
  // keeps the middle of each 16-bit pair, one nibble from either byte. The
  // backward search needs only the place of the last match, which this gives
  // at less cost than the exact mask.
  static std::uint64_t nibble_mask(uint8x16_t matches) {
    const uint8x8_t nibbles = vshrn_n_u16(vreinterpretq_u16_u8(matches), 4);
    return vget_lane_u64(vreinterpret_u64_u8(nibbles), 0);
  }

  // The byte of the last match; `nibbles` is not 0.
  static std::size_t last_nibble(std::uint64_t nibbles) {
    return static_cast<std::size_t>(std::bit_width(nibbles) - 1) / 4;
  }

  // Four 16-byte blocks per step: one branch per 64 bytes, and the loads of
  // the next step can start while this one is tested.
  static constexpr std::size_t kStep = 64;
  static_assert(kStep + kStampLength + 16 <= kSearchOverrun);
  static_assert(kSearchUnderrun >= 16);

  // `block` gives the compare result (0xff where worth a look) of 16 bytes;
  // `accept` tells whether one of those places is what is sought.
  template <typename Block, typename Accept>
  static const char* find_block(const char* from, Block block, Accept accept) {
    for (const char* at = from;; at += kStep) {
      const uint8x16_t m0 = block(at);
      const uint8x16_t m1 = block(at + 16);
      const uint8x16_t m2 = block(at + 32);
      const uint8x16_t m3 = block(at + 48);
      if (vmaxvq_u8(vorrq_u8(vorrq_u8(m0, m1), vorrq_u8(m2, m3))) == 0) {
        continue;
      }
      for (std::uint64_t bits = bit_mask(m0, m1, m2, m3); bits != 0; bits &= bits - 1) {
        const char* const found = at + std::countr_zero(bits);
        if (accept(found)) {
          return found;
        }
      }
    }
  }
};

}  // namespace freshlist::detail
