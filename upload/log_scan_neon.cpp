// The scan on the NEON search, part of every ARM64 processor: no check at run
// time.
#include "upload/backends.h"
#include "upload/line_scan.h"
#include "upload/search/neon.h"

namespace freshlist::detail {

bool neon_usable() {
  return true;
}

ScanResult scan_log_neon(ByteSource& log, ByteSink& list, const DateStamp& stamp,
                         LineIndexUse index_use) {
  return scan_log_on<NeonSearch>(log, list, stamp, index_use);
}

}  // namespace freshlist::detail
