// The DOS build's turns on a list, on a played folder and clock: a turn is
// taken when free, waited for while its run is alive however long that is,
// taken over once a killed run's beat has stood still for the bound and not
// before, and leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "dos/ticks.h"
#include "dos/turns.h"

namespace freshlist::dos {
namespace {

// The list's folder as every node sees it, and the BIOS's ticks.
struct Folder {
  bool turn = false;
  std::optional<Beat> beat;
  std::set<std::string> breakers;
  bool takes_directories = true;
  bool room_for_a_beat = true;
  std::uint32_t ticks = 1000;
  // What was on the disk when it was last settled: the beat, and whether
  // the turn was there.
  std::optional<Beat> settled_beat;
  bool settled_turn = false;

  [[nodiscard]] bool empty() const { return !turn && !beat && breakers.empty(); }
};

// One node's DOS calls on the folder. `on_idle` runs while the node waits a
// tick: what the other nodes do meanwhile.
struct PlayedDos {
  Folder& folder;
  std::function<void()> on_idle = [] {};

  bool make_turn() {
    if (!folder.takes_directories || folder.turn) {
      return false;
    }
    folder.turn = true;
    return true;
  }
  bool remove_turn() {
    // DOS removes no directory that holds anything.
    if (!folder.turn || folder.beat || !folder.breakers.empty()) {
      return false;
    }
    folder.turn = false;
    return true;
  }
  bool turn_exists() { return folder.turn; }
  bool make_breaker(const Beat& beat, std::uint32_t level) {
    return folder.turn && folder.breakers.insert(name(beat, level)).second;
  }
  bool remove_breaker(const Beat& beat, std::uint32_t level) {
    return folder.breakers.erase(name(beat, level)) == 1;
  }
  Beat read_beat() { return folder.turn && folder.beat ? *folder.beat : Beat{}; }
  bool write_beat(const Beat& beat) {
    if (beat.none()) {
      const bool there = folder.beat.has_value();
      folder.beat.reset();
      return there;
    }
    if (!folder.turn || (!folder.beat && !folder.room_for_a_beat)) {
      return false;
    }
    folder.beat = beat;
    return true;
  }
  void clear(const Beat& live) {
    std::erase_if(folder.breakers,
                  [&](const std::string& breaker) { return !breaker.starts_with(live.text); });
  }
  void settle() {
    folder.settled_beat = folder.beat;
    folder.settled_turn = folder.turn;
  }
  std::uint32_t now() { return folder.ticks; }
  void idle() {
    ++folder.ticks;
    on_idle();
  }

