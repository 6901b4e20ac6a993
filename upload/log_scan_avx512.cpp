// The scan on the AVX-512 search, which scan_log takes only on a processor
// that has AVX-512 F and BW, BMI1, BMI2 and POPCNT, under a system that saves
// the AVX-512 registers. Built as upload/log_scan_avx2.cpp is, for its own
// set: what it includes first, and shares with the other files, as for any
// processor; everything after the target switch for those.
#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "upload/backends.h"
#include "upload/commas.h"
#include "upload/date_stamp.h"
#include "upload/list_writer.h"
#include "upload/log_scan.h"
#include "upload/scan_buffers.h"
#include "upload/search/byte_search.h"

namespace freshlist::detail {

namespace {

// Whether the processor has AVX-512 F and BW and the system saves the state
// that they need: the opmask registers, the upper halves of ZMM0-15 and
// ZMM16-31, besides SSE's and AVX's (bits 1, 2 and 5-7 of XCR0). A system
// that does not would lose those registers at every switch of tasks.
// Asked of the processor here rather than of __builtin_cpu_supports, whose
// look at XCR0 for AVX-512 depends on the compiler's version.
bool avx512_registers_saved() {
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

// With the AVX2, BMI and POPCNT that the AVX2 file is built for, which this
// file is built for too.
bool avx512_usable() {
  return avx512_registers_saved() && __builtin_cpu_supports("avx2") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}

}  // namespace

}  // namespace freshlist::detail

#define FRESHLIST_TARGET "avx512f,avx512bw,bmi,bmi2,popcnt"
#include "upload/search/target_begin.h"

#include "upload/line_scan.h"
#include "upload/search/avx512.h"

namespace freshlist::detail {

constinit const BackendScan avx512_backend{&avx512_usable, &scan_log_on<Avx512Search>,
                                           LineScan<Avx512Search>::kIndexesLines};

}  // namespace freshlist::detail

#include "upload/search/target_end.h"
