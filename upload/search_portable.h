// The portable backend, for processors without a vector backend here: eight
// bytes at a time in a 64-bit integer. See byte_search.h.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "upload/byte_search.h"

namespace freshlist::detail {

struct PortableSearch {
  static constexpr const char* kName = "portable";

  static BlockMarks block_marks(const char* at) {
    BlockMarks marks{0, 0};
    if constexpr (std::endian::native == std::endian::little) {
      for (std::size_t i = 0; i < 8; ++i) {
        const std::uint64_t here = word_at(at + 8 * i);
        marks.line_ends |= byte_bits(holds(here, kCr) | holds(here, kCtrlZ)) << (8 * i);
        marks.commas |= byte_bits(holds(here, ',')) << (8 * i);
      }
    } else {
      for (unsigned i = 0; i < 64; ++i) {
        marks.line_ends |= static_cast<std::uint64_t>(at[i] == kCr || at[i] == kCtrlZ) << i;
        marks.commas |= static_cast<std::uint64_t>(at[i] == ',') << i;
      }
    }
    return marks;
  }

  static const char* find_stamp_or_ctrl_z(const char* from, const char* stamp) {
    const char first = stamp[0];
    const char last = stamp[kStampLength - 1];
    return find_word(
        from,
        [&](const char* at) {
          const std::uint64_t here = word_at(at);
          return may_hold(here, kCtrlZ) |
                 (may_hold(here, first) & may_hold(word_at(at + kStampLength - 1), last));
        },
        [&](const char* b) { return *b == kCtrlZ || is_stamp(b, stamp); });
  }

  static const char* find_cr_or_ctrl_z(const char* from) {
    return find_word(
        from,
        [](const char* at) {
          const std::uint64_t here = word_at(at);
          return may_hold(here, kCr) | may_hold(here, kCtrlZ);
        },
        [](const char* b) { return *b == kCr || *b == kCtrlZ; });
  }

  static const char* find_last_cr(const char* from, const char* to) {
    for (const char* at = to; at != from; --at) {
      if (at[-1] == kCr) {
        return at - 1;
      }
    }
    return nullptr;
  }

 private:
  static constexpr std::uint64_t kOnes = 0x0101010101010101U;
  static constexpr std::uint64_t kLows = 0x7f7f7f7f7f7f7f7fU;
  static constexpr std::uint64_t kHighs = 0x8080808080808080U;

  static std::uint64_t word_at(const char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
  }

  // A word whose byte equals `c` is told by the usual test for a zero byte.
  // The test can flag a byte above a true match too, so the flagged word is
  // then looked at byte by byte.
  static std::uint64_t may_hold(std::uint64_t word, char c) {
    const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
    return (x - kOnes) & ~x & kHighs;
  }

  // The exact test: the high bit of each byte of `word` that equals `c`.
  static std::uint64_t holds(std::uint64_t word, char c) {
    const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
    return ~(((x & kLows) + kLows) | x) & kHighs;
  }

  // The high bits of the eight bytes gathered into the low eight bits, the
  // first byte's lowest: one multiplication moves each to its own place.
  static std::uint64_t byte_bits(std::uint64_t highs) {
    return ((highs >> 7) * 0x0102040810204080U) >> 56;
  }

  template <typename Word, typename Byte>
  static const char* find_word(const char* from, Word word, Byte byte) {
    for (const char* at = from;; at += sizeof(std::uint64_t)) {
      if (word(at) != 0) {
        for (const char* b = at; b != at + sizeof(std::uint64_t); ++b) {
          if (byte(b)) {
            return b;
          }
        }
      }
    }
  }
};

}  // namespace freshlist::detail
