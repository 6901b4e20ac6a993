// What tells a log rewritten in place between two reads: the host emptied it
// and wrote it anew. The file is the same (its identity does not change), and
// its size and times change as they do when the host appends: neither tells.
// Its bytes do. The bytes just before the place of each read are read once
// more and compared with what the reads gave there: a log that holds others
// there now is not the one that the reading began, and the reading ends, as
// for a log cut shorter. Otherwise the next read would list a line of which
// the start is the old log's and the rest the new one's, and then the new
// log's entries after the old ones.
//
// They are read again just before the read's bytes: on Linux in the same
// call (preadv), which costs nothing measurable; on Windows, where no such
// call reads into two buffers, by a step back of the file's pointer and a
// read of its own, as cheap (under Wine a read at a place of its own, with
// no step back, took 2.5 times as long over a whole log). What cannot be
// told: a log rewritten with the same bytes there, which reads on as one
// log, and a rewrite that overtakes the reading within one read.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>

namespace freshlist {

class LogTail {
 public:
  // Enough for most of a log line: a rewrite rarely has the same bytes
  // there at the same place.
  static constexpr std::size_t kSize = 64;

  // How many bytes before the next read's place are to be read again: the
  // last ones that the reads gave, up to kSize.
  [[nodiscard]] std::size_t size() const { return size_; }

  // Whether `again`, as many bytes as were read again, are those that the
  // reads gave there. A log found otherwise stays so: every later call says
  // so too.
  bool same(std::span<const char> again) {
    changed_ = changed_ || again.size() != size_ ||
               (size_ != 0 && std::memcmp(again.data(), bytes_, size_) != 0);
    return !changed_;
  }

  // Keeps the last bytes of `got`, what a read gave, after the ones kept.
  void keep(std::span<const char> got) {
    if (got.size() >= kSize) {
      std::memcpy(bytes_, got.data() + got.size() - kSize, kSize);
      size_ = kSize;
      return;
    }
    const std::size_t old = size_ < kSize - got.size() ? size_ : kSize - got.size();
    std::memmove(bytes_, bytes_ + size_ - old, old);
    std::memcpy(bytes_ + old, got.data(), got.size());
    size_ = old + got.size();
  }

 private:
  char bytes_[kSize];  // only the first size_ are ever read
  std::size_t size_ = 0;
  bool changed_ = false;
};

}  // namespace freshlist
