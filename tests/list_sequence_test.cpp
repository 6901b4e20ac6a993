// The list's life (run/list_sequence.h) on a played system whose steps give
// the answers each case sets: every branch, on every build, with the steps
// taken and their order checked; and the files' methods written once over
// such steps (run/file_methods.h): the log's reads up to its size at the
// open, when it is settled, the list compared with the log, its cut back and
// its hooks.
#include "run/list_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace freshlist::testing {
namespace {

// Paths of the cases: the log, and the list under another name.
constexpr const char* kLog = "LOG";
constexpr const char* kList = "LIST";
constexpr int kLogHandle = 8;

struct PlayedSystem {
  using Handle = int;
  struct Identity {
    int file = 0;
  };
  static constexpr bool kComparesOpenFiles = true;

  // What the steps answer. Files are numbered; 0 is none.
  int log_file = 1;                               // what the log's name names
  int list_file = 0;                              // what the list's name names before the open
  std::vector<ListOpen> opens{ListOpen::opened};  // in turn, the last one kept
  bool creates = true;                            // whether an open made the list
  int opened_file = 2;                            // what the open list is
  int opened_log = 1;                             // what the open log is
  // Whether the open finds the list held by another run, and waits for it
  // in the open (DOS's sharing modes).
  bool open_waits = false;
  bool identity_known = true;
  bool may_write = true;
  bool regular_file = true;
  unsigned held_tries = 0;          // tries at the lock that find it held
  ListLock lock = ListLock::taken;  // the answer after those
  // The played clock, in microseconds: what a try at the lock takes, and the
  // timer tick that a nap is rounded up to (0: a nap lasts what it asks).
  std::uint64_t clock_us = 0;
  std::uint64_t try_us = 0;
  std::uint64_t nap_tick_us = 0;
  bool empties = true;
  bool cuts = true;
  bool list_empty = false;
  std::string head = "JOE,\r\nAL,\r\n";  // what the open list starts with
  bool head_readable = true;
  // The log that appears under its name at one moment of the sequence: once
  // the step `appears_after` has been taken, the log's name names
  // `appearing`. Appearing under the list's name before the open is played
  // by what the open then answers.
  const char* appears_after = nullptr;
  int appearing = 0;

  // What the sequence did, one word a step.
  std::string steps;
  unsigned opened = 0;
  unsigned tries = 0;
  unsigned napped_ms = 0;
  std::uint64_t cut_at = UINT64_MAX;

  void step(const char* name) {
    if (!steps.empty() && steps.back() != ' ') {
      steps += ' ';
    }
    steps += name;
    if (appears_after != nullptr && std::string(name) == appears_after) {
      log_file = appearing;
      appears_after = nullptr;
    }
  }

