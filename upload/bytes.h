// The floor that the scan, its list writer and each platform's files stand
// on: where the log's bytes come from and where the list's go, the sizes of
// the reads and of the list's buffer, the cap of a log line, and where the
// list's whole lines end. It includes nothing of the program's own.
#pragma once

#include <cstddef>
#include <span>

namespace freshlist {

// A log line keeps its first kMaxLineLength characters (log_scan.h).
inline constexpr std::size_t kMaxLineLength = 255;

// The size of the scan's reads and of the buffer that gathers the list's
// lines. Both buffers are static: a scan that has started cannot fail for
// memory. A platform short of memory sets smaller sizes (the CMake variables
// FRESHLIST_READ_SIZE and FRESHLIST_LIST_BUFFER_SIZE), the same for every
// file of its build.
#if !defined(FRESHLIST_READ_SIZE)
// Large reads keep the number of system calls per gigabyte low; 256 KiB still
// sits in a typical L2 cache, so each byte comes from memory only once.
#define FRESHLIST_READ_SIZE 262144  // 256 KiB
#endif
#if !defined(FRESHLIST_LIST_BUFFER_SIZE)
// Writes of 1 MiB: a list that is emptied and written anew costs the file
// system per write as well as per byte, to take the old pages and blocks away
// and to give new ones. On a list of 170 MB the run took a third less time
// than with writes of 64 KiB. The buffer's pages are only touched as far as
// the list goes.
#define FRESHLIST_LIST_BUFFER_SIZE 1048576  // 1 MiB
#endif
inline constexpr std::size_t kReadSize = FRESHLIST_READ_SIZE;
inline constexpr std::size_t kListBufferSize = FRESHLIST_LIST_BUFFER_SIZE;
static_assert(kReadSize > 0);

// Whether a platform may read the log and write the list in threads of its
// own (ByteSource::Result::at, ByteSink::finish): a hosted build. A
// freestanding one, DOS's, has no threads, and leaves out what they need.
inline constexpr bool kThreadsBehindTheScan = __STDC_HOSTED__ != 0;

// The room around a read that the scan may write in: before it, where the
// line still open at the end of the read before is carried to, and after it,
// where its searches look past the data's end. A source that reads into
// blocks of its own gives each this room (ByteSource::Result::at).
inline constexpr std::size_t kReadRoomBefore = 320;
inline constexpr std::size_t kReadRoomAfter = 256;

// Where the log's bytes come from. A file, or bytes in memory in the tests.
class ByteSource {
 public:
  struct Result {
    std::size_t size = 0;  // bytes placed at the start of the buffer
    bool failed = false;   // a read error; size is then 0
    // Where a source that reads ahead into blocks of its own (a reader
    // thread, in run/) has put the bytes instead, when asked for a whole
    // read (kReadSize bytes): a block 64-byte aligned, with the room
    // around it above, which the source never writes; its bytes are the
    // caller's until its next read. Null when they are at the start of the
    // buffer.
    char* at = nullptr;
  };

  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Fills at most `into.size()` bytes. A result of size 0 that has not failed
  // is the end of the log.
  virtual Result read(std::span<char> into) = 0;

  // Asked once, after the read that gave the end: whether that end is the
  // log's own, so that a last line without a line end is a whole line. A
  // file is settled when the reading reached the size it had when it was
  // opened and it has that size still; a pipe when its writer closed it.
  // A log that grew, shrank or was cut short meanwhile is not: the host
  // appends an entry in more than one piece at times, and the line open at
  // the end may be the start of one.
  virtual bool settled() = 0;

 protected:
  // Never deleted through this class: no virtual destructor, which would ask
  // for an operator delete that a freestanding build has none of.
  ~ByteSource() = default;
};

// Where the list's bytes go.
class ByteSink {
 public:
  struct Result {
    std::size_t written = 0;  // bytes that were accepted, from the start
    bool failed = false;      // true when fewer than all were accepted
    // A sink that writes after write() has returned (a writer thread, in
    // run/) tells a write that failed at the next call: the bytes that it
    // had accepted then but that did not reach the list as whole lines.
    std::size_t taken_back = 0;
    // Such a sink may also keep the buffer that the bytes were handed in,
    // to write them from, with no copy: it then gives another of the same
    // size to gather the next lines in. Only the list writer, whose bytes
    // start a buffer of kListBufferSize bytes that it gives up here, ever
    // writes to such a sink.
    char* buffer = nullptr;
  };

  ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  // Writes all of `bytes`, or reports how many were accepted before a failure.
  virtual Result write(std::span<const char> bytes) = 0;

  // Waits until everything that write() accepted is written; failed, with
  // what it takes back, when a write failed meanwhile. A sink that writes
  // before write() returns has nothing to wait for.
  virtual Result finish() { return {}; }

 protected:
  // As ByteSource's.
  ~ByteSink() = default;
};

// The bytes of the whole list lines among the first `size` of `lines`, which
// start at a line's start. A name never holds a CR (it ends the log line), so
// the last CR with a byte after it, its LF, closes the last whole line.
constexpr std::size_t whole_lines_in(const char* lines, std::size_t size) {
  for (std::size_t i = size; i >= 2; --i) {
    if (lines[i - 2] == '\r') {
      return i;
    }
  }
  return 0;
}

}  // namespace freshlist
