// In-memory log and list for running the scan without files: the log is handed
// out in reads of a chosen size, and either side can fail at a chosen byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "upload/bytes.h"

namespace freshlist::testing {

inline constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

class MemorySource final : public ByteSource {
 public:
  // Hands out at most `read_size` bytes per read; the read that would start at
  // or pass `fail_at` fails instead.
  explicit MemorySource(std::string_view bytes, std::size_t read_size = kNever,
                        std::size_t fail_at = kNever)
      : MemorySource(bytes, std::vector<std::size_t>{read_size}, fail_at) {}

  // Hands out reads of the sizes in `read_sizes`, in turn, over and over.
  MemorySource(std::string_view bytes, std::vector<std::size_t> read_sizes,
               std::size_t fail_at = kNever)
      : bytes_(bytes), read_sizes_(std::move(read_sizes)), fail_at_(fail_at) {}

  Result read(std::span<char> into) override {
    if (blocks_.empty() || into.size() != kReadSize) {
      return read_here(into);
    }
    if (lent_ != nullptr) {
      std::memset(lent_->bytes, '\r', sizeof lent_->bytes);
    }
    Block& block = blocks_[reads_ % blocks_.size()];
    const Result got = read_here(block.bytes);
    lent_ = &block;
    return {got.size, got.failed, block.bytes};
  }

  // A source that puts whole reads into blocks of its own, as a reader
  // thread does (Result::at), in turn, and spoils each block's bytes with
  // CRs once the next read is made: a scan that read them after that would
  // list other lines.
  MemorySource& lending() {
    blocks_.resize(3);
    return *this;
  }

  // A source whose end is not settled: the log changed while it was read.
  MemorySource& unsettled() {
    settled_ = false;
    return *this;
  }

  bool settled() override {
    ++settled_asked_;
    return settled_;
  }

  [[nodiscard]] std::size_t offset() const { return offset_; }
  // How often the scan asked whether the end is settled.
  [[nodiscard]] std::size_t settled_asked() const { return settled_asked_; }
  [[nodiscard]] std::size_t reads() const { return reads_; }

 private:
  struct alignas(64) Block {
    char before[kReadRoomBefore];
    char bytes[kReadSize];
    char after[kReadRoomAfter];
  };

  Result read_here(std::span<char> into) {
    const std::size_t read_size = read_sizes_[reads_ % read_sizes_.size()];
    ++reads_;
    std::size_t size = std::min({into.size(), read_size, bytes_.size() - offset_});
    if (fail_at_ != kNever && offset_ + size > fail_at_) {
      // Hand out what lies before the failure first, as a device would.
      size = fail_at_ - offset_;
      if (size == 0) {
        return {0, true};
      }
    }
    std::memcpy(into.data(), bytes_.data() + offset_, size);
    offset_ += size;
    return {size, false};
  }

  std::string_view bytes_;
  std::vector<std::size_t> read_sizes_;
  std::size_t fail_at_;
  std::size_t offset_ = 0;
  std::size_t reads_ = 0;
  bool settled_ = true;
  std::size_t settled_asked_ = 0;
  std::vector<Block> blocks_;
  Block* lent_ = nullptr;
};

class MemorySink final : public ByteSink {
 public:
  // Accepts `capacity` bytes in all, then fails.
  explicit MemorySink(std::size_t capacity = kNever) : capacity_(capacity) {}

  // A sink that writes behind the scan, as a writer thread does: each write
  // is accepted whole and made at the next call, whose result tells its
  // failure, with the bytes that did not reach the list as whole lines;
  // meanwhile it keeps the list writer's buffer, whose bytes it writes
  // then, and gives another in its place, as the writer thread does.
  MemorySink& behind() {
    behind_ = true;
    spare_.resize(kListBufferSize);
    return *this;
  }

  Result write(std::span<const char> bytes) override {
    if (!behind_) {
      return write_now(bytes);
    }
    const Result before = finish();
    if (before.failed) {
      return before;
    }
    char* const free = kept_ == nullptr ? spare_.data() : kept_;
    // Given up by the list writer.
    kept_ = const_cast<char*>(bytes.data());
    pending_ = {bytes.data(), bytes.size()};
    return {bytes.size(), false, 0, free};
  }

  Result finish() override {
    if (failed_behind_) {
      return {0, true};
    }
    if (pending_.empty()) {
      return {};
    }
    const std::string_view pending = std::exchange(pending_, {});
    const Result put = write_now(pending);
    if (!put.failed) {
      return {};
    }
    failed_behind_ = true;
    return {0, true, pending.size() - whole_lines_in(pending.data(), put.written)};
  }

  [[nodiscard]] const std::string& bytes() const { return bytes_; }
  [[nodiscard]] std::size_t writes() const { return writes_; }

 private:
  Result write_now(std::span<const char> bytes) {
    ++writes_;
    const std::size_t room = capacity_ - std::min(capacity_, bytes_.size());
    const std::size_t take = std::min(room, bytes.size());
    bytes_.append(bytes.data(), take);
    return {take, take < bytes.size()};
  }

  std::size_t capacity_;
  std::string bytes_;
  std::size_t writes_ = 0;
  bool behind_ = false;
  bool failed_behind_ = false;
  std::vector<char> spare_;
  char* kept_ = nullptr;
  std::string_view pending_;
};

}  // namespace freshlist::testing
