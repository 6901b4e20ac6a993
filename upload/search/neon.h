// The NEON operations, which every ARM64 processor has: 16 bytes a compare.
// See byte_search.h.
//
// NEON has no movemask. `any` asks for the largest byte, which is cheap; the
// searches only build the exact mask after that says yes. The mask comes from
// the compares (bytes of all ones or zero) ANDed with each byte's weight (1,
// 2, 4, ..., 128 in every eight bytes) and summed in pairs three times over,
// which leaves byte k holding the bits of bytes 8k to 8k + 7.
#pragma once

#include <arm_neon.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "upload/search/byte_search.h"
#include "upload/search/vector_search.h"

namespace freshlist::detail {

// The mask is read out of a vector lane as a little-endian word.
static_assert(std::endian::native == std::endian::little);

struct Neon {
  using Vector = uint8x16_t;
  using Marks = Vector;
  static constexpr std::size_t kWidth = 16;

  static Vector load(const char* at) { return vld1q_u8(reinterpret_cast<const std::uint8_t*>(at)); }
  static void store(char* at, Vector v) { vst1q_u8(reinterpret_cast<std::uint8_t*>(at), v); }
  static Vector splat(char c) { return vdupq_n_u8(static_cast<std::uint8_t>(c)); }
  static Vector equal(Vector a, Vector b) { return vceqq_u8(a, b); }
  static Vector either(Vector a, Vector b) { return vorrq_u8(a, b); }
  static Vector both(Vector a, Vector b) { return vandq_u8(a, b); }
  static bool any(Vector v) { return vmaxvq_u8(v) != 0; }

  static std::uint64_t mask(const Vector* v) {
    const Vector weights = vreinterpretq_u8_u64(vdupq_n_u64(0x8040201008040201U));
    const Vector low = vpaddq_u8(vandq_u8(v[0], weights), vandq_u8(v[1], weights));
    const Vector high = vpaddq_u8(vandq_u8(v[2], weights), vandq_u8(v[3], weights));
    const Vector sums = vpaddq_u8(low, high);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(sums, sums)), 0);
  }
};

struct NeonSearch : VectorSearch<Neon> {
  static constexpr const char* kName = "neon";
  static constexpr bool kCountsOnes = true;
};

}  // namespace freshlist::detail
