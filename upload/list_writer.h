// Collects list lines in a buffer and hands them to the sink in large writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "upload/log_scan.h"

namespace freshlist {

class ListWriter {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

  explicit ListWriter(ByteSink& sink);

  // Appends `text` and CR LF. Does nothing once a write has failed. Inline:
  // on a log of nothing but the day's uploads it runs for every line.
  void write_line(std::string_view text) {
    if (failed_) {
      return;
    }
    // A name is shorter than a log line, so after a flush it always fits.
    static_assert(kMaxLineLength + 2 <= kBufferSize);
    if (kBufferSize - used_ < text.size() + 2 && !flush()) {
      return;
    }
    char* const out = buffer_.get() + used_;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\r';
    out[text.size() + 1] = '\n';
    used_ += text.size() + 2;
  }

  // Names up to this long are copied by write_line_from_buffer as one block.
  static constexpr std::size_t kCopyBlock = 32;

  // write_line for a text that has at least kCopyBlock readable bytes from
  // its start, such as a name in the read buffer, which has room after its
  // data: a short name is then copied as one fixed block instead of by a call,
  // which on a log of nothing but the day's uploads is much of the work.
  void write_line_from_buffer(std::string_view text) {
    if (text.size() > kCopyBlock) {
      write_line(text);
      return;
    }
    if (failed_) {
      return;
    }
    if (kBufferSize - used_ < text.size() + 2 && !flush()) {
      return;
    }
    // What the block copies past the text lands in the buffer's spare room,
    // or is written over by the next line.
    char* const out = buffer_.get() + used_;
    std::memcpy(out, text.data(), kCopyBlock);
    out[text.size()] = '\r';
    out[text.size() + 1] = '\n';
    used_ += text.size() + 2;
  }

  // Hands everything pending to the sink. Returns false once a write failed.
  bool flush();

  [[nodiscard]] bool failed() const { return failed_; }

  // Bytes of whole lines that the sink accepted.
  [[nodiscard]] std::uint64_t whole_line_bytes() const { return whole_line_bytes_; }

 private:
  ByteSink& sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t whole_line_bytes_ = 0;
  bool failed_ = false;
};

}  // namespace freshlist
