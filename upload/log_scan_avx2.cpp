// The scan on the AVX2 search. This file alone is built for AVX2 (see
// CMakeLists.txt), and the scan comes here only on a processor that has it.
// Everything it runs is its own build: the scan is a template of the search,
// and what it shares with the other files is always inlined.
#include "upload/line_scan.h"
#include "upload/log_scan.h"
#include "upload/search_avx2.h"

namespace freshlist::detail {

ScanResult scan_log_avx2(ByteSource& log, ByteSink& list, const DateStamp& stamp) {
  return scan_log_on<Avx2Search>(log, list, stamp);
}

}  // namespace freshlist::detail
