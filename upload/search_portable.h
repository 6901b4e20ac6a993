// The portable backends, for processors without a vector backend here: a
// word of bytes at a time in an integer, 64 bits wide or 32. A 32-bit
// processor takes the 32-bit one, as each operation on a 64-bit word costs it
// two. See byte_search.h.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "upload/byte_search.h"

namespace freshlist::detail {

template <typename Word>
struct WordSearch {
  static_assert(sizeof(Word) == 8 || sizeof(Word) == 4);
  static constexpr const char* kName = sizeof(Word) == 8 ? "portable" : "portable32";

  static BlockMarks block_marks(const char* at) {
    BlockMarks marks{0, 0};
    if constexpr (std::endian::native == std::endian::little) {
      for (std::size_t i = 0; i < 64 / kBytes; ++i) {
        const Word here = word_at(at + kBytes * i);
        marks.line_ends |= std::uint64_t{byte_bits(holds(here, kCr) | holds(here, kCtrlZ))}
                           << (kBytes * i);
        marks.commas |= std::uint64_t{byte_bits(holds(here, ','))} << (kBytes * i);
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
    // The day's second digit and the year's last, as the vector searches
    // take: in a log of several years they tell other dates apart far better
    // than the month's first digit.
    constexpr std::size_t kDay = 4;
    const char day = stamp[kDay];
    const char last = stamp[kStampLength - 1];
    return find_word(
        from,
        [&](const char* at) {
          // A byte of `both` is 0 where both characters match: one test for
          // the two.
          const Word both =
              (word_at(at + kDay) ^ spread(day)) | (word_at(at + kStampLength - 1) ^ spread(last));
          return may_hold(word_at(at), kCtrlZ) | may_be_zero(both);
        },
        [&](const char* b) { return *b == kCtrlZ || is_stamp(b, stamp); });
  }

  static const char* find_cr_or_ctrl_z(const char* from) {
    return find_word(
        from,
        [](const char* at) {
          const Word here = word_at(at);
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
  static constexpr std::size_t kBytes = sizeof(Word);
  // Two words per step, one branch for both: fewer instructions per byte
  // than one word, and than four, whose flags a 32-bit processor has too few
  // registers for.
  static constexpr std::size_t kStep = 2 * kBytes;
  static_assert(kStep + kStampLength - 1 + kBytes <= kSearchOverrun);
  static constexpr Word kOnes = ~Word{0} / 0xff;
  static constexpr Word kLows = kOnes * 0x7f;
  static constexpr Word kHighs = kOnes * 0x80;

  // `c` in every byte of a word.
  static Word spread(char c) { return kOnes * static_cast<unsigned char>(c); }

  static Word word_at(const char* at) {
    Word word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
  }

  // A word whose byte equals `c` is told by the usual test for a zero byte.
  // The test can flag a byte above a true match too, so the flagged word is
  // then looked at byte by byte.
  static Word may_hold(Word word, char c) { return may_be_zero(word ^ spread(c)); }

  // The same for a byte that is 0.
  static Word may_be_zero(Word x) { return (x - kOnes) & ~x & kHighs; }

  // The exact test: the high bit of each byte of `word` that equals `c`.
  static Word holds(Word word, char c) {
    const Word x = word ^ spread(c);
    return ~(((x & kLows) + kLows) | x) & kHighs;
  }

  // The high bits of the word's bytes gathered into its low bits, the first
  // byte's lowest: one multiplication moves each to its own place among the
  // word's top bits, whence a shift brings them down.
  static Word byte_bits(Word highs) {
    constexpr auto kGather =
        static_cast<Word>(sizeof(Word) == 8 ? 0x0102040810204080U : 0x10204080U);
    return ((highs >> 7) * kGather) >> (8 * kBytes - kBytes);
  }

  // `word` flags the bytes of the word at `at` worth a look (never missing
  // one that is sought); `byte` tells whether one is what is sought. A
  // flagged step is looked at word by word again.
  template <typename IsWorthALook, typename Byte>
  static const char* find_word(const char* from, IsWorthALook word, Byte byte) {
    for (const char* at = from;; at += kStep) {
      Word any = 0;
      for (std::size_t i = 0; i < kStep; i += kBytes) {
        any |= word(at + i);
      }
      if (any == 0) {
        continue;
      }
      for (const char* w = at; w != at + kStep; w += kBytes) {
        if (word(w) == 0) {
          continue;
        }
        for (const char* b = w; b != w + kBytes; ++b) {
          if (byte(b)) {
            return b;
          }
        }
      }
    }
  }
};

using PortableSearch = WordSearch<std::uint64_t>;
using Portable32Search = WordSearch<std::uint32_t>;

}  // namespace freshlist::detail
