// The scan on the SSE2 search, part of every x86-64 processor: no check at
// run time.
#include "upload/backends.h"
#include "upload/line_scan.h"
#include "upload/search/sse2.h"

namespace freshlist::detail {

bool sse2_usable() {
  return true;
}

ScanResult scan_log_sse2(ByteSource& log, ByteSink& list, const DateStamp& stamp,
                         LineIndexUse index_use) {
  return scan_log_on<Sse2Search>(log, list, stamp, index_use);
}

}  // namespace freshlist::detail