  static std::string name(const Beat& beat, std::uint32_t level) {
    std::string name = beat.none() ? "NOBEAT00" : beat.text;
    name += '.';
    name += static_cast<char>('0' + level);
    return name;
  }
};

constexpr unsigned kWaitMs = 30000;
const std::uint32_t kStaleTicks = ticks_to_wait(kStaleTurnMs);

TEST(DosTurns, AFreeTurnIsTakenAndLeavesNothingBehind) {
  Folder folder;
  PlayedDos dos{folder};
  Turn<PlayedDos> turn(dos);
  ASSERT_TRUE(turn.take(kWaitMs, 7));
  EXPECT_TRUE(turn.held());
  EXPECT_TRUE(folder.turn);
  ASSERT_TRUE(folder.beat);
  EXPECT_STREQ(folder.beat->text, "00000007");
  // On the disk with its first beat, before the run goes on.
  EXPECT_TRUE(folder.settled_turn);
  EXPECT_EQ(folder.settled_beat, folder.beat);
  turn.let_go();
  EXPECT_FALSE(turn.held());
  EXPECT_TRUE(folder.empty());
}

TEST(DosTurns, TheBeatChangesOnceASecond) {
  Folder folder;
  PlayedDos dos{folder};
  Turn<PlayedDos> turn(dos);
  ASSERT_TRUE(turn.take(kWaitMs, 0xfffffffe));
  const Beat first = *folder.beat;
  folder.ticks += ticks_to_wait(kBeatMs) - 1;
  turn.refresh();
  EXPECT_EQ(*folder.beat, first);
  ++folder.ticks;
  turn.refresh();
  EXPECT_STREQ(folder.beat->text, "FFFFFFFF");
  folder.ticks += ticks_to_wait(kBeatMs);
  turn.refresh();
  EXPECT_STREQ(folder.beat->text, "00000000");
  turn.let_go();
  EXPECT_TRUE(folder.empty());
}

// However long the run that has the turn goes on, as long as it beats.
TEST(DosTurns, ALiveRunIsNeverTakenOver) {
  Folder folder;
  PlayedDos holder_dos{folder};
  Turn<PlayedDos> holder(holder_dos);
  ASSERT_TRUE(holder.take(kWaitMs, 1));
  PlayedDos waiter_dos{folder, [&holder] { holder.refresh(); }};
  Turn<PlayedDos> waiter(waiter_dos);
  const std::uint32_t start = folder.ticks;
  EXPECT_FALSE(waiter.take(100000, 2));
  EXPECT_GE(folder.ticks - start, ticks_to_wait(100000));
  EXPECT_FALSE(waiter.held());
  EXPECT_TRUE(holder.held());
  EXPECT_TRUE(folder.breakers.empty());
  // Let go of while the other waits: the other has it at once.
  int waited = 0;
  PlayedDos next_dos{folder, [&] {
                       if (++waited == 50) {
                         holder.let_go();
                       }
                     }};
  Turn<PlayedDos> next(next_dos);
  EXPECT_TRUE(next.take(kWaitMs, 3));
  EXPECT_EQ(waited, 50);
  next.let_go();
  EXPECT_TRUE(folder.empty());
}

TEST(DosTurns, AKilledRunsTurnIsTakenOverAfterTheBoundAndNotBefore) {
  struct Case {
    const char* what;
    bool beat;  // the killed run wrote its first beat
  };
  for (const Case c : {Case{"a beat that stood still", true}, Case{"no beat at all", false}}) {
    Folder folder;
    folder.turn = true;
    if (c.beat) {
      folder.beat = beat_of(0x1234, 5);
    }
    PlayedDos dos{folder};
    Turn<PlayedDos> turn(dos);
    const std::uint32_t start = folder.ticks;
    ASSERT_TRUE(turn.take(kWaitMs, 9)) << c.what;
    EXPECT_GE(folder.ticks - start, kStaleTicks) << c.what;
    EXPECT_LE(folder.ticks - start, kStaleTicks + 1) << c.what;
    EXPECT_STREQ(folder.beat->text, "00000009") << c.what;
    EXPECT_EQ(folder.breakers, std::set<std::string>{c.beat ? "00001239.1" : "NOBEAT00.1"})
        << c.what;
    EXPECT_EQ(folder.settled_beat, folder.beat) << c.what;
    turn.let_go();
    EXPECT_TRUE(folder.empty()) << c.what;
  }
}

// A beat that stands still for less than the bound, then changes: counted
// from the change again.
TEST(DosTurns, TheBoundCountsFromTheLastChange) {
  Folder folder;
  folder.turn = true;
  folder.beat = beat_of(0, 0);
  std::uint32_t idles = 0;
  PlayedDos dos{folder, [&] {
                  if (++idles == kStaleTicks - 2) {
                    folder.beat = beat_of(0, 1);
                  }
                }};
  Turn<PlayedDos> turn(dos);
  const std::uint32_t start = folder.ticks;
  ASSERT_TRUE(turn.take(kWaitMs, 0x40));
  EXPECT_GE(folder.ticks - start, 2 * kStaleTicks - 2);
  turn.let_go();
  EXPECT_TRUE(folder.empty());
}

// The run that took a killed run's turn over is waited for as any live run,
// its breaker kept until it lets go.
TEST(DosTurns, ARunThatTookOverIsWaitedForAsAnyOther) {
  Folder folder;
  folder.turn = true;
  folder.beat = beat_of(0x99, 0);
  std::optional<Turn<PlayedDos>> first;
  PlayedDos first_dos{folder};
  PlayedDos second_dos{folder, [&first] {
                         if (first && first->held()) {
                           first->refresh();
                         }
                       }};
  Turn<PlayedDos> second(second_dos);
  first.emplace(first_dos);
  ASSERT_TRUE(first->take(kWaitMs, 0x100));
  EXPECT_EQ(folder.breakers, std::set<std::string>{"00000099.1"});
  EXPECT_FALSE(second.take(kWaitMs, 5));
  EXPECT_TRUE(first->held());
  EXPECT_FALSE(second.held());
  first->let_go();
  EXPECT_TRUE(folder.empty());
}

// A run killed while it took a killed run's turn over leaves its breaker,
// and the beat as it was: that holds the others off for one more bound.
TEST(DosTurns, ARunKilledWhileItTookOverHoldsOffForOneMoreBound) {
  Folder folder;
  folder.turn = true;
  folder.beat = beat_of(0x99, 0);
  folder.breakers.insert("00000099.1");
  PlayedDos dos{folder};
  Turn<PlayedDos> turn(dos);
  const std::uint32_t start = folder.ticks;
  ASSERT_TRUE(turn.take(kWaitMs, 5));
  EXPECT_GE(folder.ticks - start, 2 * kStaleTicks);
  EXPECT_LE(folder.ticks - start, 2 * kStaleTicks + 1);
  EXPECT_EQ(folder.breakers, (std::set<std::string>{"00000099.1", "00000099.2"}));
  turn.let_go();
  EXPECT_TRUE(folder.empty());
}

// A power cut while a run took a killed run's turn over may leave its
// breaker with a beat that is not the one it took over from: its own first
// beat reached the disk, or none did. The next run takes that turn over in
// turn and removes such breakers with its own; the turn then goes, and the
// run after it takes a free turn at once.
TEST(DosTurns, BreakersOfOtherBeatsLeftByAPowerCutGoWithTheTurn) {
  struct Case {
    const char* what;
    std::optional<Beat> beat;
    std::set<std::string> breakers;
  };
  const Case cases[] = {
      {"its own beat on the disk", beat_of(0x77, 0), {"00000055.1"}},
      {"no beat on the disk", std::nullopt, {"00000055.1", "00000055.2"}},
      {"a breaker of no beat", beat_of(0x77, 0), {"NOBEAT00.1"}},
  };
  for (const Case& c : cases) {
    Folder folder;
    folder.turn = true;
    folder.beat = c.beat;
    folder.breakers = c.breakers;
    PlayedDos dos{folder};
    Turn<PlayedDos> next(dos);
    ASSERT_TRUE(next.take(kWaitMs, 9)) << c.what;
    next.let_go();
    EXPECT_TRUE(folder.empty()) << c.what;
    Turn<PlayedDos> after(dos);
    const std::uint32_t start = folder.ticks;
    ASSERT_TRUE(after.take(kWaitMs, 10)) << c.what;
    EXPECT_EQ(folder.ticks, start) << c.what;
    after.let_go();
    EXPECT_TRUE(folder.empty()) << c.what;
  }
}

// A folder with no room for a turn (no such folder, a read-only drive): no
// turn, and the list's own open decides.
TEST(DosTurns, AFolderThatTakesNoDirectoryGivesNoTurn) {
  Folder folder;
  folder.takes_directories = false;
  PlayedDos dos{folder};
  Turn<PlayedDos> turn(dos);
  const std::uint32_t start = folder.ticks;
  EXPECT_TRUE(turn.take(kWaitMs, 1));
  EXPECT_FALSE(turn.held());
  EXPECT_EQ(folder.ticks, start);
  turn.let_go();
  EXPECT_TRUE(folder.empty());
}

// A disk with room for the turn's directory but not for its beat: the
// turn would soon look like a killed run's, so there is none.
TEST(DosTurns, ATurnWithNoRoomForItsBeatIsGivenUp) {
  Folder folder;
  folder.room_for_a_beat = false;
  PlayedDos dos{folder};
  Turn<PlayedDos> turn(dos);
  EXPECT_TRUE(turn.take(kWaitMs, 1));
  EXPECT_FALSE(turn.held());
  EXPECT_TRUE(folder.empty());
}

// One that looks at whether to take the turn over has its breaker in the
// turn for a moment, named by the beat it saw stand still, this run's: the
// run that lets go leaves it and removes the turn after it.
TEST(DosTurns, LettingGoWaitsForABreakerThatIsLookingIn) {
  Folder folder;
  int idles = 0;
  PlayedDos dos{folder, [&] {
                  if (++idles == 3) {
                    folder.breakers.clear();
                  }
                }};
  Turn<PlayedDos> turn(dos);
  ASSERT_TRUE(turn.take(kWaitMs, 1));
  folder.breakers.insert("00000001.1");
  turn.let_go();
  EXPECT_EQ(idles, 3);
  EXPECT_TRUE(folder.empty());
}

}  // namespace
}  // namespace freshlist::dos
