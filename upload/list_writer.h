// Collects list lines in a buffer and hands them to the sink in large writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "upload/log_scan.h"

namespace freshlist {

class ListWriter {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

  explicit ListWriter(ByteSink& sink);

  // Appends `text` and CR LF. Does nothing once a write has failed.
  void write_line(std::string_view text);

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
