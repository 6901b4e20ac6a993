// The SSE2 operations, which every x86-64 processor has: 16 bytes a compare.
// See byte_search.h.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "upload/search/byte_search.h"
#include "upload/search/vector_search.h"

namespace freshlist::detail {

// Supplies the sixteen-byte operations on which VectorSearch builds its searches; Sse2Search joins
// the two under a name. Loads and stores are unaligned, so a search may start at any byte.
struct Sse2 {
  using Vector = __m128i;
  using Marks = Vector;
  static constexpr std::size_t kWidth = 16;

  static Vector load(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const Vector*>(at));
  }
  static void store(char* at, Vector v) { _mm_storeu_si128(reinterpret_cast<Vector*>(at), v); }
  static Vector splat(char c) { return _mm_set1_epi8(c); }
  static Vector equal(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
  static Vector either(Vector a, Vector b) { return _mm_or_si128(a, b); }
  static Vector both(Vector a, Vector b) { return _mm_and_si128(a, b); }
  static bool any(Vector v) { return _mm_movemask_epi8(v) != 0; }

  // Reads four compare results, `v[0]` to `v[3]`, and puts the sixteen bits of `v[i]` at bit 16 *
  // i. A match in byte 5 of `v[2]` thus becomes bit 37.
  static std::uint64_t mask(const Vector* v) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v[i]))} << (16 * i);
    }
    return bits;
  }
};

struct Sse2Search : VectorSearch<Sse2> {
  static constexpr const char* kName = "sse2";
};

}  // namespace freshlist::detail
