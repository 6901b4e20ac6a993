// The reader's rules and the selection rule, over the reads of one log, for
// both ways of scanning a read (stamp_scan.h, index_scan.h), which build on
// this class. Each rule by which the log is read (log_scan.h; the manual
// page's THE TRANSFER LOG) is decided in one function here, which the scans
// call wherever the rule applies:
//  - where a line ends: line_end and marked_end, after_line_end (the LF);
//  - the cap of 255 characters: kept, and keep_open_line for a line that a
//    read leaves open (start_read skips the rest of it);
//  - Ctrl-Z: end_log_at. The searches and the scans only find it on the way
//    (the stamp search stops at it, the marks of a line and the index's
//    blocks show it, first_ctrl_z and start_data look for it); end_log_at
//    alone decides what it does;
//  - the last line, which needs no line end: finish;
//  - which lines are listed, and what of them: listing.
// The searches only find bytes: what a CR, an LF, a Ctrl-Z and a line's
// length mean is decided here. Plain inline functions, which GCC inlines
// wherever they are called: forced with always_inline, they took the SSE2
// search up to 0.9 % and the AVX2 one up to 0.7 % more instructions on
// bench/make_log.cpp's logs (callgrind), as GCC then inlines in another
// order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "upload/bytes.h"
#include "upload/commas.h"
#include "upload/list_writer.h"
#include "upload/search/byte_search.h"

namespace freshlist::detail {

inline constexpr char kLf = '\n';
inline constexpr std::size_t kDateLength = 10;
// From the second comma to the first character of the name text.
inline constexpr std::size_t kNameOffset = 18;

template <typename Search>
class LineReader {
 protected:
  // `area` has kCarryRoom bytes before it and kReadSize + kSearchOverrun after.
  LineReader(char* area, std::string_view date, ListWriter& list)
      : area_(area), stamp_(stamp_text(date).text), list_(list) {}

 public:
  // The log's end, at a Ctrl-Z or where a settled log ends: its last line
  // needs no line end.
  void finish() { select(area_ - carried_, carried_); }

  // The next read is at `area`, which has the same room around it, rather
  // than where the last one was: what was kept of the line still open goes
  // along.
  void move_to(char* area) {
    std::memmove(area - carried_, area_ - carried_, carried_);
    area_ = area;
  }

 protected:
  // ---- Where a line ends ----

  // A line ends at CR: the end of the line that holds `from`, by a search
  // from there. A Ctrl-Z before the CR ends the line and the log there.
  const char* line_end(const char* from) {
    return ctrl_z_before(from, Search::find_byte(from, kCr));
  }

  // The same from the marks of the 128 bytes from the start of `line`, when
  // they hold a CR (or with kSeesCtrlZ a Ctrl-Z): most lines are shorter,
  // and the marks give their commas too.
  const char* line_end(const char* line, const BlockMarks& low, const BlockMarks& high) {
    return marked_end(line + countr_zero128(low.crs, high.crs));
  }

  // A line's end at a mark of a search that sees Ctrl-Z on the way (among
  // the CRs of block_marks, as the line's marks and the index of line ends
  // have it): a Ctrl-Z there ends the line and the log.
  const char* marked_end(const char* end) {
    if constexpr (kSeesCtrlZ) {
      if (*end == kCtrlZ) {
        end_log_at(end);
      }
    }
    return end;
  }

  // An LF right after a line's CR belongs to the line end; an LF anywhere
  // else is an ordinary character. The start of the line after the CR at
  // `cr`, past such an LF. A CR that ends the data leaves its LF, if the log
  // has one, to the start of the next read (after_pending_lf).
  const char* after_line_end(const char* cr) {
    const char* const next = cr + 1;
    if (next == end_) {
      pending_lf_ = true;
      return next;
    }
    return past_lf(next);
  }

  // `next`, the place right after a CR, or the one after it when `next`
  // holds an LF. Added rather than tested: logs that mix line ends of CR
  // alone and of CR LF would have the processor guess wrong at every other
  // line (on the varied log, with the CR's place found without a branch
  // too, 154 000 wrong guesses where there were 400 000; doc/speed.md).
  static const char* past_lf(const char* next) { return next + (*next == kLf ? 1 : 0); }

  // The start of a read, past the LF of a CR that ended the read before.
  const char* after_pending_lf(const char* start) {
    if (!pending_lf_) {
      return start;
    }
    pending_lf_ = false;
    return past_lf(start);
  }

