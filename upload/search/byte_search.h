// The searches that the log scan spends nearly all of its time in, written
// once over the few operations that each instruction set supplies. Each
// backend's header in this folder (sse2.h, avx2.h, avx512.h, neon.h, portable.h;
// libc.h takes the portable one's on words of eight bytes where it can)
// holds a struct of those operations:
//
//   using Vector = ...;                        // kWidth bytes
//   using Marks = ...;                         // what a compare gives: a
//                                              // Vector, or AVX-512's mask
//   static constexpr std::size_t kWidth;       // 4, 8, 16, 32 or 64
//   static Vector load(const char* at);        // kWidth bytes, unaligned
//   static void store(char* at, Vector v);     // the same, written
//   static Vector splat(char c);               // c in every byte
//   static Marks equal(Vector a, Vector b);    // byte i marked where a and
//                                              // b have the same byte i
//   static Marks either(Marks a, Marks b);     // bitwise or
//   static Marks both(Marks a, Marks b);       // bitwise and
//   static bool any(Marks m);                  // a byte marked in m
//   // Bit i for the mark of byte i of the 64 bytes of m[0 .. 64 / kWidth).
//   static std::uint64_t mask(const Marks* m);
//   // Optional: the 64 bytes at `from` to `to`, where the backend copies
//   // them otherwise than by a store of each load.
//   static void copy_block(char* to, const char* from);
//
// and names VectorSearch over them (vector_search.h), which gives the scan:
//
//   static BlockMarks block_marks(const char* at);
//   static LineEnds line_ends(const char* at);
//   static const char* find_byte(const char* from, char c);
//   static const char* find_stamp(const char* from, const Stamp& stamp);
//   static const char* find_last_cr(const char* from, const char* to);
//   static void copy_block(char* to, const char* from);  // 64 bytes
//   static constexpr bool kStopsAtCtrlZ;   // block_marks marks Ctrl-Z
//                                          // among the CRs, and find_stamp
//                                          // stops at it too
//
// The forward searches need no length: the caller puts what they look for
// after its data (the scan puts a CR and a copy of the stamp), so that each
// stops there at the latest. They may read up to kSearchOverrun bytes past
// the start of those, and find_last_cr up to kSearchUnderrun bytes before
// `from`, which the buffer must hold (their values do not matter).
//
// A backend's header is included only where the code is built for the
// instruction set that it needs: avx2.h by upload/log_scan_avx2.cpp alone
// and avx512.h by upload/log_scan_avx512.cpp alone, each of which switches
// the target to its set (target_begin.h) after the headers that it shares
// with the other files; the others by files built as for any processor of the
// target (their own upload/log_scan_NAME.cpp, and tests/search_test.cpp,
// which tests them one by one; libc.h includes portable.h too). So no function built for a
// wider set can end up shared with, and run in place of, a narrower one's.
// What this header holds is built as for any processor in every file; the
// algorithm over a backend's operations, in vector_search.h, is a template of
// the backend, built with it.
//
// A new instruction set adds a header here, of its operations and a search
// named over them, a file that builds the scan on it and says whether the
// processor has it (upload/log_scan_NAME.cpp), a line of backends.def, and
// in CMakeLists.txt the targets that can have it; tests/search_test.cpp
// tests it beside the others.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace freshlist::detail {

// The scan asks block_marks about four blocks of 64 from a line's start.
inline constexpr std::size_t kSearchOverrun = 256;
inline constexpr std::size_t kSearchUnderrun = 64;

inline constexpr std::size_t kStampLength = 10;
inline constexpr char kCr = '\r';
inline constexpr char kCtrlZ = '\x1a';

