// The portable search, for a freestanding build without a vector search:
// DOS's 386 and 486. A word of four bytes in an integer. See byte_search.h.
//
// A word is no vector: an exact compare of its bytes costs it five
// operations, where a vector compare costs one. So only the marks of a line
// and the backward search for CR, which need exact bits, take the
// operations below; the forward searches, where nearly all of the time
// goes, are its own, and count instructions as a processor of that age
// pays for them, one after another. A hosted build without a vector search
// takes libc.h instead.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "upload/search/byte_search.h"
#include "upload/search/vector_search.h"

namespace freshlist::detail {

// The operations on words of `Word`: of four bytes here, and of the
// processor's own size for the search over memchr (libc.h).
template <typename Word>
struct WordsOf {
  using Vector = Word;
  using Marks = Vector;
  static constexpr std::size_t kWidth = sizeof(Word);

  // The first byte in the lowest bits, on every processor.
  static Vector load(const char* at) {
    Vector word = 0;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
      if constexpr (sizeof word == 8) {
        word = __builtin_bswap64(word);
      } else {
        word = __builtin_bswap32(word);
      }
    }
    return word;
  }
  // The bytes of a word as load gives it.
  static void store(char* at, Vector word) {
    if constexpr (std::endian::native == std::endian::big) {
      if constexpr (sizeof word == 8) {
        word = __builtin_bswap64(word);
      } else {
        word = __builtin_bswap32(word);
      }
    }
    std::memcpy(at, &word, sizeof word);
  }
  static Vector splat(char c) { return kOnes * static_cast<unsigned char>(c); }
  // The high bit of each byte of x that is 0, without a carry between bytes.
  static Vector equal(Vector a, Vector b) {
    const Vector x = a ^ b;
    return ~(((x & kLows) + kLows) | x) & kHighs;
  }
  static Vector either(Vector a, Vector b) { return a | b; }
  static Vector both(Vector a, Vector b) { return a & b; }
  static bool any(Vector v) { return v != 0; }

  // One multiplication moves each byte's high bit to its own place among the
  // word's top kWidth bits, whence a shift brings them down.
  static std::uint64_t mask(const Vector* v) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 64 / kWidth; ++i) {
      bits |= std::uint64_t{((v[i] >> 7) * kGather) >> (kBits - kWidth)} << (kWidth * i);
    }
    return bits;
  }

  static constexpr Vector kOnes = static_cast<Vector>(~Vector{0}) / 0xff;
  static constexpr Vector kLows = kOnes * 0x7f;
  static constexpr Vector kHighs = kOnes * 0x80;

 private:
  static constexpr std::size_t kBits = 8 * kWidth;
  // Bit 8k, byte k's high bit shifted down, to bit kBits - kWidth + k: no two
  // of the products land on the same bit, so none carries.
  static constexpr Vector kGather = [] {
    Vector gather = 0;
    for (std::size_t k = 0; k < kWidth; ++k) {
      gather |= Vector{1} << (kBits - kWidth - 7 * k);
    }
    return gather;
  }();
};

using Words = WordsOf<std::uint32_t>;
static_assert(Words::kOnes == 0x01010101);

// The stamp with the table of the search below: how far the ten bytes that
// it compares may move on, by the last of them. Zero for the stamp's last
// character, which stops the moves for a compare.
struct SkipStamp {
  explicit SkipStamp(const char* stamp) {
    std::memcpy(text, stamp, kStampLength);
    std::memset(shift, kStampLength, sizeof shift);
    for (std::size_t i = 0; i + 1 < kStampLength; ++i) {
      shift[static_cast<unsigned char>(text[i])] = static_cast<unsigned char>(kStampLength - 1 - i);
    }
    const auto last = static_cast<unsigned char>(text[kStampLength - 1]);
    after_compare = shift[last];
    shift[last] = 0;
  }
  char text[kStampLength];
  unsigned char shift[256];
  // The move after a compare at the stamp's last character.
  std::size_t after_compare;
};

// Its stamp search passes over most bytes without a look, so it stops at no
// Ctrl-Z: the scan looks for that in each read first.
struct PortableSearch : VectorSearch<Words, false> {
  static constexpr const char* kName = "portable";
  using Stamp = SkipStamp;

  // Sixteen words of marks are some 300 operations: called, not copied into
  // every place that asks, which would leave DOS's build no room in its
  // segment. It runs only around the day's lines.
  [[gnu::noinline]] static BlockMarks block_marks(const char* at) {
    return VectorSearch<Words, false>::block_marks(at);
  }
  [[gnu::noinline]] static const char* find_last_cr(const char* from, const char* to) {
    return VectorSearch<Words, false>::find_last_cr(from, to);
  }

  // Eight words a step, each XORed with `c` in every byte and less 1 in
  // every byte: a byte that was `c` comes out with its high bit set. So does
  // one of 128 and up, and one above a byte that borrowed, which only cost a
  // look at the step's bytes for nothing: a log's text is ASCII nearly
  // everywhere. Four operations a word, where an exact test takes six.
  static const char* find_byte(const char* from, char c) {
    const Words::Vector want = Words::splat(c);
    for (const char* at = from;; at += 32) {
      Words::Vector flags = 0;
      for (std::size_t i = 0; i < 32; i += 4) {
        flags |= (word_at(at + i) ^ want) - Words::kOnes;
      }
      if ((flags & Words::kHighs) == 0) {
        continue;
      }
      for (const char* b = at; b != at + 32; ++b) {
        if (*b == c) {
          return b;
        }
      }
    }
  }

  // Moves ten bytes over the data by the table of the byte at their end, as
  // Horspool's search does: in a log, most bytes are not in the stamp, or
  // early in it, and move it on by several places. So it looks at a few
  // bytes of every ten where a test of every byte, of words, costs a 386
  // some four operations a byte.
  static const char* find_stamp(const char* from, const Stamp& stamp) {
    const auto* at = reinterpret_cast<const unsigned char*>(from) + (kStampLength - 1);
    for (;;) {
      // Once at the stamp's last character, the moves are 0 and `at` stays.
      do {
        at += stamp.shift[*at];
        at += stamp.shift[*at];
        at += stamp.shift[*at];
      } while (stamp.shift[*at] != 0);
      const char* const start = reinterpret_cast<const char*>(at) - (kStampLength - 1);
      if (is_stamp(start, stamp.text)) {
        return start;
      }
      at += stamp.after_compare;
    }
  }

 private:
  // A word in the processor's own order: the zero test needs none other.
  static Words::Vector word_at(const char* at) {
    Words::Vector word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
  }
};

}  // namespace freshlist::detail