  bool identify(const char* path, Identity& identity) {
    const bool log = std::string(path) == kLog;
    identity.file = log ? log_file : list_file;
    step(log ? "name-log" : "name-list");
    return identity.file != 0;
  }
  ListOpen open(const char* /*path*/, Handle& handle, bool& created) {
    step("open");
    const ListOpen answer = opens[std::min<std::size_t>(opened, opens.size() - 1)];
    ++opened;
    created = creates;
    if (open_waits) {
      step("held");  // found another run's hold, and waited for it
    }
    handle = answer == ListOpen::opened ? 7 : -1;
    return answer;
  }
  bool identify(Handle handle, Identity& identity) {
    EXPECT_TRUE(handle == 7 || handle == kLogHandle);
    step(handle == 7 ? "identify" : "identify-log");
    identity.file = handle == 7 ? opened_file : opened_log;
    return identity_known;
  }
  static bool same(const Identity& a, const Identity& b) { return a.file == b.file; }
  bool writable(Handle /*handle*/) {
    step("writable");
    return may_write;
  }
  bool is_regular_file(Handle /*handle*/) {
    step("regular-file");
    return regular_file;
  }
  ListLock try_lock(Handle /*handle*/) {
    // One word for all tries: the count tells how many.
    if (tries++ == 0) {
      step("lock");
    }
    clock_us += try_us;
    return tries <= held_tries ? ListLock::held : lock;
  }
  void nap(unsigned ms) {
    napped_ms += ms;
    const std::uint64_t asked = std::uint64_t{ms} * 1000;
    clock_us += nap_tick_us == 0 ? asked : (asked + nap_tick_us - 1) / nap_tick_us * nap_tick_us;
  }
  [[nodiscard]] auto clock() const {
    return MillisecondClock{[this] { return static_cast<std::uint32_t>(clock_us / 1000); }};
  }
  bool is_empty(Handle /*handle*/) {
    step("is-empty");
    return list_empty;
  }
  bool read_head(Handle /*handle*/, std::span<char> into, std::size_t& got) {
    step("read-head");
    got = std::min(into.size(), head.size());
    head.copy(into.data(), got);
    return head_readable;
  }
  bool empty(Handle /*handle*/) {
    step("empty");
    return empties;
  }
  bool cut(Handle /*handle*/, std::uint64_t size) {
    step("cut");
    cut_at = size;
    return cuts;
  }
  void close(Handle handle) {
    EXPECT_EQ(handle, 7);
    step("close");
  }
};

// ListFile's methods (run/file_methods.h) make a system of their own at each
// call: it starts as the case's played system, `playing`, and leaves what it
// did there.
struct PlayedFiles : PlayedSystem {
  PlayedFiles() : PlayedSystem(*playing) {}
  PlayedFiles(const PlayedFiles&) = delete;
  PlayedFiles& operator=(const PlayedFiles&) = delete;
  ~PlayedFiles() { *playing = *this; }

  // Plays `system` for as long as it lives.
  struct Playing {
    explicit Playing(PlayedSystem& system) { playing = &system; }
    Playing(const Playing&) = delete;
    Playing& operator=(const Playing&) = delete;
    ~Playing() { playing = nullptr; }
  };

  static Handle handle_of(std::intptr_t slot) { return static_cast<Handle>(slot); }
  static std::intptr_t slot_of(Handle handle) { return handle; }
  static bool close_slot(std::intptr_t& slot) {
    slot = -1;
    return true;
  }
  // The hooks that a platform gives where it has something to do: played
  // here as a step each.
  const char* ready_for_list(const char* path) {
    step("ready");
    return path;
  }
  void complete_writes() { step("complete"); }
  void give_turn_back() { step("give-back"); }

  static inline PlayedSystem* playing = nullptr;
};

// The log's steps, played: a file of `size` bytes at its open (none for a
// pipe), whose reads give up to `gives` bytes each while it has any, and
// whose size is `size_later` after the open.
struct PlayedLog {
  std::uint64_t size = 0;
  bool sized = true;
  std::uint64_t has = 0;  // what the reads can still give
  std::size_t gives = 4;
  bool read_fails = false;
  std::uint64_t size_later = 0;
  bool size_readable = true;
  // What the steps were asked, and what the reads gave in all.
  unsigned reads = 0;
  std::uint64_t given = 0;
  unsigned sizes = 0;
  bool asked_sized = false;
};

PlayedLog played_log;

// Plays a log afresh: a file of `size` bytes at the open, or a pipe, that
// holds `has` bytes meanwhile.
void play_log(bool sized, std::uint64_t size, std::uint64_t has) {
  played_log = {};
  played_log.sized = sized;
  played_log.size = size;
  played_log.has = has;
}

struct PlayedLogSteps {
  static bool read_some(std::intptr_t handle, std::span<char> into, LogTail* tail, std::uint64_t at,
                        std::size_t& got) {
    EXPECT_EQ(handle, kLogHandle);
    EXPECT_FALSE(into.empty());
    ++played_log.reads;
    played_log.asked_sized = tail != nullptr;
    // A file's reads follow each other.
    if (tail != nullptr) {
      EXPECT_EQ(at, played_log.given);
    }
    if (played_log.read_fails) {
      return false;
    }
    got = static_cast<std::size_t>(
        std::min<std::uint64_t>({into.size(), played_log.gives, played_log.has}));
    std::fill_n(into.data(), got, 'x');
    played_log.has -= got;
    played_log.given += got;
    return true;
  }
  static bool size_now(std::intptr_t handle, std::uint64_t& size) {
    EXPECT_EQ(handle, kLogHandle);
    ++played_log.sizes;
    size = played_log.size_later;
    return played_log.size_readable;
  }
};

}  // namespace
}  // namespace freshlist::testing