// std::countr_zero and std::bit_width of a 64-bit word. On a 32-bit target
// as two counts of 32 bits, which GCC would make a call into libgcc of
// instead.
[[gnu::always_inline]] inline int countr_zero64(std::uint64_t word) {
  if constexpr (sizeof(void*) >= sizeof word) {
    return std::countr_zero(word);
  } else {
    const auto low = static_cast<std::uint32_t>(word);
    return low != 0 ? std::countr_zero(low)
                    : 32 + std::countr_zero(static_cast<std::uint32_t>(word >> 32));
  }
}
[[gnu::always_inline]] inline int bit_width64(std::uint64_t word) {
  if constexpr (sizeof(void*) >= sizeof word) {
    return static_cast<int>(std::bit_width(word));
  } else {
    const auto high = static_cast<std::uint32_t>(word >> 32);
    return static_cast<int>(high != 0 ? 32 + std::bit_width(high)
                                      : std::bit_width(static_cast<std::uint32_t>(word)));
  }
}

// The first set bit of the 128 bits `high`:`low`, or 128 when none is set.
// Without a branch on which word holds it: a scan asks this of a line's
// first 128 bytes, and which word holds the line's end follows the line's
// length, which the processor cannot guess.
[[gnu::always_inline]] inline std::size_t countr_zero128(std::uint64_t low, std::uint64_t high) {
  const auto in_low = static_cast<std::size_t>(countr_zero64(low));
  const auto in_high = static_cast<std::size_t>(countr_zero64(high));
  return in_low + (in_high & (0 - static_cast<std::size_t>(low == 0)));
}

// `value`, of which the compiler then knows nothing: so that it does not
// make a branch of what it could tell of the value, where a branch is what
// the code is written to do without (the processor could not guess it).
template <typename T>
[[gnu::always_inline]] inline T opaque(T value) {
  asm("" : "+r"(value));  // NOLINT(hicpp-no-assembler): no instruction
  return value;
}

// The set bits of a word: std::popcount where the processor counts them in
// one instruction (kOneInstruction), and else a sum of tests of the lowest
// two, with std::popcount (a call into libgcc) for the rest, which serves
// the index of line ends (line_scan.h): its words rarely hold more.
template <bool kOneInstruction>
[[gnu::always_inline]] inline std::size_t count_ones64(std::uint64_t word) {
  if constexpr (kOneInstruction) {
    return static_cast<std::size_t>(std::popcount(word));
  } else {
    const std::uint64_t rest = word & (word - 1);
    const std::size_t two = std::size_t{word != 0} + std::size_t{rest != 0};
    const std::uint64_t more = rest & (rest - 1);
    return more == 0 ? two : two + static_cast<std::size_t>(std::popcount(more));
  }
}

// For i from 0 to 63: bit i of `crs` set where at[i] is CR (or Ctrl-Z, with
// kStopsAtCtrlZ), and of `commas` where it is a comma.
struct BlockMarks {
  std::uint64_t crs;
  std::uint64_t commas;
};

// For i from 0 to 63: bit i of `crs` set where at[i] is CR; `ctrl_z`
// where any of the 64 is Ctrl-Z.
struct LineEnds {
  std::uint64_t crs;
  bool ctrl_z;
};

// Compares all ten characters, in two loads rather than a call, and with one
// branch where the caller tests the result.
[[gnu::always_inline]] inline bool is_stamp(const char* at, const char* stamp) {
  std::uint64_t head = 0;
  std::uint64_t want_head = 0;
  std::memcpy(&head, at, sizeof head);
  std::memcpy(&want_head, stamp, sizeof want_head);
  std::uint16_t tail = 0;
  std::uint16_t want_tail = 0;
  std::memcpy(&tail, at + sizeof head, sizeof tail);
  std::memcpy(&want_tail, stamp + sizeof head, sizeof want_tail);
  return ((head ^ want_head) | static_cast<std::uint64_t>(tail ^ want_tail)) == 0;
}
static_assert(kStampLength == sizeof(std::uint64_t) + sizeof(std::uint16_t));

// The date stamp as the scan hands it to a search.
struct PlainStamp {
  explicit PlainStamp(const char* stamp) { std::memcpy(text, stamp, kStampLength); }
  char text[kStampLength];
};

}  // namespace freshlist::detail
