// The scan on the portable search, of 32-bit words (upload/search/portable.h),
// which every build has, and which the DOS build runs.
#include "upload/backends.h"
#include "upload/line_scan.h"
#include "upload/search/portable.h"

namespace freshlist::detail {

bool portable_usable() {
  return true;
}

ScanResult scan_log_portable(ByteSource& log, ByteSink& list, const DateStamp& stamp,
                             LineIndexUse index_use) {
  return scan_log_on<PortableSearch>(log, list, stamp, index_use);
}

}  // namespace freshlist::detail
