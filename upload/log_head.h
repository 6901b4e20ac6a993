// Whether a file starts as a transfer log does, told by its first line: a run
// handed the log in the list's place (the two paths swapped) must not empty
// it. No list that the program writes starts so: each of its lines is a name
// text, which holds one comma at most, and the first line ends at its CR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "upload/bytes.h"

namespace freshlist {

// The most of a file's start that is looked at: its first line as the log's
// reader keeps it.
inline constexpr std::size_t kHeadSize = kMaxLineLength;

// True when the first line of `head`, a file's first bytes (up to its first
// CR, at most kHeadSize of them), has two commas or more and a log's date,
// NN-NN-NNNN in digits and hyphens, in the ten characters after the second.
// The entry's kind is not looked at: a log may start with any entry.
constexpr bool starts_as_log(std::span<const char> head) {
  // Small counts, in bytes: DOS's segment has little room for code.
  std::uint8_t seen = 0;  // the commas, up to two, then the date's characters too
  for (std::size_t at = 0; at < head.size() && at < kHeadSize; ++at) {
    const char c = head[at];
    if (c == '\r') {
      return false;
    }
    if (seen < 2) {
      if (c == ',') {
        ++seen;
      }
      continue;
    }
    // Hyphens third and sixth in the date.
    if (seen == 4 || seen == 7 ? c != '-' : static_cast<std::uint8_t>(c - '0') > 9) {
      return false;
    }
    if (++seen == 12) {
      return true;
    }
  }
  return false;
}

}  // namespace freshlist
