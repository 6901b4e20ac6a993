// What the log scan gives back (log_scan.h), and how it is told where to
// scan over an index of line ends: apart from log_scan.h, so that the scan's
// templates (line_scan.h and the headers under it), which log_scan.cpp
// builds, need nothing of the file that builds them.
#pragma once

#include <cstdint>

namespace freshlist {

struct ScanResult {
  enum class End : std::uint8_t { end_of_log, read_failed, write_failed };

  // The first failure, when there was one.
  End end = End::end_of_log;
  // Whether a write of the list failed, whatever failed first: a read that
  // fails may be followed by a last write that fails too, and the list then
  // holds the start of a line all the same.
  bool list_failed = false;
  // Bytes of whole list lines that the sink accepted. After a write failure
  // the sink may hold more than this: the start of a line that was cut short.
  std::uint64_t list_bytes = 0;
};

namespace detail {

// Where the scan judges each line of a read over an index of its line ends
// rather than searching for the stamp (line_scan.h): by the share of lines
// listed in the read before, as the program does, or, for the tests, in
// every read or none. Only the vector searches index lines.
enum class LineIndexUse : std::uint8_t { by_density, always, never };

}  // namespace detail

}  // namespace freshlist
