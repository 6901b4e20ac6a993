// The scan on the search over the C library's memchr, which a processor
// without a vector search takes.
#include "upload/backends.h"
#include "upload/line_scan.h"
#include "upload/search/libc.h"

namespace freshlist::detail {

bool libc_usable() {
  return true;
}

ScanResult scan_log_libc(ByteSource& log, ByteSink& list, const DateStamp& stamp,
                         LineIndexUse index_use) {
  return scan_log_on<LibcSearch>(log, list, stamp, index_use);
}

}  // namespace freshlist::detail
