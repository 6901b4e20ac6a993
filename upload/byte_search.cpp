#include "upload/byte_search.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace freshlist::detail {

namespace {
constexpr char kCr = '\r';
constexpr char kCtrlZ = '\x1a';

// Compares all ten characters, in two loads rather than a call.
bool is_stamp(const char* at, const char* stamp) {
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

}  // namespace

#if defined(FRESHLIST_SEARCH_SSE2)

const char* const kSearchBackend = "sse2";

namespace {

__m128i load(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Four 16-byte blocks per step: one branch per 64 bytes, and the loads of the
// next step can start while this one is tested.
constexpr std::size_t kStep = 64;
static_assert(kStep + kStampLength + 16 <= kSearchOverrun);

// `block` gives the mask of the positions worth a look in 16 bytes; `accept`
// tells whether one of them is what is sought.
template <typename Block, typename Accept>
const char* find_block(const char* from, Block block, Accept accept) {
  for (const char* at = from;; at += kStep) {
    const __m128i m0 = block(at);
    const __m128i m1 = block(at + 16);
    const __m128i m2 = block(at + 32);
    const __m128i m3 = block(at + 48);
    const __m128i any = _mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3));
    if (_mm_movemask_epi8(any) == 0) {
      continue;
    }
    auto bits = static_cast<std::uint64_t>(_mm_movemask_epi8(m0)) |
                static_cast<std::uint64_t>(_mm_movemask_epi8(m1)) << 16 |
                static_cast<std::uint64_t>(_mm_movemask_epi8(m2)) << 32 |
                static_cast<std::uint64_t>(_mm_movemask_epi8(m3)) << 48;
    for (; bits != 0; bits &= bits - 1) {
      const char* const found = at + std::countr_zero(bits);
      if (accept(found)) {
        return found;
      }
    }
  }
}

}  // namespace

const char* find_stamp_or_ctrl_z(const char* from, const char* stamp) {
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  // The day's second digit and the year's last: in a log of several years
  // they tell other dates apart far better than the month's first digit.
  constexpr std::size_t kDay = 4;
  const __m128i day = _mm_set1_epi8(stamp[kDay]);
  const __m128i last = _mm_set1_epi8(stamp[kStampLength - 1]);
  return find_block(
      from,
      [&](const char* at) {
        const __m128i ends = _mm_and_si128(_mm_cmpeq_epi8(load(at + kDay), day),
                                           _mm_cmpeq_epi8(load(at + kStampLength - 1), last));
        return _mm_or_si128(ends, _mm_cmpeq_epi8(load(at), ctrl_z));
      },
      [&](const char* at) { return *at == kCtrlZ || is_stamp(at, stamp); });
}

const char* find_cr_or_ctrl_z(const char* from) {
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  return find_block(
      from,
      [&](const char* at) {
        const __m128i here = load(at);
        return _mm_or_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(here, ctrl_z));
      },
      [](const char*) { return true; });
}

const char* find_last_cr(const char* from, const char* to) {
  const __m128i cr = _mm_set1_epi8(kCr);
  constexpr int kBlock = 16;
  const char* at = to;
  while (at - from >= kBlock) {
    at -= kBlock;
    const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(at), cr)));
    if (bits != 0) {
      return at + (std::bit_width(bits) - 1);
    }
  }
  if (at == from) {
    return nullptr;
  }
  // Fewer than 16 bytes are left: a block that ends at `at`, without what
  // lies before `from`.
  const auto before = static_cast<unsigned>(kBlock - (at - from));
  const auto bits =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(at - kBlock), cr))) >> before;
  return bits != 0 ? from + (std::bit_width(bits) - 1) : nullptr;
}

#else

const char* const kSearchBackend = "portable";

namespace {

// Eight bytes at a time in an integer: a word whose byte equals `c` is told by
// the usual test for a zero byte. The test can flag a byte above a true match
// too, so the flagged word is then looked at byte by byte.
constexpr std::uint64_t kOnes = 0x0101010101010101U;
constexpr std::uint64_t kHighs = 0x8080808080808080U;

std::uint64_t word_at(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

std::uint64_t may_hold(std::uint64_t word, char c) {
  const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
  return (x - kOnes) & ~x & kHighs;
}

template <typename Word, typename Byte>
const char* find_word(const char* from, Word word, Byte byte) {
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

}  // namespace

const char* find_stamp_or_ctrl_z(const char* from, const char* stamp) {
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

const char* find_cr_or_ctrl_z(const char* from) {
  return find_word(
      from,
      [](const char* at) {
        const std::uint64_t here = word_at(at);
        return may_hold(here, kCr) | may_hold(here, kCtrlZ);
      },
      [](const char* b) { return *b == kCr || *b == kCtrlZ; });
}

const char* find_last_cr(const char* from, const char* to) {
  for (const char* at = to; at != from; --at) {
    if (at[-1] == kCr) {
      return at - 1;
    }
  }
  return nullptr;
}

#endif

}  // namespace freshlist::detail
