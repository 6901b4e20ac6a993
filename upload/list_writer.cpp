#include "upload/list_writer.h"

#include <cstring>

namespace freshlist {

ListWriter::ListWriter(ByteSink& sink) : sink_(sink), buffer_(new char[kBufferSize + kCopyBlock]) {}

bool ListWriter::flush() {
  if (failed_) {
    return false;
  }
  if (used_ == 0) {
    return true;
  }
  const ByteSink::Result result = sink_.write({buffer_.get(), used_});
  if (!result.failed) {
    whole_line_bytes_ += used_;
    used_ = 0;
    return true;
  }
  failed_ = true;
  // A name never holds a CR (it ends the log line), so the last CR whose LF
  // was accepted too closes the last whole line that reached the sink.
  std::size_t whole = 0;
  for (std::size_t i = result.written; i >= 2; --i) {
    if (buffer_[i - 2] == '\r') {
      whole = i;
      break;
    }
  }
  whole_line_bytes_ += whole;
  used_ = 0;
  return false;
}

}  // namespace freshlist
