// The AVX-512 operations (F and BW): 64 bytes a compare, a whole block, and
// the compares give their marks in a mask register, with no step to gather
// them. Only upload/log_scan_avx512.cpp includes this, built for AVX-512
// there; the scan takes it when the processor has it and the system saves
// its registers. See byte_search.h.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "upload/search/byte_search.h"
#include "upload/search/vector_search.h"

namespace freshlist::detail {

struct Avx512 {
  using Vector = __m512i;
  using Marks = __mmask64;
  static constexpr std::size_t kWidth = 64;

  static Vector load(const char* at) { return _mm512_loadu_si512(at); }
  static void store(char* at, Vector v) { _mm512_storeu_si512(at, v); }
  static Vector splat(char c) { return _mm512_set1_epi8(c); }
  static Marks equal(Vector a, Vector b) { return _mm512_cmpeq_epi8_mask(a, b); }
  static Marks either(Marks a, Marks b) { return a | b; }
  static Marks both(Marks a, Marks b) { return a & b; }
  static bool any(Marks m) { return m != 0; }

  static std::uint64_t mask(const Marks* m) { return m[0]; }
};

struct Avx512Search : VectorSearch<Avx512> {
  static constexpr const char* kName = "avx512";
  // POPCNT, which the file is built for too.
  static constexpr bool kCountsOnes = true;
};

}  // namespace freshlist::detail
