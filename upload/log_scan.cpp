#include "upload/log_scan.h"

#include <cstdint>

#if defined(FRESHLIST_HAVE_AVX512)
#include <cpuid.h>
#endif

#include "upload/line_scan.h"
#include "upload/search/portable.h"
#if defined(FRESHLIST_HAVE_LIBC)
#include "upload/search/libc.h"
#endif
#if defined(FRESHLIST_HAVE_SSE2)
#include "upload/search/sse2.h"
#endif
#if defined(FRESHLIST_HAVE_NEON)
// NEON is part of every ARM64 processor: built into this file like SSE2, with
// no check at run time.
#include "upload/search/neon.h"
#endif

namespace freshlist {

namespace detail {

#if defined(FRESHLIST_HAVE_AVX2)
// In upload/log_scan_avx2.cpp, the one file built for AVX2 (and BMI).
ScanResult scan_log_avx2(ByteSource& log, ByteSink& list, const DateStamp& stamp,
                         LineIndexUse index_use);
#endif
#if defined(FRESHLIST_HAVE_AVX512)
// In upload/log_scan_avx512.cpp, the one file built for AVX-512.
ScanResult scan_log_avx512(ByteSource& log, ByteSink& list, const DateStamp& stamp,
                           LineIndexUse index_use);
#endif

namespace {

#if defined(FRESHLIST_HAVE_SSE2)
constexpr bool kHaveSse2 = true;
#else
constexpr bool kHaveSse2 = false;
#endif

#if defined(FRESHLIST_HAVE_NEON)
constexpr bool kHaveNeon = true;
#else
constexpr bool kHaveNeon = false;
#endif

#if defined(FRESHLIST_HAVE_LIBC)
constexpr bool kHaveLibc = true;
#else
constexpr bool kHaveLibc = false;
#endif

#if defined(FRESHLIST_HAVE_AVX512)
// Whether the processor has AVX-512 F and BW and the system saves the state
// that they need: the opmask registers, the upper halves of ZMM0-15 and
// ZMM16-31, besides SSE's and AVX's (bits 1, 2 and 5-7 of XCR0). A system
// that does not would lose those registers at every switch of tasks.
// Asked of the processor here rather than of __builtin_cpu_supports, whose
// look at XCR0 for AVX-512 depends on the compiler's version.
bool avx512_usable() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  constexpr unsigned kOsXsave = 1U << 27;  // leaf 1, ECX
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & kOsXsave) == 0) {
    return false;
  }
  unsigned xcr0 = 0;
  unsigned xcr0_high = 0;
  // XGETBV, which the file is not built for.
  asm("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));  // NOLINT(hicpp-no-assembler)
  constexpr unsigned kZmmState = 0xe6;
  if ((xcr0 & kZmmState) != kZmmState) {
    return false;
  }
  constexpr unsigned kAvx512F = 1U << 16;   // leaf 7, EBX
  constexpr unsigned kAvx512Bw = 1U << 30;  // leaf 7, EBX
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 &&
         (ebx & (kAvx512F | kAvx512Bw)) == (kAvx512F | kAvx512Bw);
}
#endif

Backend best_search() {
#if defined(FRESHLIST_HAVE_AVX512)
  // The BMI and POPCNT that the AVX2 file is built for, below, which the
  // AVX-512 file is built for too.
  if (avx512_usable() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt")) {
    return Backend::avx512;
  }
#endif
#if defined(FRESHLIST_HAVE_AVX2)
  // Also asks the system whether it saves the AVX registers. The AVX2 file
  // is built for BMI1 and BMI2 too, which every processor with AVX2 so far
  // has: a count of trailing zeros that needs no test for a word of none.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt")) {
    return Backend::avx2;
  }
#endif
  if (kHaveNeon) {
    return Backend::neon;
  }
  if (kHaveSse2) {
    return Backend::sse2;
  }
  return kHaveLibc ? Backend::libc : Backend::portable;
}

// The search that scan_log runs on: the best one, from the first scan on,
// unless the tests have picked another. Plain globals, not a static of a
// function, whose guard a freestanding build could not link.
constinit Backend chosen_search = Backend::portable;
constinit bool search_chosen = false;

constinit LineIndexUse index_use = LineIndexUse::by_density;

}  // namespace

const char* search_name(Backend search) {
  switch (search) {
    case Backend::sse2:
      return "sse2";
    case Backend::avx2:
      return "avx2";
    case Backend::avx512:
      return "avx512";
    case Backend::neon:
      return "neon";
    case Backend::libc:
      return "libc";
    case Backend::portable:
      break;
  }
  return PortableSearch::kName;
}

bool search_available(Backend search) {
  switch (search) {
    case Backend::portable:
      return true;
    case Backend::sse2:
      return kHaveSse2;
    case Backend::avx2:
      // Where the processor has AVX-512, it has AVX2 too.
      return best_search() == Backend::avx2 || best_search() == Backend::avx512;
    case Backend::avx512:
      return best_search() == Backend::avx512;
    case Backend::neon:
      return kHaveNeon;
    case Backend::libc:
      return kHaveLibc;
  }
  return false;
}

void use_line_index(LineIndexUse use) {
  index_use = use;
}

Backend scan_search() {
  if (!search_chosen) {
    chosen_search = best_search();
    search_chosen = true;
  }
  return chosen_search;
}

void use_search(Backend search) {
  chosen_search = search_available(search) ? search : best_search();
  search_chosen = true;
}

ScanResult scan_log_with(Backend search, ByteSource& log, ByteSink& list, const DateStamp& stamp) {
  switch (search) {
#if defined(FRESHLIST_HAVE_AVX512)
    case Backend::avx512:
      return scan_log_avx512(log, list, stamp, index_use);
#endif
#if defined(FRESHLIST_HAVE_AVX2)
    case Backend::avx2:
      return scan_log_avx2(log, list, stamp, index_use);
#endif
#if defined(FRESHLIST_HAVE_SSE2)
    case Backend::sse2:
      return scan_log_on<Sse2Search>(log, list, stamp, index_use);
#endif
#if defined(FRESHLIST_HAVE_NEON)
    case Backend::neon:
      return scan_log_on<NeonSearch>(log, list, stamp, index_use);
#endif
#if defined(FRESHLIST_HAVE_LIBC)
    case Backend::libc:
      return scan_log_on<LibcSearch>(log, list, stamp, index_use);
#endif
    default:
      return scan_log_on<PortableSearch>(log, list, stamp, index_use);
  }
}

}  // namespace detail

ScanResult scan_log(ByteSource& log, ByteSink& list, const DateStamp& stamp) {
  return detail::scan_log_with(detail::scan_search(), log, list, stamp);
}

}  // namespace freshlist