  // ---- The cap ----

  // Only the first kMaxLineLength characters of a line count: the size of
  // the kept characters of the line [start, end).
  static std::size_t kept(const char* start, const char* end) {
    return std::min(static_cast<std::size_t>(end - start), kMaxLineLength);
  }

  // Keeps the line that starts at `start` and is still open at the end of
  // the data for the next read, its kept characters just before the area;
  // null when it cannot be selected any more. A line that has reached the
  // cap is skipped from there to its end, in the reads to come.
  void keep_open_line(const char* start) {
    if (start == nullptr) {
      skipping_ = true;
      carried_ = 0;
      return;
    }
    const std::size_t size = kept(start, end_);
    skipping_ = size == kMaxLineLength;
    carried_ = size;
    std::memmove(area_ - size, start, size);
  }

  // The first line's start in a read of `size` bytes: a line carried from
  // the read before, just before the area, or the read's first line once a
  // line past the cap is skipped to its end. Null when the whole read is
  // skipped so, or the log ends in it.
  const char* start_read(std::size_t size) {
    start_data(size);
    const char* pos = after_pending_lf(area_);
    if (skipping_) {
      const char* const cr = line_end(pos);
      if (cr == end_) {
        if (log_ends_) {
          finish();
        }
        return nullptr;
      }
      skipping_ = false;
      select(area_ - carried_, carried_);
      carried_ = 0;
      pos = after_line_end(cr);
    }
    const char* const line = pos - carried_;
    carried_ = 0;
    return line;
  }

  // ---- Ctrl-Z ----

  // Ctrl-Z ends the log: nothing from the first one on is read. Where the
  // search sees Ctrl-Z on the way (search/byte_search.h), the scan finds it
  // as it goes: the stamp search stops at it, the marks of a walked line
  // show it (marked_end), and the bytes that a search for CR passed over are
  // looked at after it (ctrl_z_before). Against a pass of its own over each
  // read, that ran the mixed log 6 to 8 % faster (doc/speed.md). The
  // searches that pass over bytes without a look have each read searched for
  // it first (start_data).
  void end_log_at(const char* ctrl_z) { end_data_at(ctrl_z, true); }

  static constexpr bool kSeesCtrlZ = Search::kStopsAtCtrlZ;

  // The data of a read of `size` bytes: up to its end, or where the search
  // does not see Ctrl-Z on the way, up to the first one.
  void start_data(std::size_t size) {
    char* const read_end = area_ + size;
    if constexpr (kSeesCtrlZ) {
      end_data_at(read_end, false);
    } else {
      *read_end = kCtrlZ;
      const char* const end = Search::find_byte(area_, kCtrlZ);
      end_data_at(end, end != read_end);
    }
  }

  // `cr`, found by a search for CR from `from`, or the first Ctrl-Z before
  // it, where the log then ends.
  const char* ctrl_z_before(const char* from, const char* cr) {
    if constexpr (kSeesCtrlZ) {
      return from < cr ? first_ctrl_z(from, cr) : cr;
    } else {
      return cr;
    }
  }

  [[gnu::noinline]] const char* first_ctrl_z(const char* from, const char* cr) {
    // A Ctrl-Z put at the CR for the while ends the search there.
    char* const at = const_cast<char*>(cr);
    *at = kCtrlZ;
    const char* const found = Search::find_byte(from, kCtrlZ);
    *at = kCr;
    if (found != at) {
      end_log_at(found);
    }
    return found;
  }

  // Makes the data end at `end`: a CR and the stamp after it end every
  // search there.
  void end_data_at(const char* end, bool log_ends) {
    // The searches give places in the scan's own buffer, which it may write.
    char* const at = const_cast<char*>(end);
    at[0] = kCr;
    std::memcpy(at + 1, stamp_.text, kDateLength);
    end_ = at;
    log_ends_ = log_ends;
    open_end_ = log_ends ? nullptr : at;
  }

  // ---- The selection rule ----

  // A line is an upload entry when its second character is 'U'. (A line
  // too short to have one has no second comma either, which listing refuses
  // it for; the byte read here is in the buffer all the same.)
  static bool is_upload(const char* line) { return line[1] == 'U'; }

  // Where a line's name text starts, from the line's start, and whether the
  // line is listed.
  struct Listing {
    std::size_t name;
    bool listed;
  };

