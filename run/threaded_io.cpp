#include "run/threaded_io.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "run/files.h"

namespace freshlist {

namespace {

// Blocks of one read each that the reader may be ahead of the scan by. Two
// would do for a steady disk; four take up the jitter of the page cache's
// copies and of the scan's pace, at 1 MiB of memory.
constexpr std::size_t kBlocks = 4;

// What is left of a log of up to this many reads is read in one thread: its
// run is over before a thread would have paid for its start.
constexpr std::uint64_t kReadsInOneThread = 8;

// Threads where the list is at least this share of the log: 1 in 16. The
// day's uploads of an output-heavy log make a list of a sixth of it or more;
// the mixed log's, of a few hundredths of one percent, never come near.
constexpr std::uint64_t kLogBytesPerListByte = 16;

// Or where a line is listed in every this many bytes of the log or fewer,
// as in a log of long lines that are mostly listed, whose names make a list
// of a twentieth of it: on logs of 1 GiB whose every k-th line was listed,
// the threads took a fifth less time than one thread with a listed line
// every 300 or 600 bytes, and 3 % more with one every 1200 (the mixed log
// has one every 7700).
constexpr std::uint64_t kLogBytesPerListedLine = 768;

// The threads' stacks: they call little but read, write and the C library's
// copy. Small, so that a run under a tight limit of its address space still
// has room for them (and where it has not, it runs in one thread).
constexpr std::size_t kStackSize = std::size_t{256} * 1024;

// The reader's ring. Block `filled % kBlocks` is the reader's to fill while
// fewer than kBlocks are filled and not taken; block `taken % kBlocks` is the
// scan's while it is filled. The counts and the results go under the lock,
// the blocks' bytes not: each is only ever one thread's at a time.
struct Ring {
  Lock lock;
  Event filled_one;
  Event took_one;
  std::uint64_t filled = 0;
  std::uint64_t taken = 0;
  bool stop = false;
  ByteSource::Result results[kBlocks];
  // Bytes of the block being taken that the scan has had.
  std::size_t taken_in_block = 0;
  // The block being taken is lent to the scan, until its next read.
  bool lent = false;
  ReadAhead::Read read = nullptr;
  void* file = nullptr;
  // Each block with the room that the scan may write in around it, which
  // the reader never touches.
  struct alignas(64) Block {
    char before[kReadRoomBefore];
    char bytes[kReadSize];
    char after[kReadRoomAfter];
  };
  Block blocks[kBlocks];
};
Ring ring;

// The writer's buffer: the list writer's last buffer, which it writes from
// while the list writer fills this one, then the other way round. Some
// tens of bytes of padding on Windows, beside its megabyte, kept for the
// fields' order of the hand-over.
struct Behind {  // NOLINT(clang-analyzer-optin.performance.Padding)
  Lock lock;
  Event handed;  // a write, or the stop
  Event wrote;
  bool pending = false;
  bool stop = false;
  bool failed = false;
  const char* bytes = nullptr;  // of the write in flight, or the last one
  std::size_t size = 0;
  std::size_t taken_back = 0;
  EndingMask between{};
  WriteBehind::Write write = nullptr;
  void* file = nullptr;
  alignas(64) char buffer[kListBufferSize];
};
Behind behind;

}  // namespace

unsigned threads_that_pay(std::uint64_t read, std::uint64_t unread, std::size_t written,
                          std::size_t listed) {
  if (unread <= kReadsInOneThread * kReadSize ||
      (read > kLogBytesPerListByte * written && read > kLogBytesPerListedLine * listed)) {
    return 0;
  }
  return std::min(processors(), 3U) - 1;
}

std::size_t lines_in(std::span<const char> list_bytes) {
  return static_cast<std::size_t>(std::count(list_bytes.begin(), list_bytes.end(), '\r'));
}

unsigned RunThreads::to_start(bool may, std::span<const char> bytes) {
  if (considered_) {
    return 0;
  }
  considered_ = true;
  return may && size_ != UINT64_MAX
             ? threads_that_pay(size_ - *unread_, *unread_, bytes.size(), lines_in(bytes))
             : 0;
}

bool RunThreads::start_reader(LogFile* log) {
  if (!reader_wanted_) {
    return false;
  }
  reader_wanted_ = false;
  // The reader's reads are the log's, as in one thread: LogFile::read, which
  // is not served from the ring in the reader's own thread.
  return reader.start(
      [](void* file, std::span<char> into) { return static_cast<LogFile*>(file)->read(into); },
      log);
}

bool ReadAhead::start(Read read, void* file) {
  if (started_) {
    return true;
  }
  ring.filled = ring.taken = 0;
  ring.taken_in_block = 0;
  ring.lent = false;
  ring.stop = false;
  ring.read = read;
  ring.file = file;
  // The reader never takes an ending signal.
  started_ = ring.lock.make() && ring.filled_one.make() && ring.took_one.make() &&
             start_thread_unended(thread_, main, this, kStackSize);
  return started_;
}

// Set in the reader's thread alone.
thread_local bool on_reader = false;

bool ReadAhead::serves(const void* file) const {
  // The reader's own question first: the rest is the main thread's.
  return !on_reader && started_ && file == ring.file;
}

void ReadAhead::main(void* self) {
  static_cast<ReadAhead*>(self)->read_ahead();
}

void ReadAhead::read_ahead() {
  on_reader = true;
  for (;;) {
    ring.lock.take();
    while (ring.filled - ring.taken == kBlocks && !ring.stop) {
      wait(ring.took_one, ring.lock);
    }
    const bool stop = ring.stop;
    const std::size_t slot = ring.filled % kBlocks;
    ring.lock.give();
    if (stop) {
      return;
    }
    const ByteSource::Result got = ring.read(ring.file, {ring.blocks[slot].bytes, kReadSize});
    ring.lock.take();
    ring.results[slot] = got;
    ++ring.filled;
    ring.filled_one.signal();
    ring.lock.give();
    if (got.failed || got.size == 0) {
      return;
    }
  }
}

ByteSource::Result ReadAhead::next(std::span<char> into) {
  ring.lock.take();
  if (ring.lent) {
    ring.lent = false;
    ++ring.taken;
    ring.took_one.signal();
  }
  while (ring.filled == ring.taken) {
    wait(ring.filled_one, ring.lock);
  }
  const std::size_t slot = ring.taken % kBlocks;
  const ByteSource::Result got = ring.results[slot];
  ring.lock.give();
  // The end, or the failure, stays where it is: every read after it gets it.
  if (got.failed || got.size == 0) {
    return got;
  }
  // A whole read takes the block as it is: the scan scans it where the
  // reader put it, with no copy.
  if (ring.taken_in_block == 0 && into.size() == kReadSize) {
    ring.lent = true;
    return {got.size, false, ring.blocks[slot].bytes};
  }
  const std::size_t size = std::min(got.size - ring.taken_in_block, into.size());
  std::memcpy(into.data(), ring.blocks[slot].bytes + ring.taken_in_block, size);
  ring.taken_in_block += size;
  if (ring.taken_in_block == got.size) {
    ring.taken_in_block = 0;
    ring.lock.take();
    ++ring.taken;
    ring.took_one.signal();
    ring.lock.give();
  }
  return {size, false};
}

void ReadAhead::stop() {
  if (!started_) {
    return;
  }
  ring.lock.take();
  ring.stop = true;
  ring.took_one.signal();
  ring.lock.give();
  join_thread(thread_);
  started_ = false;
}

bool WriteBehind::start(Write write, void* file, const EndingMask& between) {
  if (started_) {
    return true;
  }
  behind.pending = behind.stop = behind.failed = false;
  behind.size = behind.taken_back = 0;
  behind.bytes = nullptr;
  behind.between = between;
  behind.write = write;
  behind.file = file;
  // Started with the caller's mask, every ending signal held.
  started_ = behind.lock.make() && behind.handed.make() && behind.wrote.make() &&
             start_thread(thread_, main, this, kStackSize);
  return started_;
}

void WriteBehind::main(void* self) {
  static_cast<WriteBehind*>(self)->write_behind();
}

void WriteBehind::write_behind() {
  // Between writes the ending signals come as they would in one thread:
  // the process ends there, after a whole write.
  let_endings_through(behind.between);
  for (;;) {
    behind.lock.take();
    while (!behind.pending && !behind.stop) {
      wait(behind.handed, behind.lock);
    }
    const bool pending = behind.pending;
    const char* const bytes = behind.bytes;
    const std::size_t size = behind.size;
    behind.lock.give();
    if (!pending) {
      return;
    }
    hold_endings();
    const ByteSink::Result put = behind.write(behind.file, {bytes, size});
    // After a failure they stay held, here as in every other thread, until
    // the list is cut back to its last whole line.
    if (!put.failed) {
      let_endings_through(behind.between);
    }
    behind.lock.take();
    behind.pending = false;
    if (put.failed) {
      behind.failed = true;
      // The buffer starts at a line's start, as every one the list writer
      // hands on does.
      behind.taken_back = size - whole_lines_in(bytes, put.written);
    }
    behind.wrote.signal();
    behind.lock.give();
    if (put.failed) {
      return;
    }
  }
}

ByteSink::Result WriteBehind::write(std::span<const char> bytes) {
  behind.lock.take();
  while (behind.pending) {
    wait(behind.wrote, behind.lock);
  }
  const bool failed = behind.failed;
  const std::size_t taken_back = behind.taken_back;
  behind.taken_back = 0;
  behind.lock.give();
  if (failed) {
    return {0, true, taken_back};
  }
  if (bytes.size() > sizeof behind.buffer) {
    // More than the list writer ever hands on at once: written here, after
    // the write before it, with the signals held as they are.
    return behind.write(behind.file, bytes);
  }
  // The writer waits for the next write, and the buffer of the last one is
  // free: the list writer gathers its next lines there, while this one is
  // written from where they are.
  char* const free = behind.bytes == nullptr ? behind.buffer : const_cast<char*>(behind.bytes);
  behind.lock.take();
  behind.bytes = bytes.data();
  behind.size = bytes.size();
  behind.pending = true;
  behind.handed.signal();
  behind.lock.give();
  return {bytes.size(), false, 0, free};
}

ByteSink::Result WriteBehind::finish() {
  if (!started_) {
    return {};
  }
  behind.lock.take();
  while (behind.pending) {
    wait(behind.wrote, behind.lock);
  }
  behind.stop = true;
  behind.handed.signal();
  const bool failed = behind.failed;
  const std::size_t taken_back = behind.taken_back;
  behind.taken_back = 0;
  behind.lock.give();
  join_thread(thread_);
  started_ = false;
  return {0, failed, taken_back};
}

}  // namespace freshlist
