// The part of a list that a reader may trust after a write failure.
#pragma once

#include <cstddef>
#include <string>

namespace freshlist::testing {

// Bytes of the whole lines (up to and including their CR LF) among the first
// `size` bytes of `list`. A name never holds a CR: it ends the log's line.
inline std::size_t whole_line_bytes(const std::string& list, std::size_t size) {
  if (size >= list.size()) {
    return list.size();
  }
  const std::size_t cr = size < 2 ? std::string::npos : list.rfind('\r', size - 2);
  return cr == std::string::npos ? 0 : cr + 2;
}

}  // namespace freshlist::testing
