// The AVX2 and AVX-512 searches, for tests/search_test.cpp, which is built as
// for any processor and so may not include their headers: each is called
// through the functions of WideSearch, built for its set in a file of its
// own (search_avx2_calls.cpp, search_avx512_calls.cpp), and only where
// the processor has it (detail::search_available).
#pragma once

#include "upload/log_scan.h"
#include "upload/search/byte_search.h"

namespace freshlist::detail {

struct Avx2Search;
struct Avx512Search;

struct WideAvx2 {
  using Search = Avx2Search;
  static constexpr detail::Backend kSearch = detail::Backend::avx2;
  static constexpr const char* kName = "avx2";
};
struct WideAvx512 {
  using Search = Avx512Search;
  static constexpr detail::Backend kSearch = detail::Backend::avx512;
  static constexpr const char* kName = "avx512";
};

template <typename Wide>
struct WideSearch {
  using Stamp = PlainStamp;
  static constexpr const char* kName = Wide::kName;
  static constexpr bool kStopsAtCtrlZ = true;
  static bool available() { return search_available(Wide::kSearch); }

  static BlockMarks block_marks(const char* at);
  static LineEnds line_ends(const char* at);
  static const char* find_byte(const char* from, char c);
  static const char* find_stamp(const char* from, const Stamp& stamp);
  static const char* find_last_cr(const char* from, const char* to);
};

}  // namespace freshlist::detail