  // The selection rule, on the kept characters [line, line + size) of a
  // line whose commas `commas` gives (commas.h): an upload entry whose ten
  // characters after the second comma are the date stamp, and which goes on
  // at least 18 characters past that comma, to its name's first character
  // (a date cut short by the line's end is no date, and a line that ends
  // before its name is not listed).
  //
  // The same tests, made in one of two ways. kJoined joins them by `&` on
  // their values, with no branch: for the scan over an index, which judges
  // every line, where a branch on each test would go as the lines go,
  // which the processor cannot guess. Else by `&&`, each only where the one
  // before it holds: for the lines that the stamp search walks, most of
  // which are refused by the first test, in fewer instructions and less
  // room (on the index's lines, this way took the AVX2 scan 1.1 % more
  // instructions and the SSE2 one 1.8 % more; the other way took DOS's
  // COM 160 bytes more). The stamp's bytes that the joined tests read where
  // there is no second comma lie in the buffer all the same.
  template <bool kJoined, typename Marks>
  Listing listing(const char* line, std::size_t size, const Marks& commas) const {
    const std::size_t second = commas.second();
    const std::size_t name = name_start(commas);
    const char* const date = line + second + 1;
    if constexpr (kJoined) {
      return {name, (static_cast<unsigned>(is_upload(line)) & static_cast<unsigned>(name < size) &
                     static_cast<unsigned>(is_stamp(date, stamp_.text))) != 0};
    } else {
      return {name, is_upload(line) && name < size && is_stamp(date, stamp_.text)};
    }
  }

  // Where a line's name text starts, 18 characters past its second comma.
  template <typename Marks>
  static std::size_t name_start(const Marks& commas) {
    return commas.second() + kNameOffset;
  }

  // The end of a listed line's name text, which starts at `name`: up to and
  // including the next comma, or the line's last kept character.
  template <typename Marks>
  static std::size_t name_end(std::size_t size, const Marks& commas, std::size_t name) {
    return std::min(commas.from(name) + 1, size);
  }

  // Lists the line where the rule selects it; whether it did.
  template <typename Marks>
  bool select(const char* line, std::size_t size, const Marks& commas) {
    const Listing seen = listing<false>(line, size, commas);
    if (!seen.listed) {
      return false;
    }
    const std::size_t end = name_end(size, commas, seen.name);
    list_.write_line_from_buffer({line + seen.name, end - seen.name});
    return true;
  }

  // The same for a line whose commas are not known yet. This, and the walk
  // of a line of 128 characters or more (stamp_scan.h), are rare: called
  // rather than copied into the scan, which leaves DOS's build room in its
  // segment.
  [[gnu::noinline]] bool select(const char* line, std::size_t size) {
    Commas commas{};
    for (std::size_t i = 0; 64 * i < size; ++i) {
      commas.words[i] = Search::block_marks(line + 64 * i).commas;
    }
    return select(line, size, commas);
  }

  // ---- The data ----

  // The stamp's characters. One of another length never matches: one of
  // Ctrl-Z alone equals no line's characters, since no line holds Ctrl-Z.
  struct StampText {
    char text[kDateLength];
  };
  static StampText stamp_text(std::string_view date) {
    static_assert(kDateLength == kStampLength);
    StampText stamp;
    std::memset(stamp.text, kCtrlZ, kDateLength);
    if (date.size() == kDateLength) {
      std::memcpy(stamp.text, date.data(), kDateLength);
    }
    return stamp;
  }

  char* area_;
  const typename Search::Stamp stamp_;
  ListWriter& list_;
  // The data's end in this read: a Ctrl-Z, or the end of what was read.
  char* end_ = nullptr;
  bool log_ends_ = false;
  // end_ while the log goes on after this read, where a line that ends there
  // is not whole yet; null, which no line ends at, when the log ends there.
  const char* open_end_ = nullptr;
  // The last read ended with a CR whose LF, if any, opens this read.
  bool pending_lf_ = false;
  // The kept characters of the line open at the end of the last read, just
  // before the area: the line's start, or where it has reached the cap
  // (skipping_), its first kMaxLineLength characters (none when it cannot
  // be selected), the rest up to its end skipped.
  std::size_t carried_ = 0;
  bool skipping_ = false;
};

}  // namespace freshlist::detail
