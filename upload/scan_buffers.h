// The scan's buffers, static so that a scan cannot fail for memory once it
// has started. One set serves the scans of every search: there is one scan
// at a time, in one thread. Their size is all that a platform has to make
// room for. Inline variables, defined here for every file that includes
// this header and laid out once by the linker: so the scan, in whichever
// file a search builds it, needs nothing defined above it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "upload/bytes.h"
#include "upload/search/byte_search.h"

namespace freshlist::detail {

// The open line is moved to just before the read area, so that it and its
// continuation lie in one piece; the backward search may read a little
// before it.
inline constexpr std::size_t kCarryRoom = kMaxLineLength + kSearchUnderrun;

struct ScanBuffers {
  // The read area starts at a multiple of 64, as the searches' blocks do.
  static constexpr std::size_t kAreaStart = (kCarryRoom + 63) / 64 * 64;

  alignas(64) char log[kAreaStart + kReadSize + kSearchOverrun];
  char list[kListBufferSize];
};
inline constinit ScanBuffers scan_buffers{};
// A read of the source's own has the same room around it.
static_assert(ScanBuffers::kAreaStart <= kReadRoomBefore && kSearchOverrun <= kReadRoomAfter);

// The line ends of a span of the read area, for the scan over an index
// (index_scan.h): offsets from the span's start, of every CR (and Ctrl-Z) in
// it, and a few written past the count. Only a build whose search indexes
// lines uses it, and only there is it laid out (not in DOS's: its segment
// has no room).
struct LineEndIndex {
  // Bytes of the read area indexed at a time: the index stays in the first
  // level cache, and the bytes are still there when their lines are judged.
  static constexpr std::size_t kSpan = 8192;
  // Line ends written for each block of 64 bytes before a branch on how many
  // there are.
  static constexpr std::size_t kAtOnce = 2;
  static_assert(kSpan % 64 == 0 && kSpan + 64 <= 65536);
  std::uint16_t at[kSpan + kAtOnce];
};
inline constinit LineEndIndex line_end_index{};

}  // namespace freshlist::detail
