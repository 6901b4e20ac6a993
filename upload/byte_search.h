// The searches that the log scan spends nearly all of its time in. There is
// one backend per instruction set, each a struct of static functions in a
// header of its own, all with the same meaning:
//
//   static constexpr const char* kName;
//   // Line-end and comma marks of the 64 bytes at `at`.
//   static BlockMarks block_marks(const char* at);
//   // The first position at or after `from` that holds Ctrl-Z or the
//   // kStampLength characters of `stamp`.
//   static const char* find_stamp_or_ctrl_z(const char* from, const char* stamp);
//   // The first position at or after `from` that holds CR or Ctrl-Z.
//   static const char* find_cr_or_ctrl_z(const char* from);
//   // The last CR in [from, to), or null.
//   static const char* find_last_cr(const char* from, const char* to);
//
// The forward searches run over a buffer whose data is followed by a Ctrl-Z
// that the caller put there, so that none needs a length: each stops at that
// Ctrl-Z at the latest. They may read up to kSearchOverrun bytes past it, and
// find_last_cr up to kSearchUnderrun bytes before `from`, which the buffer
// must hold (their values do not matter).
//
// Each backend's header is included by one source file only, which is built
// for that instruction set: no function of a wider set can then end up shared
// with, and run in place of, a narrower one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace freshlist::detail {

// The scan asks block_marks about three blocks of 64 past a line's start.
inline constexpr std::size_t kSearchOverrun = 256;
inline constexpr std::size_t kSearchUnderrun = 32;

inline constexpr std::size_t kStampLength = 10;
inline constexpr char kCr = '\r';
inline constexpr char kCtrlZ = '\x1a';

// std::countr_zero of a 64-bit word. On a 32-bit target as two counts of 32
// bits, which GCC would make a call into libgcc of instead.
[[gnu::always_inline]] inline int countr_zero64(std::uint64_t word) {
  if constexpr (sizeof(void*) >= sizeof word) {
    return std::countr_zero(word);
  } else {
    const auto low = static_cast<std::uint32_t>(word);
    return low != 0 ? std::countr_zero(low)
                    : 32 + std::countr_zero(static_cast<std::uint32_t>(word >> 32));
  }
}

// For i from 0 to 63: bit i of `line_ends` set where at[i] is CR or Ctrl-Z,
// and of `commas` where it is a comma.
struct BlockMarks {
  std::uint64_t line_ends;
  std::uint64_t commas;
};

// Compares all ten characters, in two loads rather than a call. Always
// inlined, as it is shared by backends built for different instruction sets.
[[gnu::always_inline]] inline bool is_stamp(const char* at, const char* stamp) {
  std::uint64_t head = 0;
  std::uint64_t want_head = 0;
  std::memcpy(&head, at, sizeof head);
  std::memcpy(&want_head, stamp, sizeof want_head);
  std::uint16_t tail = 0;
  std::uint16_t want_tail = 0;
  std::memcpy(&tail, at + sizeof head, sizeof tail);
  std::memcpy(&want_tail, stamp + sizeof head, sizeof want_tail);
  return head == want_head && tail == want_tail;
}
static_assert(kStampLength == sizeof(std::uint64_t) + sizeof(std::uint16_t));

}  // namespace freshlist::detail
