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

  // The copy of a listed name, to any place in the list: in two halves,
  // since a store of 64 bytes crosses a cache line wherever it does not
  // start at one, where only one of two stores of 32 does. As one store, it
  // took the scan over the index some 10 % longer on bench/make_log.cpp's
  // uploads log than AVX2's two (doc/speed.md).
  static void copy_block(char* to, const char* from) {
    using Half = __m256i;
    const Half low = _mm256_loadu_si256(reinterpret_cast<const Half*>(from));
    const Half high = _mm256_loadu_si256(reinterpret_cast<const Half*>(from + 32));
    _mm256_storeu_si256(reinterpret_cast<Half*>(to), low);
    _mm256_storeu_si256(reinterpret_cast<Half*>(to + 32), high);
  }
};

struct Avx512Search : VectorSearch<Avx512> {
  static constexpr const char* kName = "avx512";
  // POPCNT, which the file is built for too.
  static constexpr bool kCountsOnes = true;
};

}  // namespace freshlist::detail
