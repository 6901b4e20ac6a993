// The log scan: reads the transfer log once, from start to end, and writes the
// name text of every upload entry dated the run day as one line of the list.
//
// The log is read by these rules:
//  - a line ends at CR; an LF right after that CR belongs to the line end, an
//    LF anywhere else is an ordinary character;
//  - Ctrl-Z ends the log, and nothing after it is read;
//  - a line keeps its first 255 characters, the rest up to its end is skipped;
//  - the last line needs no line end, where the log is settled (see
//    ByteSource::settled): a line still open where a log that changed while
//    it was read ends may be one that its writer is still writing, and is
//    not listed.
// A line is listed when its second character is 'U', the ten characters after
// its second comma equal the date stamp, and it reaches 18 characters past that
// comma. Its name text runs from there up to and including the next comma, or
// to the line's last kept character when there is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "upload/date_stamp.h"

namespace freshlist {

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

// Where the log's bytes come from. A file, or bytes in memory in the tests.
class ByteSource {
 public:
  struct Result {
    std::size_t size = 0;  // bytes placed at the start of the buffer
    bool failed = false;   // a read error; size is then 0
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
  };

  ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  // Writes all of `bytes`, or reports how many were accepted before a failure.
  virtual Result write(std::span<const char> bytes) = 0;

 protected:
  // As ByteSource's.
  ~ByteSink() = default;
};

struct ScanResult {
  enum class End : std::uint8_t { end_of_log, read_failed, write_failed };

  // The first failure, when there was one.
  End end = End::end_of_log;
  // Whether a write of the list failed, whatever failed first: a read that
  // fails may be followed by a last write that fails too, and the list then
  // holds the start of a line all the same.
  bool list_failed = false;
  // Bytes of whole list lines that the sink accepted. After a write failure
  // the sink may hold more than this: the start of a line that was cut short.
  std::uint64_t list_bytes = 0;
};

// Reads `log` to its end (or to its first failure) and writes the list lines
// to `list`. Everything is written out before it returns.
ScanResult scan_log(ByteSource& log, ByteSink& list, const DateStamp& stamp);

namespace detail {

// The search code that the scan runs on: one per instruction set, the one
// over the C library's memchr, and the portable one, of 32-bit words.
// scan_log takes the widest that the build and the processor have; without a
// vector search, the one over memchr, and in a freestanding build (DOS), the
// portable one.
enum class Search : std::uint8_t { portable, sse2, avx2, neon, libc };

const char* search_name(Search search);

// Whether this build, on this processor, can run `search`.
bool search_available(Search search);

// The search that scan_log runs on.
Search scan_search();

// For the tests, which run the same cases on every search: makes scan_log run
// on `search` from now on. The program never calls it.
void use_search(Search search);

// scan_log on the given search, which must be available.
ScanResult scan_log_with(Search search, ByteSource& log, ByteSink& list, const DateStamp& stamp);

}  // namespace detail

}  // namespace freshlist
