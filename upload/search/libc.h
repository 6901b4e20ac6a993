// The search of a hosted build on a processor without a vector search here
// (32-bit x86, riscv64, ppc64el, s390x). See byte_search.h.
//
// The search for a byte, which runs over every read for Ctrl-Z, is a loop
// over the C library's memchr, which each such system writes for its own
// processor. The stamp search is not: every character of the stamp is a
// digit or '-', which a log holds every few bytes, and a call of memchr for
// each of them cost more than the words below. The marks of a line and the
// backward search for CR take the portable search's operations on words of
// the processor's size. A freestanding build (DOS) has no such memchr (a
// byte loop there), so it keeps the portable search.
#pragma once

#include <cstddef>
#include <cstring>

#include "upload/search/byte_search.h"
#include "upload/search/portable.h"
#include "upload/search/vector_search.h"

namespace freshlist::detail {

// Its stamp search below looks at every byte but not for Ctrl-Z, which the
// scan looks for in each read first, by memchr.
struct LibcSearch : VectorSearch<WordsOf<std::size_t>, false> {
  static constexpr const char* kName = "libc";

  // memchr wants a length, and the searches know none: they stop at what the
  // caller put after the data. So memchr is asked about pieces of the bytes
  // that they may read, one after another: a piece without `c` still ends
  // before what they look for, and the next starts at most there.
  static const char* find_byte(const char* from, char c) {
    for (const char* at = from;; at += kSearchOverrun) {
      if (const void* found = std::memchr(at, c, kSearchOverrun); found != nullptr) {
        return static_cast<const char*>(found);
      }
    }
  }

  // The algorithm of vector_search.h would test the two characters exactly,
  // six operations a word each. Here the words XORed with the day's second
  // digit and with the year's last, ORed, have a zero byte where both
  // match, and the usual test for a zero byte flags it, with at worst a
  // byte above it for nothing: six operations for both, two words a step.
  // On 512 MiB of the mixed log that took the 32-bit x86 build half the
  // time of the exact tests and of the portable search's skip search.
  static const char* find_stamp(const char* from, const Stamp& stamp) {
    constexpr std::size_t kDay = 4;
    constexpr std::size_t kLast = kStampLength - 1;
    const Word day = WordOps::splat(stamp.text[kDay]);
    const Word last = WordOps::splat(stamp.text[kLast]);
    for (const char* at = from;; at += kStep) {
      Word flags = 0;
      for (std::size_t i = 0; i < kStep; i += sizeof(Word)) {
        const Word x = (word_at(at + i + kDay) ^ day) | (word_at(at + i + kLast) ^ last);
        flags |= (x - WordOps::kOnes) & ~x;
      }
      if ((flags & WordOps::kHighs) == 0) {
        continue;
      }
      for (const char* b = at; b != at + kStep; ++b) {
        if (is_stamp(b, stamp.text)) {
          return b;
        }
      }
    }
  }

 private:
  using Word = std::size_t;
  using WordOps = WordsOf<Word>;
  static constexpr std::size_t kStep = 2 * sizeof(Word);
  static_assert(kStep + kStampLength - 1 + sizeof(Word) <= kSearchOverrun);

  // In the processor's own order: the test for a zero byte needs none other.
  static Word word_at(const char* at) {
    Word word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
  }
};

}  // namespace freshlist::detail
