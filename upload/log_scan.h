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
// Each is decided in one function of line_reader.h, which both ways of
// scanning a read (stamp_scan.h, index_scan.h) call wherever the rule
// applies; so is the selection rule below.
// A line is listed when its second character is 'U', the ten characters after
// its second comma equal the date stamp, and it reaches 18 characters past that
// comma. Its name text runs from there up to and including the next comma, or
// to the line's last kept character when there is none.
#pragma once

#include <cstdint>

#include "upload/bytes.h"
#include "upload/date_stamp.h"
#include "upload/scan_result.h"

namespace freshlist {

// Reads `log` to its end (or to its first failure) and writes the list lines
// to `list`. Everything is written out before it returns.
ScanResult scan_log(ByteSource& log, ByteSink& list, const DateStamp& stamp);

namespace detail {

// The search code that the scan runs on: one per instruction set, the one
// over the C library's memchr, and the portable one, of 32-bit words, each
// named once in upload/search/backends.def, widest first. scan_log takes the
// first that the build and the processor have; without a vector search, the
// one over memchr, and in a freestanding build (DOS), the portable one. Named
// apart from the searches' types (search/byte_search.h), which the scan's
// templates take as their parameter Search.
#define FRESHLIST_BACKEND(name) name,
enum class Backend : std::uint8_t {
#include "upload/search/backends.def"
};
#undef FRESHLIST_BACKEND
#define FRESHLIST_BACKEND(name) +1  // NOLINT(bugprone-macro-parentheses): a term of the sum
inline constexpr unsigned kBackends = 0
#include "upload/search/backends.def"
    ;
#undef FRESHLIST_BACKEND

const char* search_name(Backend search);

// Whether this build, on this processor, can run `search`.
bool search_available(Backend search);

// The search that scan_log runs on.
Backend scan_search();

// For the tests: whether this build has `search` and the scan on it takes an
// index of line ends where most lines of a read are listed (index_scan.h).
bool search_indexes_lines(Backend search);

// For the tests, which run the same cases on every search: makes scan_log run
// on `search` from now on. The program never calls it.
void use_search(Backend search);

// For the tests: makes scan_log take the index so (scan_result.h) from now
// on. The program never calls it.
void use_line_index(LineIndexUse use);

// scan_log on the given search, which must be available.
ScanResult scan_log_with(Backend search, ByteSource& log, ByteSink& list, const DateStamp& stamp);

}  // namespace detail

}  // namespace freshlist
