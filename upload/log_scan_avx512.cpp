// The scan on the AVX-512 search, which scan_log takes only on a processor
// that has AVX-512 F and BW, BMI1, BMI2 and POPCNT, under a system that saves
// the AVX-512 registers. Built as upload/log_scan_avx2.cpp is, for its own
// set: what it includes first, and shares with the other files, as for any
// processor; everything after the target switch for those.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "upload/commas.h"
#include "upload/date_stamp.h"
#include "upload/list_writer.h"
#include "upload/log_scan.h"
#include "upload/scan_buffers.h"
#include "upload/search/byte_search.h"

#define FRESHLIST_TARGET "avx512f,avx512bw,bmi,bmi2,popcnt"
#include "upload/search/target_begin.h"

#include "upload/line_scan.h"
#include "upload/search/avx512.h"

namespace freshlist::detail {

ScanResult scan_log_avx512(ByteSource& log, ByteSink& list, const DateStamp& stamp,
                           LineIndexUse index_use) {
  return scan_log_on<Avx512Search>(log, list, stamp, index_use);
}

}  // namespace freshlist::detail

#include "upload/search/target_end.h"
