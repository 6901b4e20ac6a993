// The commas of a line as the selection rule (line_reader.h) asks for them:
// the second from the line's start, and the first at or after a place. Each
// is kept as bit masks, one bit a character, made by the searches' block_marks.
// Plain structs, not templates of a search: a file built for a wider
// instruction set (log_scan_avx2.cpp and its like) includes this header
// before its target switch, so that these functions are built as for any
// processor in every file, and no copy of them built for a wider set can be
// taken in place of the others at the link.
#pragma once

#include <cstddef>
#include <cstdint>

#include "upload/bytes.h"
#include "upload/search/byte_search.h"

namespace freshlist::detail {

// The commas among a line's kept characters: bit i of word i / 64 set where
// the line's character i is one. Marks at or past the line's end may be set
// too, and do not count. `from` gives the first mark at or after a place, or
// kNone, which lies past every line's end.
struct Commas {
  static constexpr std::size_t kWords = 4;
  static_assert(kMaxLineLength <= 64 * kWords);
  static constexpr std::size_t kNone = 64 * kWords;

  [[nodiscard]] std::size_t from(std::size_t from) const {
    for (std::size_t word = from / 64; word < kWords; ++word) {
      std::uint64_t live = words[word];
      if (word == from / 64) {
        live &= ~std::uint64_t{0} << (from % 64);
      }
      if (live != 0) {
        return 64 * word + static_cast<std::size_t>(countr_zero64(live));
      }
    }
    return kNone;
  }

  // The second mark from the line's start.
  [[nodiscard]] std::size_t second() const { return from(from(0) + 1); }

  std::uint64_t words[kWords];
};

// The same for a line shorter than 128 characters, as most are: two words
// that stay in registers, where the four of Commas, indexed by a variable,
// have to be stored and loaded again. Measured with callgrind on 30 MB of
// bench/run's logs, it takes 10 % fewer instructions on the log of the day's
// uploads and 7 % fewer on the varied one, and as much less wall time.
struct ShortCommas {
  static constexpr std::size_t kNone = 128;

  [[nodiscard]] std::size_t from(std::size_t from) const {
    if (from < 64) {
      const std::uint64_t live = low & (~std::uint64_t{0} << from);
      if (live != 0) {
        return static_cast<std::size_t>(countr_zero64(live));
      }
      from = 64;
    }
    if (from >= 128) {
      return kNone;
    }
    const std::uint64_t live = high & (~std::uint64_t{0} << (from - 64));
    return live != 0 ? 64 + static_cast<std::size_t>(countr_zero64(live)) : kNone;
  }

  // The same as from(from(0) + 1), where the first word holds both marks,
  // as it nearly always does, in three operations.
  [[nodiscard]] std::size_t second() const {
    const std::uint64_t after_first = low & (low - 1);
    if (after_first != 0) {
      return static_cast<std::size_t>(countr_zero64(after_first));
    }
    return from(from(0) + 1);
  }

  std::uint64_t low;
  std::uint64_t high;
};

// The commas among a line's first 64 bytes alone, for the scan over an index
// (index_scan.h), which judges most lines from those without a branch. Where
// the mark asked for lies among the 64, the same as Commas; where it does
// not, some place of 64 or more, at or after the one asked about, which the
// caller then does not take for a comma (it judges the line otherwise).
struct FirstCommas {
  [[nodiscard]] std::size_t second() const {
    return static_cast<std::size_t>(countr_zero64(word & (word - 1)));
  }

  // From a place of 64 or more, the shift gives marks that do not count, at
  // least 64 on.
  [[nodiscard]] std::size_t from(std::size_t from) const {
    return from + static_cast<std::size_t>(countr_zero64(word >> (from % 64)));
  }

  std::uint64_t word;
};

}  // namespace freshlist::detail
