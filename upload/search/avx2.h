// The AVX2 operations: 32 bytes a compare, half the work of SSE2 a byte.
// Only upload/log_scan_avx2.cpp includes this, built for AVX2 there; the scan
// takes it when the processor has AVX2. See byte_search.h.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "upload/search/byte_search.h"
#include "upload/search/vector_search.h"

namespace freshlist::detail {

struct Avx2 {
  using Vector = __m256i;
  using Marks = Vector;
  static constexpr std::size_t kWidth = 32;

  static Vector load(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const Vector*>(at));
  }
  static void store(char* at, Vector v) { _mm256_storeu_si256(reinterpret_cast<Vector*>(at), v); }
  static Vector splat(char c) { return _mm256_set1_epi8(c); }
  static Vector equal(Vector a, Vector b) { return _mm256_cmpeq_epi8(a, b); }
  static Vector either(Vector a, Vector b) { return _mm256_or_si256(a, b); }
  static Vector both(Vector a, Vector b) { return _mm256_and_si256(a, b); }
  // The compares give whole bytes of ones, so any bit stands for the high bit.
  static bool any(Vector v) { return _mm256_testz_si256(v, v) == 0; }

  static std::uint64_t mask(const Vector* v) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(v[0]))} |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(v[1]))} << 32;
  }
};

struct Avx2Search : VectorSearch<Avx2> {
  static constexpr const char* kName = "avx2";
  // POPCNT, which the file is built for too.
  static constexpr bool kCountsOnes = true;
};

}  // namespace freshlist::detail
