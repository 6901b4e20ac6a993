// What each backend's file (upload/log_scan_NAME.cpp, one per line of
// upload/search/backends.def) gives the choice in log_scan.cpp: whether this
// processor (and its system) can run the search, and the scan on it.
#pragma once

#include "upload/bytes.h"
#include "upload/date_stamp.h"
#include "upload/scan_result.h"

namespace freshlist::detail {

#define FRESHLIST_BACKEND(name)                                                       \
  bool name##_usable();                                                               \
  ScanResult scan_log_##name(ByteSource& log, ByteSink& list, const DateStamp& stamp, \
                             LineIndexUse index_use);
#include "upload/search/backends.def"
#undef FRESHLIST_BACKEND

}  // namespace freshlist::detail
