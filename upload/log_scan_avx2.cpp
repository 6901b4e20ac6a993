// The scan on the AVX2 search, which scan_log takes only on a processor that
// has AVX2, BMI1, BMI2 and POPCNT. What this file includes first, and shares with the
// other files, is built as for any processor; everything after the target
// switch below is built for those: the AVX2 search and the scan's template
// over it, which no other file builds. So no code for AVX2 can end up shared with, and run in
// place of, the code of the other searches.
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

// Also asks the system whether it saves the AVX registers. The file is built
// for BMI1 and BMI2 too, which every processor with AVX2 so far has: a count
// of trailing zeros that needs no test for a word of none.
bool avx2_usable() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

}  // namespace

}  // namespace freshlist::detail

#define FRESHLIST_TARGET "avx2,bmi,bmi2,popcnt"
#include "upload/search/target_begin.h"

#include "upload/line_scan.h"
#include "upload/search/avx2.h"

namespace freshlist::detail {

constinit const BackendScan avx2_backend{&avx2_usable, &scan_log_on<Avx2Search>,
                                         LineScan<Avx2Search>::kIndexesLines};

}  // namespace freshlist::detail

#include "upload/search/target_end.h"
