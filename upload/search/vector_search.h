// The searches of byte_search.h, written once over the operations of an
// instruction set. Included by each backend's header, so that the template
// is built with that backend's instruction set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "upload/search/byte_search.h"

namespace freshlist::detail {

// With kStopsAtCtrlZ, the searches that pass over bytes look for Ctrl-Z on
// the way, at the cost of one compare a vector: block_marks marks it among
// the CRs, and find_stamp stops at it. The scan then need not search each
// read for it first, which took a whole pass over the bytes of their own.
// A backend whose stamp search skips bytes without a look cannot.
template <typename Isa, bool kStopsAtCtrlZ_ = true>
struct VectorSearch {
  using Vector = typename Isa::Vector;
  using Marks = typename Isa::Marks;
  using Stamp = PlainStamp;
  static constexpr bool kStopsAtCtrlZ = kStopsAtCtrlZ_;
  // Whether the processor counts a word's set bits in one instruction
  // (count_ones64).
  static constexpr bool kCountsOnes = false;
  // Vectors in a block of 64 bytes: the searches test a block at a time.
  static constexpr std::size_t kLanes = 64 / Isa::kWidth;
  static_assert(kLanes * Isa::kWidth == 64);

  static BlockMarks block_marks(const char* at) {
    const Vector cr = Isa::splat(kCr);
    const Vector ctrl_z = Isa::splat(kCtrlZ);
    const Vector comma = Isa::splat(',');
    Marks crs[kLanes];
    Marks commas[kLanes];
    for (std::size_t i = 0; i < kLanes; ++i) {
      const Vector here = Isa::load(at + Isa::kWidth * i);
      crs[i] = Isa::equal(here, cr);
      if constexpr (kStopsAtCtrlZ) {
        crs[i] = Isa::either(crs[i], Isa::equal(here, ctrl_z));
      }
      commas[i] = Isa::equal(here, comma);
    }
    return {Isa::mask(crs), Isa::mask(commas)};
  }

  // The CRs among the 64 bytes at `at`, as block_marks gives them without
  // Ctrl-Z, and whether those bytes hold a Ctrl-Z: the scan over an index
  // of line ends then cuts the data at it before it writes the index, so
  // that it need not look at each line's end for one.
  static LineEnds line_ends(const char* at) {
    const Vector cr = Isa::splat(kCr);
    const Vector ctrl_z = Isa::splat(kCtrlZ);
    Marks crs[kLanes];
    Marks ctrl_zs = Isa::equal(Isa::load(at), ctrl_z);
    for (std::size_t i = 0; i < kLanes; ++i) {
      const Vector here = Isa::load(at + Isa::kWidth * i);
      crs[i] = Isa::equal(here, cr);
      if (i > 0) {
        ctrl_zs = Isa::either(ctrl_zs, Isa::equal(here, ctrl_z));
      }
    }
    return {Isa::mask(crs), Isa::any(ctrl_zs)};
  }

  // The 64 bytes at `from` to `to`, in as many loads and stores as there
  // are vectors (a copy of a fixed size, by memcpy, takes 16 bytes at a time
  // where the compiler tunes for any processor), or as the backend copies
  // them where it has a way of its own.
  static void copy_block(char* to, const char* from) {
    if constexpr (requires { Isa::copy_block(to, from); }) {
      Isa::copy_block(to, from);
    } else {
      for (std::size_t i = 0; i < kLanes; ++i) {
        Isa::store(to + Isa::kWidth * i, Isa::load(from + Isa::kWidth * i));
      }
    }
  }

  // The first `c` at or after `from`.
  static const char* find_byte(const char* from, char c) {
    const Vector want = Isa::splat(c);
    return find(
        from, [&](const char* at) { return Isa::equal(Isa::load(at), want); },
        [](const char*) { return true; });
  }

  // The first place at or after `from` that holds the stamp's characters,
  // or with kStopsAtCtrlZ a Ctrl-Z, whichever comes first.
  static const char* find_stamp(const char* from, const Stamp& stamp) {
    // The day's second digit and the year's last first: in a log of several
    // years they tell other dates apart far better than the month's first
    // digit.
    constexpr std::size_t kDay = 4;
    constexpr std::size_t kLast = kStampLength - 1;
    const Vector day = Isa::splat(stamp.text[kDay]);
    const Vector last = Isa::splat(stamp.text[kLast]);
    const Vector ctrl_z = Isa::splat(kCtrlZ);
    return find(
        from,
        [&](const char* at) {
          const Marks places = Isa::both(Isa::equal(Isa::load(at + kDay), day),
                                         Isa::equal(Isa::load(at + kLast), last));
          if constexpr (kStopsAtCtrlZ) {
            return Isa::either(places, Isa::equal(Isa::load(at), ctrl_z));
          } else {
            return places;
          }
        },
        [&](const char* at) {
          return (kStopsAtCtrlZ && *at == kCtrlZ) || is_stamp(at, stamp.text);
        });
  }

  // The last CR in [from, to), or null.
  static const char* find_last_cr(const char* from, const char* to) {
    static_assert(kSearchUnderrun >= 64);
    const Vector want = Isa::splat(kCr);
    for (const char* at = to; at > from; at -= 64) {
      Marks crs[kLanes];
      for (std::size_t i = 0; i < kLanes; ++i) {
        crs[i] = Isa::equal(Isa::load(at - 64 + Isa::kWidth * i), want);
      }
      std::uint64_t marks = Isa::mask(crs);
      if (at - from < 64) {
        // Bytes before `from` do not count.
        marks &= ~std::uint64_t{0} << (64 - (at - from));
      }
      if (marks != 0) {
        return at - 64 + (bit_width64(marks) - 1);
      }
    }
    return nullptr;
  }

 private:
  static_assert(64 + kStampLength - 1 + Isa::kWidth <= kSearchOverrun);

  // `look` gives the places worth a look among the kWidth bytes at a place,
  // `accept` whether one of them is what is sought. A block at a time: one
  // branch per 64 bytes, and the loads of the next block can start while
  // this one is tested.
  template <typename Look, typename Accept>
  [[gnu::always_inline]] static const char* find(const char* from, Look look, Accept accept) {
    for (const char* at = from;; at += 64) {
      Marks found[kLanes];
      found[0] = look(at);
      Marks all = found[0];
      for (std::size_t i = 1; i < kLanes; ++i) {
        found[i] = look(at + Isa::kWidth * i);
        all = Isa::either(all, found[i]);
      }
      if (!Isa::any(all)) {
        continue;
      }
      for (std::uint64_t bits = Isa::mask(found); bits != 0; bits &= bits - 1) {
        const char* const place = at + countr_zero64(bits);
        if (accept(place)) {
          return place;
        }
      }
    }
  }
};

}  // namespace freshlist::detail
