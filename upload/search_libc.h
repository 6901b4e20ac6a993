// The search of a hosted build on a processor without a vector search here
// (32-bit x86, riscv64, ppc64el, s390x): the search for a byte, which runs
// over every read for Ctrl-Z, as a loop over the C library's memchr, which
// each such system writes for its own processor. See byte_search.h.
//
// The stamp search is no memchr loop: every character of the stamp is a
// digit or '-', which a log holds every few bytes, and a call of memchr per
// such byte cost more than the searches below (measured with callgrind and
// wall time on bench/make_log's logs). On a 64-bit processor the algorithm
// of vector_search.h takes words of eight bytes, whose compares run side by
// side; on a 32-bit one, whose words hold only four, the portable search's
// skip search takes fewer instructions. A freestanding build (DOS) has no
// such memchr (a byte loop there), so it keeps the portable search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "upload/byte_search.h"
#include "upload/search_portable.h"
#include "upload/vector_search.h"

namespace freshlist::detail {

using LibcStampSearch = std::conditional_t<sizeof(void*) >= sizeof(std::uint64_t),
                                           VectorSearch<WordsOf<std::uint64_t>>, PortableSearch>;

struct LibcSearch : LibcStampSearch {
  static constexpr const char* kName = "libc";

  // memchr wants a length, and the searches know none: they stop at what the
  // caller put after the data. So memchr is asked about pieces of the bytes
  // that they may read, one after another: a piece without `c` still ends
  // before what they look for, and the next starts at most there.
  static const char* find_byte(const char* from, char c) {
    for (const char* at = from;; at += kSearchOverrun) {
      if (const void* found = std::memchr(at, c, kSearchOverrun); found != nullptr) {
        return static_cast<const char*>(found);
      }
    }
  }
};

}  // namespace freshlist::detail
