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
    if constexpr (kThreadsBehindTheScan) {
      // The sink writes from this buffer: the next lines go into its own.
      if (result.buffer != nullptr) {
        buffer_ = next_ = result.buffer;
        room_end_ = buffer_ + kBufferSize;
      }
    }
    return true;
  }
  return fail(result, whole_lines_in(start, result.written));
}

bool ListWriter::finish() {
  const bool flushed = flush();
  if constexpr (!kThreadsBehindTheScan) {
    return flushed;
  }
  // The sink is waited for after a failure too: it may still be writing.
  const ByteSink::Result result = sink_.finish();
  if (!result.failed) {
    return flushed;
  }
  next_ = buffer_;
  return fail(result, 0);
}

bool ListWriter::fail(const ByteSink::Result& result, std::size_t written_here) {
  failed_ = true;
  room_end_ = next_;
  whole_line_bytes_ += written_here;
  if constexpr (kThreadsBehindTheScan) {
    whole_line_bytes_ -= result.taken_back;
  }
  return false;
}

}  // namespace freshlist
