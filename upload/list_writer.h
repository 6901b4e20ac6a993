// Collects list lines in a buffer and hands them to the sink in large writes.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "upload/bytes.h"

namespace freshlist {

class ListWriter {
 public:
  static constexpr std::size_t kBufferSize = kListBufferSize;
  static constexpr char kLineEnd[2] = {'\r', '\n'};
  // The same as one word, which one store writes.
  static constexpr auto kLineEndWord =
      std::bit_cast<std::uint16_t>(std::array<char, 2>{'\r', '\n'});

  // Gathers the lines in `buffer`, which the writer uses for as long as it
  // lives.
  ListWriter(ByteSink& sink, std::span<char, kBufferSize> buffer);

  // Appends `text` and CR LF. Does nothing once a write has failed. Always
  // inlined: on a log of nothing but the day's uploads it runs for every
  // line.
  [[gnu::always_inline]] void write_line(std::string_view text) {
    // A name is shorter than a log line, so after a flush it always fits.
    static_assert(kMaxLineLength + 2 <= kBufferSize);
    if (room() < text.size() + 2 && !flush()) {
      return;
    }
    std::memcpy(next_, text.data(), text.size());
    std::memcpy(next_ + text.size(), kLineEnd, sizeof kLineEnd);
    next_ += text.size() + 2;
  }

  // Names up to these lengths are copied by write_line_from_buffer as one
  // block.
  static constexpr std::size_t kCopyBlock = 32;
  static constexpr std::size_t kLargeCopyBlock = 64;

  // write_line for a text that has at least kLargeCopyBlock readable bytes
  // from its start, such as a name in the read buffer, which has room after
  // its data: a name is then copied as one fixed block instead of by a call,
  // which on a log of nothing but the day's uploads is much of the work.
  [[gnu::always_inline]] void write_line_from_buffer(std::string_view text) {
    // What the block copies past the text is written over by the next line.
    if (text.size() <= kCopyBlock && room() >= kCopyBlock + 2) {
      next_ = append_block<kCopyBlock>(next_, text);
    } else if (text.size() <= kLargeCopyBlock && room() >= kLargeCopyBlock + 2) {
      next_ = append_block<kLargeCopyBlock>(next_, text);
    } else {
      write_line(text);
    }
  }

  // The names that the scan over an index of line ends lists: of at most
  // kSelectBlock characters.
  static constexpr std::size_t kSelectBlock = 64;

  // For a loop that holds the place of the next line itself (in a
  // register): where it is, and where the loop left it.
  [[nodiscard]] char* next() const { return next_; }
  void move_to(char* next) { next_ = next; }

  // Makes room for `size` bytes, by a flush where there is less. False
  // once a write has failed.
  [[nodiscard]] bool make_room(std::size_t size) {
    return room() >= size || (flush() && room() >= size);
  }

  // write_line_from_buffer at `out`, the place of the next line, where the
  // list has room for kSelectBlock + 2 bytes there, for every line that the
  // scan judges, listed or not, with a text of at most kSelectBlock
  // characters and as many readable bytes: the text is copied as one block
  // either way (by `copy`, of kSelectBlock bytes from the text to `out`),
  // and the place returned moved on only when `listed`, so that nothing
  // branches on whether it is. `size` need not make sense where the line
  // is not listed.
  template <typename Copy>
  [[gnu::always_inline]] static char* write_line_if(char* out, const char* text, std::size_t size,
                                                    bool listed, Copy copy) {
    const std::size_t keep = 0 - static_cast<std::size_t>(listed);
    const std::size_t kept = size & keep;
    copy(out, text);
    std::memcpy(out + kept, &kLineEndWord, sizeof kLineEndWord);
    return out + ((kept + 2) & keep);
  }

  // Hands everything pending to the sink. Returns false once a write failed.
  bool flush();

  // flush(), then waits for the sink to have written it all: the scan's
  // last step. Returns false once a write failed.
  bool finish();

  [[nodiscard]] bool failed() const { return failed_; }

  // Bytes of whole lines that the sink accepted.
  [[nodiscard]] std::uint64_t whole_line_bytes() const { return whole_line_bytes_; }

 private:
  // Puts `text` and CR LF at `out` by one copy of kBlock bytes; returns the
  // place after them.
  template <std::size_t kBlock>
  [[gnu::always_inline]] static char* append_block(char* out, std::string_view text) {
    std::memcpy(out, text.data(), kBlock);
    std::memcpy(out + text.size(), kLineEnd, sizeof kLineEnd);
    return out + text.size() + 2;
  }

  // Takes the failure of a write in: no room from here on, and the
  // whole lines counted only as far as they reached the sink.
  bool fail(const ByteSink::Result& result, std::size_t written_here);

  // Room left in the buffer; none once a write has failed, so that every
  // line then goes to flush(), which refuses it.
  [[nodiscard]] std::size_t room() const { return static_cast<std::size_t>(room_end_ - next_); }

  ByteSink& sink_;
  char* buffer_;
  char* next_;      // where the next line goes
  char* room_end_;  // the buffer's end, or next_ after a failed write
  std::uint64_t whole_line_bytes_ = 0;
  bool failed_ = false;
};

}  // namespace freshlist