namespace freshlist {

using ListSystem = testing::PlayedFiles;
using LogSystem = testing::PlayedLogSteps;

// The log's methods that file_methods.h leaves to each platform, played: the
// log opens as the handle kLogHandle, with the size of the played log.
bool LogFile::open(const char* /*path*/) {
  handle_ = testing::kLogHandle;
  if (testing::played_log.sized) {
    unread_ = size_ = testing::played_log.size;
  }
  return true;
}

bool LogFile::close() {
  handle_ = -1;
  return true;
}

ByteSink::Result ListFile::write(std::span<const char> bytes) {
  return {bytes.size(), false};
}

}  // namespace freshlist

#include "run/file_methods.h"

namespace freshlist::testing {
namespace {

struct Case {
  const char* what;
  void (*set)(PlayedSystem&);
  bool taken;         // the run holds the list
  const char* steps;  // what the sequence did, in order
};

const Case kCases[] = {
    {"a new list", [](PlayedSystem&) {}, true,
     "name-log name-list open identify writable regular-file lock name-log read-head empty"},
    {"an old list, another run's before", [](PlayedSystem& s) { s.list_file = 2; }, true,
     "name-log name-list open identify writable regular-file lock name-log read-head empty"},
    {"a missing log is not compared with the list",
     [](PlayedSystem& s) {
       s.log_file = 0;
       s.opened_file = 0;
     },
     true, "name-log open identify writable regular-file lock name-log read-head empty"},
    // Refused before anything is opened.
    {"the log under the list's name", [](PlayedSystem& s) { s.list_file = 1; }, false,
     "name-log name-list"},
    // Nothing opened, and nothing removed, whoever made it.
    {"a list that cannot be opened",
     [](PlayedSystem& s) {
       s.opens = {ListOpen::failed};
       s.creates = false;
     },
     false, "name-log name-list open"},
    // Made by this run, then held by another past the open's wait: that
    // run's now.
    {"a list held by another run past the wait of the open",
     [](PlayedSystem& s) {
       s.opens = {ListOpen::failed};
       s.creates = true;
       s.open_waits = true;
     },
     false, "name-log name-list open held"},
    {"a list that vanished at one try, there at the next",
     [](PlayedSystem& s) {
       s.opens = {ListOpen::vanished, ListOpen::vanished, ListOpen::opened};
     },
     true,
     "name-log name-list open open open identify writable regular-file lock name-log read-head "
     "empty"},
    {"a list that vanishes at every try", [](PlayedSystem& s) { s.opens = {ListOpen::vanished}; },
     false,
     "name-log name-list open open open open open open open open open open open open open "
     "open open open"},
    // Refused on the open file. Nothing is removed, even what this run made:
    // the host may have put its log there by then.
    {"an open list whose identity cannot be read",
     [](PlayedSystem& s) { s.identity_known = false; }, false,
     "name-log name-list open identify close"},
    {"an old list whose identity cannot be read",
     [](PlayedSystem& s) {
       s.identity_known = false;
       s.creates = false;
     },
     false, "name-log name-list open identify close"},
    {"an old list that is the log, once open",
     [](PlayedSystem& s) {
       s.opened_file = 1;
       s.creates = false;
     },
     false, "name-log name-list open identify close"},
    // A list that this run made with the number of the log seen at the first
    // look: that log was deleted since, and its number given again. The log's
    // name after the lock decides: the new list, empty (the same name twice,
    // the log missing) or written by the host; another file (the host's log
    // renamed over the list), or nothing (a log deleted under another name).
    {"a new list with the deleted log's number, under the log's name",
     [](PlayedSystem& s) {
       s.opened_file = 1;
       s.list_empty = true;
     },
     true, "name-log name-list open identify writable regular-file lock name-log is-empty"},
    {"a new list with the deleted log's number, that the host wrote its log into",
     [](PlayedSystem& s) { s.opened_file = 1; }, false,
     "name-log name-list open identify writable regular-file lock name-log is-empty close"},
    {"a new list with the deleted log's number, the host's log renamed over it",
     [](PlayedSystem& s) {
       s.opened_file = 1;
       s.appears_after = "open";
       s.appearing = 3;
     },
     true, "name-log name-list open identify writable regular-file lock name-log read-head empty"},
    {"a new list with the deleted log's number, the log's name missing",
     [](PlayedSystem& s) {
       s.opened_file = 1;
       s.appears_after = "name-list";
       s.appearing = 0;
     },
     true, "name-log name-list open identify writable regular-file lock name-log read-head empty"},
    {"a list that must not be written",
     [](PlayedSystem& s) {
       s.may_write = false;
       s.creates = false;
     },
     false, "name-log name-list open identify writable close"},
    {"a new list that must not be written (made read-only meanwhile)",
     [](PlayedSystem& s) { s.may_write = false; }, false,
     "name-log name-list open identify writable close"},
    // A device or a pipe: nothing to lock or empty.
    {"a device", [](PlayedSystem& s) { s.regular_file = false; }, true,
     "name-log name-list open identify writable regular-file"},
    {"a file system without locks", [](PlayedSystem& s) { s.lock = ListLock::no_lock; }, true,
     "name-log name-list open identify writable regular-file lock name-log read-head empty"},
    {"a lock let go of within the wait", [](PlayedSystem& s) { s.held_tries = 100; }, true,
     "name-log name-list open identify writable regular-file lock name-log read-head empty"},
    // After a wait, what is there is the other run's: closed, never removed,
    // though this run made it.
    {"a lock held past the wait", [](PlayedSystem& s) { s.held_tries = UINT32_MAX; }, false,
     "name-log name-list open identify writable regular-file lock close"},
    {"an empty that failed", [](PlayedSystem& s) { s.empties = false; }, false,
     "name-log name-list open identify writable regular-file lock name-log read-head empty close"},
    // The log under a name of its own as the list, the paths swapped: told by
    // its first line once the run holds it, and left as it is.
    {"a log as the list",
     [](PlayedSystem& s) {
       s.creates = false;
       s.head = " U,GAME.ZIP,12-21-2026,14:03,JOE,1048576,2400\r\n";
     },
     false, "name-log name-list open identify writable regular-file lock name-log read-head close"},
    // Made a log of by another program while another run held it: not this
    // run's any more, and never removed.
    {"a log written into the new list while another run held it",
     [](PlayedSystem& s) {
       s.held_tries = 100;
       s.head = " U,GAME.ZIP,12-21-2026,14:03,JOE,1048576,2400\r\n";
     },
     false, "name-log name-list open identify writable regular-file lock name-log read-head close"},
    {"a list whose start cannot be read",
     [](PlayedSystem& s) {
       s.creates = false;
       s.head_readable = false;
     },
     false, "name-log name-list open identify writable regular-file lock name-log read-head close"},
    // A log missing at the first look that appears later. Under the list's
    // name before the open: the open opens it (file 3), an old file.
    {"a log made under the list's name before the open",
     [](PlayedSystem& s) {
       s.log_file = 0;
       s.appears_after = "name-log";
       s.appearing = 3;
       s.creates = false;
       s.opened_file = 3;
     },
     false, "name-log open identify writable regular-file lock name-log is-empty close"},
    // Written into the list that this run made, between its open and its lock:
    // the file is the log's now, and stays.
    {"a log written into the new list before the lock",
     [](PlayedSystem& s) {
       s.log_file = 0;
       s.appears_after = "open";
       s.appearing = 2;
     },
     false, "name-log open identify writable regular-file lock name-log is-empty close"},
    {"a log written into the list while another run held it",
     [](PlayedSystem& s) {
       s.appears_after = "lock";
       s.appearing = 2;
       s.held_tries = 100;
     },
     false, "name-log name-list open identify writable regular-file lock name-log is-empty close"},
    // The same name twice and no log: the run's own empty file is taken as it
    // is, and the log then opens as the list.
    {"the same missing name twice",
     [](PlayedSystem& s) {
       s.log_file = 0;
       s.appears_after = "open";
       s.appearing = 2;
       s.list_empty = true;
     },
     true, "name-log open identify writable regular-file lock name-log is-empty"},
    // Another file put in the list's place after the open (a rename): the
    // open list is no longer under the log's name, and is emptied.
    {"a log put in the new list's place after the open",
     [](PlayedSystem& s) {
       s.log_file = 0;
       s.appears_after = "open";
       s.appearing = 3;
     },
     true, "name-log open identify writable regular-file lock name-log read-head empty"},
    // What the log's name named at the first look is refused even when the
    // name no longer names it: the log was moved under the list's name.
    {"the log moved under the list's name before the open",
     [](PlayedSystem& s) {
       s.appears_after = "name-list";
       s.appearing = 0;
       s.creates = false;
       s.opened_file = 1;
     },
     false, "name-log name-list open identify close"},
};

TEST(ListSequence, EachBranchTakesItsSteps) {
  for (const Case& c : kCases) {
    PlayedSystem system;
    c.set(system);
    int handle = -1;
    bool regular_file = false;
    EXPECT_EQ(take_list(system, kList, kLog, handle, regular_file), c.taken) << c.what;
    EXPECT_EQ(system.steps, c.steps) << c.what;
    if (c.taken) {
      EXPECT_EQ(handle, 7) << c.what;
      EXPECT_EQ(regular_file, system.regular_file) << c.what;
    }
  }
}

// Where only names are compared (DOS), they were compared before the open,
// whether the files existed or not: no look at the log's name after the lock.
struct NamesOnly : PlayedSystem {
  static constexpr bool kComparesOpenFiles = false;
};

TEST(ListSequence, OnlyNamesAreNotLookedAtAgain) {
  NamesOnly system;
  int handle = -1;
  bool regular_file = false;
  EXPECT_TRUE(take_list(system, kList, kLog, handle, regular_file));
  EXPECT_EQ(system.steps,
            "name-log name-list open identify writable regular-file lock read-head empty");
}

TEST(ListSequence, EveryRetryIsBounded) {
  PlayedSystem vanishing;
  vanishing.opens = {ListOpen::vanished};
  int handle = -1;
  bool regular_file = false;
  EXPECT_FALSE(take_list(vanishing, kList, kLog, handle, regular_file));
  EXPECT_EQ(vanishing.opened, kListOpenTries);

  // The lock's wait: one try after each nap of the wait, then no more.
  PlayedSystem held;
  held.held_tries = UINT32_MAX;
  EXPECT_FALSE(take_list(held, kList, kLog, handle, regular_file));
  EXPECT_GE(held.napped_ms, kListLockWaitMs);
  EXPECT_LT(held.napped_ms, kListLockWaitMs + 100);
  EXPECT_EQ(held.tries, held.napped_ms / 5 + 1);

  PlayedSystem let_go;
  let_go.held_tries = 3;
  EXPECT_TRUE(take_list(let_go, kList, kLog, handle, regular_file));
  EXPECT_EQ(let_go.tries, 4U);
  EXPECT_EQ(let_go.napped_ms, 15U);
}

// The lock's wait lasts kListLockWaitMs on the clock, whatever its naps and
// tries take: a nap rounded up to Windows' timer tick of 15.625 ms, tries
// that each take long (an open on a network drive), a clock whose count
// wraps around during the wait.
TEST(ListSequence, TheLocksWaitIsBoundedByTheClock) {
  struct ClockCase {
    const char* what;
    std::uint64_t start_us;
    std::uint64_t try_us;
    std::uint64_t nap_tick_us;
  };
  const ClockCase cases[] = {
      {"naps as long as asked", 0, 0, 0},
      {"naps rounded up to a timer tick", 0, 0, 15625},
      {"tries of 40 ms", 0, 40000, 0},
      {"both", 0, 40000, 15625},
      {"the clock's count wraps around", (std::uint64_t{1} << 32U) * 1000 - 7000000, 0, 15625},
  };
  for (const ClockCase& c : cases) {
    PlayedSystem held;
    held.held_tries = UINT32_MAX;
    held.clock_us = c.start_us;
    held.try_us = c.try_us;
    held.nap_tick_us = c.nap_tick_us;
    int handle = -1;
    bool regular_file = false;
    EXPECT_FALSE(take_list(held, kList, kLog, handle, regular_file)) << c.what;
    const std::uint64_t waited_ms = (held.clock_us - c.start_us) / 1000;
    // Up to one more nap and one more try after the wait ran out.
    EXPECT_GE(waited_ms, kListLockWaitMs) << c.what;
    EXPECT_LE(waited_ms, kListLockWaitMs + 16 + 2 * c.try_us / 1000) << c.what;
  }
}

// The log, opened after the list: the list itself when both names are one
// and there was no such file before.
TEST(ListFileMethods, TheLogOnceOpenIsComparedWithTheList) {
  struct LogCase {
    int log;
    bool known;
    bool same;
  };
  for (const LogCase& c :
       {LogCase{1, true, false}, LogCase{2, true, true}, LogCase{2, false, false}}) {
    PlayedSystem system;
    const PlayedFiles::Playing playing(system);
    ListFile list;
    ASSERT_TRUE(list.create(kList, kLog));
    LogFile log;
    ASSERT_TRUE(log.open(kLog));
    system.opened_log = c.log;
    system.identity_known = c.known;
    system.steps.clear();
    EXPECT_EQ(list.same_file_as(log), c.same) << c.log << c.known;
    EXPECT_EQ(system.steps, c.known ? "identify identify-log" : "identify") << c.log << c.known;
  }
}

// The hooks of a platform come before the list is touched, and once the run
// has left it, refused or closed; what the writes left under way is
// completed before the close. A run that holds the list keeps its turn.
TEST(ListFileMethods, TheHooksComeBeforeTheListAndAfterIt) {
  {
    PlayedSystem system;
    const PlayedFiles::Playing playing(system);
    system.list_file = 1;  // the log under the list's name
    ListFile list;
    EXPECT_FALSE(list.create(kList, kLog));
    EXPECT_EQ(system.steps, "ready name-log name-list give-back");
  }
  PlayedSystem system;
  const PlayedFiles::Playing playing(system);
  ListFile list;
  EXPECT_TRUE(list.create(kList, kLog));
  EXPECT_EQ(system.steps,
            "ready name-log name-list open identify writable regular-file lock name-log "
            "read-head empty");
  system.steps.clear();
  EXPECT_TRUE(list.close());
  EXPECT_EQ(system.steps, "complete give-back");
}

TEST(ListFileMethods, TheCutBackAfterAFailedWrite) {
  struct CutCase {
    bool regular_file;
    bool cuts;
    bool ended;
    const char* steps;
  };
  for (const CutCase& c :
       {CutCase{true, true, true, "complete cut"}, CutCase{true, false, false, "complete cut"},
        CutCase{false, false, true, "complete"}}) {
    PlayedSystem system;
    const PlayedFiles::Playing playing(system);
    system.regular_file = c.regular_file;
    ListFile list;
    ASSERT_TRUE(list.create(kList, kLog));
    system.cuts = c.cuts;
    system.cut_at = UINT64_MAX;
    system.steps.clear();
    EXPECT_EQ(list.end_at(1234), c.ended) << c.steps;
    EXPECT_EQ(system.steps, c.steps);
    EXPECT_EQ(system.cut_at, c.regular_file ? 1234 : UINT64_MAX);
  }
}

// A file is read up to the size it had at the open, whatever it holds
// later; a pipe to its end.
TEST(LogFileMethods, AFileIsReadUpToItsSizeAtTheOpen) {
  struct ReadCase {
    const char* what;
    bool sized;
    std::uint64_t size;
    std::uint64_t has;  // what the file or pipe holds meanwhile
    std::uint64_t read;
    unsigned reads;  // the reads asked of the system, the one of the end included
  };
  const ReadCase cases[] = {
      {"a file as long as at the open", true, 10, 10, 10, 3},
      // No read is asked once the size at the open is read.
      {"a file that grew", true, 10, 25, 10, 3},
      {"a file that shrank", true, 10, 6, 6, 3},
      {"an empty file", true, 0, 8, 0, 0},
      {"a pipe", false, 0, 10, 10, 4},
  };
  for (const ReadCase& c : cases) {
    play_log(c.sized, c.size, c.has);
    LogFile log;
    ASSERT_TRUE(log.open(kLog));
    char into[8];
    std::uint64_t read = 0;
    for (;;) {
      const ByteSource::Result got = log.read(into);
      ASSERT_FALSE(got.failed) << c.what;
      if (got.size == 0) {
        break;
      }
      read += got.size;
    }
    EXPECT_EQ(read, c.read) << c.what;
    EXPECT_EQ(played_log.reads, c.reads) << c.what;
    EXPECT_EQ(played_log.asked_sized, c.sized && c.reads > 0) << c.what;
  }
}

TEST(LogFileMethods, AFailedReadFails) {
  play_log(true, 10, 10);
  LogFile log;
  ASSERT_TRUE(log.open(kLog));
  char into[8];
  EXPECT_EQ(log.read(into).size, 4U);
  played_log.read_fails = true;
  const ByteSource::Result got = log.read(into);
  EXPECT_TRUE(got.failed);
  EXPECT_EQ(got.size, 0U);
}

// Settled: read to the size at the open, and that long still; a pipe at its
// end.
TEST(LogFileMethods, SettledWhenReadToItsSizeAndThatLongStill) {
  struct SettledCase {
    const char* what;
    bool sized;
    std::uint64_t has;
    std::uint64_t size_later;
    bool size_readable;
    bool settled;
    unsigned sizes;  // how often its size was asked
  };
  const SettledCase cases[] = {
      {"as long as at the open", true, 10, 10, true, true, 1},
      {"grown", true, 10, 12, true, false, 1},
      {"cut shorter after the reads", true, 10, 8, true, false, 1},
      // Ended before its size at the open: never settled, whatever its size.
      {"cut shorter before the reads", true, 6, 10, true, false, 0},
      {"its size unknown", true, 10, 10, false, false, 1},
      {"a pipe", false, 10, 0, false, true, 0},
  };
  for (const SettledCase& c : cases) {
    play_log(c.sized, 10, c.has);
    played_log.size_later = c.size_later;
    played_log.size_readable = c.size_readable;
    LogFile log;
    ASSERT_TRUE(log.open(kLog));
    char into[8];
    while (log.read(into).size != 0) {
    }
    EXPECT_EQ(log.settled(), c.settled) << c.what;
    EXPECT_EQ(played_log.sizes, c.sizes) << c.what;
  }
}

}  // namespace
}  // namespace freshlist::testing
