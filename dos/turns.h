// Runs on one list that take turns where DOS keeps no sharing modes: without
// SHARE (as under DOSBox, whose instances on one folder share nothing), and
// on a network drive. Making a directory is the one DOS call that, between
// two DOSBox instances on one folder, gives exactly one winner (creating a
// new file gives both, as each looks for the name first), so the turn is a
// directory: whoever makes it has the turn, and removes it when done.
//
// A run that was killed cannot remove it. So the run that has the turn
// keeps a beat in it, a file whose eight characters it changes about once a
// second; a run that waits takes over a turn whose beat it has seen stand
// still for kStaleTurnMs, by its own clock: no two nodes need agree on the
// time, and a live run, however long its log, is never taken over. Two runs
// that take over at once are kept apart by one more directory, a breaker, in
// the turn's and named by the beat that stood still: only one of them makes
// it.
#pragma once

#include <cstdint>

#include "dos/ticks.h"

namespace freshlist::dos {

// How long a beat must stand still before its turn counts as a killed run's.
inline constexpr unsigned kStaleTurnMs = 10000;
// How often the run that has the turn changes its beat.
inline constexpr unsigned kBeatMs = 1000;
// The most levels of breakers (below): a digit.
inline constexpr std::uint32_t kMaxLevel = 9;

// A beat as read: eight characters, or none when there was no beat to read.
struct Beat {
  char text[9] = {};
  [[nodiscard]] bool none() const { return text[0] == '\0'; }
  friend bool operator==(const Beat&, const Beat&) = default;
};

// The beat after `count` of a run whose beats start from `seed`, in hex.
constexpr Beat beat_of(std::uint32_t seed, std::uint32_t count) {
  Beat beat;
  std::uint32_t value = seed + count;
  for (int at = 7; at >= 0; --at, value >>= 4U) {
    beat.text[at] = "0123456789ABCDEF"[value & 0xfU];
  }
  return beat;
}

// What a turn needs of DOS, as a platform supplies it:
//   bool make_turn(), bool remove_turn(): the turn's directory;
//   bool make_breaker(const Beat&, level), bool remove_breaker(const Beat&,
//     level): the directory in the turn named by a beat that stood still and
//     a level, 1 to kMaxLevel;
//   Beat read_beat(), bool write_beat(const Beat&): the beat in the turn,
//     which a beat of none removes;
//   void clear(const Beat& live): removes every breaker in the turn but
//     those named by `live`;
//   void settle(): puts what was made on the disk, so that a power cut leaves
//     no directory entry that names a cluster the disk has free;
//   bool turn_exists(): whether the turn's directory is there;
//   std::uint32_t now(), void idle(): the BIOS's ticks, and a pause in them.
template <typename Dos>
class Turn {
 public:
  constexpr explicit Turn(Dos& dos) : dos_(dos) {}

  // Waits for the turn for up to `wait_ms`, its beats to start from `seed`,
  // which should differ from run to run; true when this run has it, or
  // when the list's folder has room for no turn (no such folder, a drive
  // that is read-only or full), where the list's own open then decides.
  bool take(unsigned wait_ms, std::uint32_t seed) {
    seed_ = seed;
    const std::uint32_t start = dos_.now();
    Beat seen = dos_.read_beat();
    std::uint32_t seen_since = start;
    // Made by no one, yet it cannot be made: once may be a run that just
    // removed it, more often a folder that takes no directory.
    int unmade = 0;
    for (;;) {
      if (dos_.make_turn()) {
        start_beating();
        return true;
      }
      if (!dos_.turn_exists()) {
        if (++unmade == 3) {
          return true;
        }
        continue;
      }
      const std::uint32_t tried = dos_.now();
      const Beat beat = dos_.read_beat();
      if (!(beat == seen)) {
        seen = beat;
        seen_since = tried;
      } else if (const std::uint32_t bounds =
                     ticks_between(seen_since, tried) / ticks_to_wait(kStaleTurnMs);
                 bounds > 0 && take_over(beat, bounds < kMaxLevel ? bounds : kMaxLevel)) {
        return true;
      }
      if (ticks_between(start, tried) >= ticks_to_wait(wait_ms)) {
        return false;
      }
      while (dos_.now() == tried) {
        dos_.idle();
      }
    }
  }

  // Changes the beat once kBeatMs have passed since it last did.
  void refresh() {
    if (held_ && ticks_between(beat_at_, dos_.now()) >= ticks_to_wait(kBeatMs)) {
      beat(beats_ + 1);
    }
  }

  // Gives the turn back: the beat, the breaker this run made and the
  // turn's directory go. A run that is just looking at whether to take the
  // turn over may have its breaker in it for a moment: the directory is
  // tried again for a while.
  void let_go() {
    if (!held_) {
      return;
    }
    held_ = false;
    dos_.write_beat(Beat{});
    // With its own, the breakers of the same beat at lower levels: their
    // runs were killed.
    for (; level_ > 0; --level_) {
      dos_.remove_breaker(broken_, level_);
    }
    // And those of other beats, left by runs whose machine lost its power
    // after they made them and before the disk had the beat they went on to
    // write: nothing else removes them, and they would keep the turn there
    // for good, held off by each next run for the bound. Those of this run's
    // beat may be a live run's that is looking at this one.
    dos_.clear(last_);
    const std::uint32_t start = dos_.now();
    while (!dos_.remove_turn() && dos_.turn_exists() &&
           ticks_between(start, dos_.now()) < ticks_to_wait(kBeatMs)) {
      dos_.idle();
    }
  }

  [[nodiscard]] bool held() const { return held_; }

 private:
  // Takes over the turn of a run whose beat `still` stood still: the one
  // that makes the breaker of that beat looks again, and has the turn when
  // the beat is still the same. A breaker is made at the level of the bounds
  // the beat stood still for: one left by a run killed while it took the
  // turn over holds the others off only until the next level.
  bool take_over(const Beat& still, std::uint32_t level) {
    if (!dos_.make_breaker(still, level)) {
      return false;
    }
    if (!(dos_.read_beat() == still)) {
      dos_.remove_breaker(still, level);
      return false;
    }
    broken_ = still;
    level_ = level;
    start_beating();
    return true;
  }

  // A turn whose first beat cannot be written (a disk that had room for the
  // directory only) would look like a killed run's before long: given up
  // again, and the list's own open decides.
  void start_beating() {
    held_ = true;
    if (!beat(0)) {
      let_go();
    }
    dos_.settle();
  }

  // Writes beat `count`. Once, not inlined: the DOS build is short of room.
  [[gnu::noinline]] bool beat(std::uint32_t count) {
    beats_ = count;
    beat_at_ = dos_.now();
    last_ = beat_of(seed_, count);
    return dos_.write_beat(last_);
  }

  Dos& dos_;
  std::uint32_t seed_ = 0;
  std::uint32_t beats_ = 0;
  std::uint32_t beat_at_ = 0;
  bool held_ = false;
  std::uint32_t level_ = 0;  // of the breaker this run made, 0 for none
  Beat broken_;
  Beat last_;  // the last beat this run wrote
};

}  // namespace freshlist::dos
