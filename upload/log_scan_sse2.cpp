// The scan on the SSE2 search, part of every x86-64 processor: no check at
// run time.
#include "upload/backends.h"
#include "upload/line_scan.h"
#include "upload/search/sse2.h"

namespace freshlist::detail {

constinit const BackendScan sse2_backend{&always_usable, &scan_log_on<Sse2Search>,
                                         LineScan<Sse2Search>::kIndexesLines};

}  // namespace freshlist::detail
