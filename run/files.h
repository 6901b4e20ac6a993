// The two files of a run: the transfer log, read only, and the list, written.
// Both are read and written as raw bytes, with no line-end translation.
#pragma once

#include <cstdint>
#include <span>

#include "run/clock.h"
#include "run/log_tail.h"
#include "run/waiting.h"
#include "upload/bytes.h"

namespace freshlist {

// False when the system would take `path` as a pattern of names rather than
// as the name of one file: such a path names no one file, and whichever file
// it came to, the run could empty it. Checked for both paths before either
// file is opened or made, so that no file changes.
bool names_one_file(const char* path);

class LogFile final : public ByteSource {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // Opens an existing file for reading only. A directory counts as a file
  // that cannot be opened, and so does a device (a character device, and on
  // Linux a disk too), which would have the run wait for the keyboard or
  // read for ever; pipes and FIFOs are read. No wait is unbounded: on Linux a
  // FIFO's writer, and each read of a pipe, is waited for up to
  // kListLockWaitMs. A writer that came but gave nothing in that time opens
  // a log whose first read fails: a read that gave nothing.
  bool open(const char* path);

  // A file is read up to the size it had when it was opened, an empty one
  // included: lines that another process appends meanwhile are left for the
  // next run, so that a log growing as fast as it is read cannot keep the run
  // going. Pipes, and the files of /proc and the like, which show no size
  // whatever they hold, are read to their end. On Linux and Windows a file
  // found rewritten in place since the reads before (run/log_tail.h) ends
  // there, as one cut shorter does.
  Result read(std::span<char> into) override;

  // A file is settled when the reads reached the size it had when it was
  // opened and it has that size still; one that shrank or grew meanwhile is
  // not. A pipe, or a file of /proc, is settled at its end.
  bool settled() override;

  bool close();

 private:
  friend class ListFile;

  std::intptr_t handle_ = -1;
  std::uint64_t unread_ = UINT64_MAX;  // bytes left up to the size at opening
  std::uint64_t size_ = UINT64_MAX;    // the size at opening; none for a pipe
  LogTail tail_;                       // what the reads gave last, on Linux and Windows
};

class ListFile final : public ByteSink {
 public:
  ListFile() = default;
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;
  ~ListFile();

  // Creates `path`, or opens it when it exists, and empties it. Fails, with
  // the file untouched, when `path` is the same file as `log_path` under
  // whatever name (writing it would destroy the log unread), or when another
  // run holds the list for longer than the lock wait below. A run holds the
  // list from here until it closes it, so two runs that meet on one list take
  // turns instead of writing over each other.
  bool create(const char* path, const char* log_path);

  Result write(std::span<const char> bytes) override;
  Result finish() override;

  // True when `log` is this very file: a log that was missing when the list
  // was created under the same name.
  [[nodiscard]] bool same_file_as(const LogFile& log) const;

  // Ends the list after its first `size` bytes: after a write that failed
  // part way, the start of a line that was cut short is cut off again. False
  // when the cut failed; a device or a pipe has nothing to cut.
  bool end_at(std::uint64_t size);

  // Closes the file; false when what was pending could not be written.
  bool close();

 private:
  std::intptr_t handle_ = -1;
  bool regular_file_ = false;  // a file on a disk, which end_at has to cut
};

// How long a run waits for another run to let go of the list before it gives
// up, in milliseconds. Set at build time; the tests build a program with a
// short wait.
#if defined(FRESHLIST_LIST_LOCK_WAIT_MS)
inline constexpr unsigned kListLockWaitMs = FRESHLIST_LIST_LOCK_WAIT_MS;
#else
inline constexpr unsigned kListLockWaitMs = 30000;
#endif

// Calls `take()` until it is true (the lock is held, or there is none to
// take), with `nap(ms)` between tries, for up to kListLockWaitMs in all on
// `clock`, one that only goes forward (run/waiting.h); false when the wait
// ran out. The system's clock_ms unless another is given (DOS's ticks, the
// tests' played clock).
template <typename Take, typename Nap, typename Clock = MillisecondClock<std::uint32_t (*)()>>
bool take_waiting(Take&& take, Nap&& nap, Clock clock = Clock{clock_ms}) {
  // Another run holds it; most end within a few milliseconds.
  constexpr unsigned kNapMs = 5;
  return wait_for(clock, kListLockWaitMs, take, [&] { nap(kNapMs); });
}

}  // namespace freshlist
