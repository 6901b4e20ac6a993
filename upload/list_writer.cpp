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
  next_ = start;
  const ByteSink::Result result = sink_.write({start, used});
  if (!result.failed) {
    whole_line_bytes_ += used;
    return true;
  }
  failed_ = true;
  room_end_ = start;
  // A name never holds a CR (it ends the log line), so the last CR whose LF
  // was accepted too closes the last whole line that reached the sink.
  std::size_t whole = 0;
  for (std::size_t i = result.written; i >= 2; --i) {
    if (start[i - 2] == '\r') {
      whole = i;
      break;
    }
  }
  whole_line_bytes_ += whole;
  return false;
}

}  // namespace freshlist
