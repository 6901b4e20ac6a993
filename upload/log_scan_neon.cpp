// The scan on the NEON search, part of every ARM64 processor: no check at run
// time.
#include "upload/backends.h"
#include "upload/line_scan.h"
#include "upload/search/neon.h"

namespace freshlist::detail {

constinit const BackendScan neon_backend{&always_usable, &scan_log_on<NeonSearch>,
                                         LineScan<NeonSearch>::kIndexesLines};

}  // namespace freshlist::detail
