/*
 * Hands the lines that the header's inline functions gathered to the sink in one write, and counts
 * the whole-line bytes it accepted.
 */
#include "upload/list_writer.h"

#include <cstring>

namespace freshlist {

ListWriter::ListWriter(ByteSink& sink, std::span<char, kBufferSize> buffer)
    : sink_(sink), buffer_(buffer.data()), next_(buffer_), room_end_(buffer_ + kBufferSize) {}

bool ListWriter::flush() {
  if (failed_) {
    return false;
  }
  char* const start = buffer_;
  const auto used = static_cast<std::size_t>(next_ - start);
  if (used == 0) {
    return true;
  }
  // Needed on failure too: with room_end_ then also at start, room() is 0, not a wrapped
  // difference.
  next_ = start;
  const ByteSink::Result result = sink_.write({start, used});
  if (!result.failed) {
    whole_line_bytes_ += used;
    return true;
  }
  failed_ = true;
  room_end_ = start;
  whole_line_bytes_ += whole_lines_in(start, result.written);
  return false;
}

}  // namespace freshlist
