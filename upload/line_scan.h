// The log scan's work, as a template of the search backend
// (search/byte_search.h): each backend's source file builds it with its own
// search. Only those files include this header. Each read is scanned by the
// stamp search (stamp_scan.h) or over an index of its line ends
// (index_scan.h), both by the rules of line_reader.h.
#pragma once

#include <cstddef>
#include <string_view>

#include "upload/bytes.h"
#include "upload/date_stamp.h"
#include "upload/index_scan.h"
#include "upload/list_writer.h"
#include "upload/scan_buffers.h"
#include "upload/scan_result.h"
#include "upload/stamp_scan.h"

namespace freshlist::detail {

// The scan over the reads of one log.
template <typename Search>
class LineScan : public StampScan<Search> {
  using Index = IndexScan<Search>;

 public:
  static constexpr bool kIndexesLines = Index::kIndexes;

  // `area` has kCarryRoom bytes before it and kReadSize + kSearchOverrun
  // after. `use` says where reads are scanned over the index (log_scan.h).
  LineScan(char* area, std::string_view date, ListWriter& list, LineIndexUse use)
      : StampScan<Search>(area, date, list, use) {}

  // Scans `size` bytes just read into the area. False when the log ended at
  // a Ctrl-Z.
  bool scan(std::size_t size) {
    if constexpr (!Index::kIndexes) {
      return scan_read(size);
    } else {
      this->listed_ = 0;
      this->lines_ = 0;
      const bool goes_on = scan_read(size);
      this->indexing_ = this->index_next(size);
      return goes_on;
    }
  }

 private:
  bool scan_read(std::size_t size);
};

// Out of the class, and so not inline: GCC then builds it as a function of
// its own, into which the stamp search is inlined, as the scan runs fastest.
template <typename Search>
bool LineScan<Search>::scan_read(std::size_t size) {
  const char* const line = this->start_read(size);
  if (line == nullptr) {
    return !this->log_ends_;
  }
  if constexpr (Index::kIndexes) {
    if (this->indexing_) {
      return this->scan_indexed(line);
    }
  }
  return this->scan_stamps(line);
}

// The whole scan with one search backend.
template <typename Search>
ScanResult scan_log_on(ByteSource& log, ByteSink& list, const DateStamp& stamp,
                       LineIndexUse index_use) {
  ListWriter writer(list, scan_buffers.list);
  char* const area = scan_buffers.log + ScanBuffers::kAreaStart;
  LineScan<Search> scan(area, stamp.text(), writer, index_use);
  ScanResult result;

  for (;;) {
    const ByteSource::Result got = log.read({area, kReadSize});
    if (got.failed) {
      // The line read so far is dropped: nothing more is written after a
      // failed read.
      result.end = ScanResult::End::read_failed;
      break;
    }
    if (got.size == 0) {
      // Once a log: a line left open where the log is not settled is one
      // that another process may still be writing, and is dropped.
      if (log.settled()) {
        scan.finish();
      }
      break;
    }
    if constexpr (kThreadsBehindTheScan) {
      if (got.at != nullptr) {
        scan.move_to(got.at);
      }
    }
    if (!scan.scan(got.size) || writer.failed()) {
      break;
    }
  }

  // finish() also reports a write that failed earlier in the scan.
  result.list_failed = !writer.finish();
  if (result.list_failed && result.end == ScanResult::End::end_of_log) {
    result.end = ScanResult::End::write_failed;
  }
  result.list_bytes = writer.whole_line_bytes();
  return result;
}

}  // namespace freshlist::detail
