// What each backend's file (upload/log_scan_NAME.cpp, one per line of
// upload/search/backends.def) gives the choice in log_scan.cpp.
#pragma once

#include "upload/bytes.h"
#include "upload/date_stamp.h"
#include "upload/scan_result.h"

namespace freshlist::detail {

struct BackendScan {
  // Whether this processor (and its system) can run the search.
  bool (*usable)();
  // The scan on it.
  ScanResult (*scan)(ByteSource& log, ByteSink& list, const DateStamp& stamp,
                     LineIndexUse index_use);
  // Whether that scan takes the index of line ends where most lines of a
  // read are listed (index_scan.h).
  bool indexes_lines;
};

// For a search that every processor of the build's target has.
inline bool always_usable() {
  return true;
}

#define FRESHLIST_BACKEND(name) extern const BackendScan name##_backend;
#include "upload/search/backends.def"
#undef FRESHLIST_BACKEND

}  // namespace freshlist::detail
