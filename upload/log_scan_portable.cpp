// The scan on the portable search, of 32-bit words (upload/search/portable.h),
// which every build has, and which the DOS build runs.
#include "upload/backends.h"
#include "upload/line_scan.h"
#include "upload/search/portable.h"

namespace freshlist::detail {

constinit const BackendScan portable_backend{&always_usable, &scan_log_on<PortableSearch>,
                                             LineScan<PortableSearch>::kIndexesLines};

}  // namespace freshlist::detail
