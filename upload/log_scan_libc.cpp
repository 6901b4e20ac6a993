// The scan on the search over the C library's memchr, which a processor
// without a vector search takes.
#include "upload/backends.h"
#include "upload/line_scan.h"
#include "upload/search/libc.h"

namespace freshlist::detail {

constinit const BackendScan libc_backend{&always_usable, &scan_log_on<LibcSearch>,
                                         LineScan<LibcSearch>::kIndexesLines};

}  // namespace freshlist::detail
