// The log scan's work, as a template of the search backend
// (search/byte_search.h): each backend's source file builds it with its own
// search. Only those files include this header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "upload/bytes.h"
#include "upload/list_writer.h"
#include "upload/log_scan.h"
#include "upload/search/byte_search.h"

namespace freshlist::detail {

inline constexpr char kLf = '\n';
inline constexpr std::size_t kDateLength = 10;
// From the second comma to the first character of the name text.
inline constexpr std::size_t kNameOffset = 18;

// The open line is moved to just before the read area, so that it and its
// continuation lie in one piece; the backward search may read a little
// before it.
inline constexpr std::size_t kCarryRoom = kMaxLineLength + kSearchUnderrun;

// The scan's buffers, static so that a scan cannot fail for memory once it has
// started (log_scan.cpp). One set serves the scans of every search: there is
// one scan at a time, in one thread. Its size is all that a platform has to
// make room for.
struct ScanBuffers {
  // The read area starts at a multiple of 64, as the searches' blocks do.
  static constexpr std::size_t kAreaStart = (kCarryRoom + 63) / 64 * 64;

  alignas(64) char log[kAreaStart + kReadSize + kSearchOverrun];
  char list[kListBufferSize];
};
// A read of the source's own has the same room around it.
static_assert(ScanBuffers::kAreaStart <= kReadRoomBefore && kSearchOverrun <= kReadRoomAfter);
extern ScanBuffers scan_buffers;

// The line ends of a span of the read area, for the scans over an index
// (LineScan::scan_indexed): offsets from the span's start, of every CR (and
// Ctrl-Z) in it, and a few written past the count. In log_scan.cpp, in the
// builds whose searches index lines (not DOS's: its segment has no room).
struct LineEndIndex {
  // Bytes of the read area indexed at a time: the index stays in the first
  // level cache, and the bytes are still there when their lines are judged.
  static constexpr std::size_t kSpan = 8192;
  // Line ends written for each block of 64 bytes before a branch on how many
  // there are.
  static constexpr std::size_t kAtOnce = 2;
  static_assert(kSpan % 64 == 0 && kSpan + 64 <= 65536);
  std::uint16_t at[kSpan + kAtOnce];
};
extern LineEndIndex line_end_index;

// The commas among a line's kept characters: bit i of word i / 64 set where
// the line's character i is one. Marks at or past the line's end may be set
// too, and do not count. `from` gives the first mark at or after a place, or
// kNone, which lies past every line's end.
struct Commas {
  static constexpr std::size_t kWords = 4;
  static_assert(kMaxLineLength <= 64 * kWords);
  static constexpr std::size_t kNone = 64 * kWords;

  [[nodiscard]] std::size_t from(std::size_t from) const {
    for (std::size_t word = from / 64; word < kWords; ++word) {
      std::uint64_t live = words[word];
      if (word == from / 64) {
        live &= ~std::uint64_t{0} << (from % 64);
      }
      if (live != 0) {
        return 64 * word + static_cast<std::size_t>(countr_zero64(live));
      }
    }
    return kNone;
  }

  // The second mark from the line's start.
  [[nodiscard]] std::size_t second() const { return from(from(0) + 1); }

  std::uint64_t words[kWords];
};

// The same for a line shorter than 128 characters, as most are: two words
// that stay in registers, where the four of Commas, indexed by a variable,
// have to be stored and loaded again. Measured with callgrind on 30 MB of
// bench/run's logs, it takes 10 % fewer instructions on the log of the day's
// uploads and 7 % fewer on the varied one, and as much less wall time.
struct ShortCommas {
  static constexpr std::size_t kNone = 128;

  [[nodiscard]] std::size_t from(std::size_t from) const {
    if (from < 64) {
      const std::uint64_t live = low & (~std::uint64_t{0} << from);
      if (live != 0) {
        return static_cast<std::size_t>(countr_zero64(live));
      }
      from = 64;
    }
    if (from >= 128) {
      return kNone;
    }
    const std::uint64_t live = high & (~std::uint64_t{0} << (from - 64));
    return live != 0 ? 64 + static_cast<std::size_t>(countr_zero64(live)) : kNone;
  }

  // The same as from(from(0) + 1), where the first word holds both marks,
  // as it nearly always does, in three operations.
  [[nodiscard]] std::size_t second() const {
    const std::uint64_t after_first = low & (low - 1);
    if (after_first != 0) {
      return static_cast<std::size_t>(countr_zero64(after_first));
    }
    return from(from(0) + 1);
  }

  std::uint64_t low;
  std::uint64_t high;
};

// The reader over the reads of one log. A selected line always holds the date
// stamp within its kept characters, and the stamp holds no CR, so the scan
// searches for the stamp alone and only looks for the lines' starts and ends
// around a hit. Everything between hits is passed over.
template <typename Search>
class LineScan {
 public:
  // `area` has kCarryRoom bytes before it and kReadSize + kSearchOverrun after.
  LineScan(char* area, std::string_view date, ListWriter& list)
      : area_(area),
        stamp_(stamp_text(date).text),
        list_(list),
        index_use_(kIndexes ? line_index_use() : LineIndexUse::never) {}

  // Scans `size` bytes just read into the area. False when the log ended at
  // a Ctrl-Z.
  bool scan(std::size_t size) {
    if constexpr (!kIndexes) {
      return scan_read(size);
    } else {
      listed_ = 0;
      lines_ = 0;
      const bool goes_on = scan_read(size);
      indexing_ = index_next(size);
      return goes_on;
    }
  }

  // The next read is at `area`, which has the same room around it, rather
  // than where the last one was: what was kept of the line still open goes
  // along.
  void move_to(char* area) {
    const std::size_t kept = skipping_ ? kMaxLineLength : carried_;
    std::memmove(area - kept, area_ - kept, kept);
    area_ = area;
  }

  // The log's end, at a Ctrl-Z or where a settled log ends: its last line
  // needs no line end.
  void finish() {
    if (skipping_) {
      select(area_ - kMaxLineLength, kept_size_);
    } else {
      select(area_ - carried_, carried_);
    }
  }

 private:
  // ---- The reader's rules ----
  // Each rule by which the log is read (log_scan.h; the manual page's THE
  // TRANSFER LOG) is carried out once, in a function of this part, which the
  // scan calls wherever the rule applies. The searches only find bytes;
  // what a CR, an LF, a Ctrl-Z and a line's length mean is decided here. The
  // last line, which needs no line end, is finish()'s. Plain inline
  // functions, which GCC inlines wherever they are called: forced with
  // always_inline, they took the SSE2 search up to 0.9 % and the AVX2 one
  // up to 0.7 % more instructions on bench/make_log.cpp's logs (callgrind),
  // as GCC then inlines in another order.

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

  // The start of a read, past the LF of a CR that ended the read before.
  const char* after_pending_lf(const char* start) {
    if (!pending_lf_) {
      return start;
    }
    pending_lf_ = false;
    return past_lf(start);
  }

  // `next`, the place right after a CR, or the one after it when `next`
  // holds an LF. Added rather than tested: logs that mix line ends of CR
  // alone and of CR LF would have the processor guess wrong at every other
  // line (on the varied log, with the CR's place found without a branch
  // too, 154 000 wrong guesses where there were 400 000; doc/speed.md).
  static const char* past_lf(const char* next) { return next + (*next == kLf ? 1 : 0); }

  // Only the first kMaxLineLength characters of a line count: the size of
  // the kept characters of the line [start, end). A line open at the end of
  // a read that has reached it keeps them just before the area, and the
  // rest up to its end is skipped (skipping_).
  static std::size_t kept(const char* start, const char* end) {
    return std::min(static_cast<std::size_t>(end - start), kMaxLineLength);
  }

  // Ctrl-Z ends the log: nothing from the first one on is read. Where the
  // search sees Ctrl-Z on the way (search/byte_search.h), the scan finds it
  // as it goes: the stamp search stops at it (scan), the marks of a walked
  // line show it (line_end), and the bytes that a search for CR passed over
  // are looked at after it (ctrl_z_before). Against a pass of its own over
  // each read, that ran the mixed log 6 to 8 % faster (doc/speed.md). The
  // searches that pass over bytes without a look have each read searched
  // for it first (start_data).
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

  bool scan_read(std::size_t size);

  // ---- The selection rule, and the walk over a line ----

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

  // The selection rule, on the kept characters [line, line + size) of a line
  // whose commas are known.
  template <typename Marks>
  bool select(const char* line, std::size_t size, const Marks& commas) {
    // The second character is 'U'. (A line too short to have one has no
    // second comma either, which the test below refuses it for; the byte
    // read here is in the buffer all the same.)
    if (line[1] != 'U') {
      return false;
    }
    // The second comma, counting from the line's start.
    const std::size_t second = commas.second();
    // The ten characters after it are the date stamp, and the line goes on
    // at least 18 characters past it, to the name's first character: a date
    // cut short by the line's end is no date, and a line that ends before
    // its name is not listed.
    const std::size_t name = second + kNameOffset;
    if (name >= size || !is_stamp(line + second + 1, stamp_.text)) {
      return false;
    }
    // The name text: from there up to and including the next comma, or to
    // the line's last kept character.
    const std::size_t comma = commas.from(name);
    const std::size_t name_end = comma < size ? comma + 1 : size;
    list_.write_line_from_buffer({line + name, name_end - name});
    return true;
  }

  // The same for a line whose commas are not known yet. This, and the walk
  // of a line of 128 characters or more below, are rare: called rather than
  // copied into the scan, which leaves DOS's build room in its segment.
  [[gnu::noinline]] bool select(const char* line, std::size_t size) {
    Commas commas{};
    for (std::size_t i = 0; 64 * i < size; ++i) {
      commas.words[i] = Search::block_marks(line + 64 * i).commas;
    }
    return select(line, size, commas);
  }

  // A line's CR, and whether the line was listed.
  struct Walked {
    const char* cr;
    bool listed;
  };

  // Finds the end of the line that starts at `line`, and judges the line
  // when it is whole: ended by a CR, or by the log's end. The marks of the
  // first 128 bytes from its start, found at once, give both its end and
  // its commas for most lines.
  Walked walk_line(const char* line) {
    const BlockMarks low = Search::block_marks(line);
    const BlockMarks high = Search::block_marks(line + 64);
    if ((low.crs | high.crs) != 0) {
      const char* const cr = line_end(line, low, high);
      // Under 128 characters: all of them are kept.
      return {cr, cr != open_end_ && select(line, static_cast<std::size_t>(cr - line),
                                            ShortCommas{low.commas, high.commas})};
    }
    return walk_long_line(line, low.commas, high.commas);
  }

  [[gnu::noinline]] Walked walk_long_line(const char* line, std::uint64_t low, std::uint64_t high) {
    // The first 128 bytes hold no CR, nor a Ctrl-Z where the marks show it.
    const char* const cr = line_end(line + 128);
    const Commas commas{{low, high, Search::block_marks(line + 128).commas,
                         Search::block_marks(line + 192).commas}};
    return {cr, cr != open_end_ && select(line, kept(line, cr), commas)};
  }

  // The start of the line that holds `at`, knowing that a line starts at
  // `line` at or before it; null when that start lies more than a line's
  // kept characters back.
  const char* line_start(const char* line, const char* at) {
    const char* const floor = at - kept(line, at);
    // A line starts right after a CR: one found there, or one just before
    // the kept characters' reach; or at `line`.
    const char* start = nullptr;
    if (const char* const cr = Search::find_last_cr(floor, at); cr != nullptr) {
      start = cr + 1;
    } else if (floor == line || floor[-1] == kCr) {
      start = floor;
    } else {
      return nullptr;
    }
    // Past the LF of that CR, which may be the last byte of the data.
    return start == line ? line : after_line_end(start - 1);
  }

  // Keeps the line that starts at `start` and is still open at the end of the
  // data for the next read; null when it cannot be selected any more.
  void keep_open_line(const char* start) {
    if (start == nullptr) {
      skipping_ = true;
      kept_size_ = 0;
      return;
    }
    const std::size_t size = kept(start, end_);
    if (size == kMaxLineLength) {
      // The rest of the line is skipped, in the reads to come.
      skipping_ = true;
      kept_size_ = kMaxLineLength;
      std::memmove(area_ - kMaxLineLength, start, kMaxLineLength);
      return;
    }
    carried_ = size;
    std::memmove(area_ - size, start, size);
  }

  // ---- The scan over an index of line ends ----
  // Where most lines of a read are listed, the stamp search finds a hit in
  // nearly every line, and the walk to it costs more than judging every
  // line outright. So such reads are scanned otherwise: the line ends of a
  // span are found first, one compare a block of 64 bytes, and written to an
  // index without a branch on how many there are; then each line of the
  // index is judged from one mask of the commas among its first 64 bytes,
  // its name copied to the list as one fixed block whether it is listed or
  // not, and the list's end moved on only where it is, so that no branch
  // depends on a line's length or on whether it is listed (doc/speed.md).
  // The searches that pass over bytes without a look (DOS's, the one over
  // memchr) keep the stamp search for every read, and so do the builds
  // whose list buffer is too small for a span's lines.

  // The list's room that each line of a span is given, and that the list's
  // buffer must have for a span's worth of lines, where the scan indexes
  // lines at all: one line per byte, a CR at every one.
  static constexpr std::size_t kRoomPerLine = ListWriter::kSelectBlock + 2;
  static constexpr bool kRoomForIndex =
      kListBufferSize >=
      (LineEndIndex::kSpan + LineEndIndex::kAtOnce) * kRoomPerLine + kMaxLineLength + 2;

  static constexpr bool kIndexes = kSeesCtrlZ && kRoomForIndex;

  // Whether the next read is scanned over the index: where the one just
  // scanned listed one line of every kDenseBytes or more, and goes on so
  // while a third of the lines are listed. (From the counts of the stamp
  // search, the lines that were not listed are not known.)
  static constexpr std::size_t kDenseBytes = 128;
  bool index_next(std::size_t size) const {
    if constexpr (!kIndexes) {
      return false;
    } else {
      if (index_use_ != LineIndexUse::by_density) {
        return index_use_ == LineIndexUse::always;
      }
      return indexing_ ? 3 * listed_ >= lines_ : kDenseBytes * listed_ >= size;
    }
  }

  // The same within a read of the stamp search, at the line start `line`,
  // once kDenseStart lines are listed: from the first read of a log on.
  static constexpr std::size_t kDenseStart = 32;
  bool index_here(const char* line) const {
    return index_use_ == LineIndexUse::by_density &&
           kDenseBytes * listed_ >= static_cast<std::size_t>(line - area_);
  }

  // Writes the offsets from `from` of the line ends in the span from there,
  // up to the data's end, to the index; returns how many there are. Past
  // the data, the marks of the bytes up to the block's end are written too,
  // and never read: the CR put at the data's end comes first. A Ctrl-Z
  // ends the data first, and so the index, at a CR put there.
  std::size_t index_line_ends(const char* from) {
    std::uint16_t* next = line_end_index.at;
    const char* last = std::min(from + (LineEndIndex::kSpan - 64), static_cast<const char*>(end_));
    std::uint16_t offset = 0;
    for (const char* at = from; at <= last; at += 64, offset += 64) {
      LineEnds found = Search::line_ends(at);
      if (found.ctrl_z) [[unlikely]] {
        if (const char* const ctrl_z = Search::find_byte(at, kCtrlZ); ctrl_z <= end_) {
          end_log_at(ctrl_z);
          last = at;
          found = Search::line_ends(at);
        }
      }
      const std::uint64_t marks = found.crs;
      // The first kAtOnce, whether there are as many or not: a count of
      // trailing zeros of a word of none is 64, an offset that is then
      // written over.
      std::uint64_t ends = marks;
      for (std::size_t i = 0; i < LineEndIndex::kAtOnce; ++i) {
        next[i] = static_cast<std::uint16_t>(offset + countr_zero64(ends));
        ends = opaque(ends & (ends - 1));
      }
      // More in one block: lines of fewer than 64 / kAtOnce characters.
      if (ends != 0) [[unlikely]] {
        for (std::uint16_t* rest = next + LineEndIndex::kAtOnce; ends != 0; ends &= ends - 1) {
          *rest++ = static_cast<std::uint16_t>(offset + countr_zero64(ends));
        }
      }
      next += count_ones64<Search::kCountsOnes>(marks);
    }
    // Where the span reaches the data's end, the line ends there and at a
    // CR right before it, and the marks after it, are left out: those lines
    // need a look of their own (scan_indexed).
    if (from + LineEndIndex::kSpan >= end_) {
      while (next != line_end_index.at && from + next[-1] + 1 >= end_) {
        --next;
      }
    }
    return static_cast<std::size_t>(next - line_end_index.at);
  }

  // The read's lines from `line`, a line's start, over the index, span by
  // span. False where the log ends in this read. The place of the list's
  // next line and the count of listed lines are held here, in registers:
  // the list's bytes are written as chars, which might be any of the
  // scan's members for all the compiler knows, so that it would load those
  // again after every line. The list's room is made once a span.
  bool scan_indexed(const char* line) {
    std::size_t listed = 0;
    for (const char* span = line;; span += LineEndIndex::kSpan) {
      const std::size_t count = index_line_ends(span);
      if (!list_.make_room(count * kRoomPerLine)) {
        // The scan stops at the failed write.
        return true;
      }
      char* out = list_.next();
      const std::uint16_t* const index_end = line_end_index.at + count;
      for (const std::uint16_t* at = line_end_index.at; at != index_end; ++at) {
        const char* const end = span + *at;
        out = judge(line, end, out, listed, count);
        // Never the data's last byte: its LF, if any, is here.
        line = past_lf(end + 1);
      }
      list_.move_to(out);
      lines_ += count;
      if (span + LineEndIndex::kSpan >= end_) {
        break;
      }
    }
    // The lines left out of the index: one ended by a CR that is the data's
    // last byte, whose LF the next read holds, and the one that ends with
    // the data.
    for (;;) {
      const char* const end = Search::find_byte(line, kCr);
      if (end == end_ && !log_ends_) {
        keep_open_line(line);
        break;
      }
      if (!list_.make_room(kRoomPerLine)) {
        return true;
      }
      list_.move_to(judge(line, end, list_.next(), listed, 1));
      if (end == end_) {
        break;
      }
      line = after_line_end(end);
    }
    listed_ += listed;
    return !log_ends_;
  }

  // Judges the whole line [line, end) and lists it, at `out`, where it is
  // selected; returns the place of the list's next line, where the list
  // has room for `lines` more of kRoomPerLine bytes (or at most as many:
  // the lines of the span). The selection rule of select(), worked out from
  // the commas among the line's first 64 bytes, where they hold what the
  // rule looks at: they do but for a line of more than 64 characters whose
  // name does not end among them, which select() judges. The tests are
  // joined without a branch.
  char* judge(const char* line, const char* end, char* out, std::size_t& listed,
              std::size_t lines) {
    const auto size = static_cast<std::size_t>(end - line);
    // The commas among the 64 bytes. Those past the line's end lie at its
    // size or further, which every test below compares with: a second
    // comma there leaves no name, and a name's comma there ends it at the
    // line's end, as none does.
    const std::uint64_t commas = Search::block_marks(line).commas;
    // The second comma, or 64 where the 64 bytes hold fewer than two.
    const auto second = static_cast<std::size_t>(countr_zero64(commas & (commas - 1)));
    const std::size_t name = second + kNameOffset;
    // The comma that ends the name: 64 or more where the 64 bytes hold
    // none from the name on, or the name starts past them (the shift then
    // gives marks that do not count, at least 64 on).
    const std::size_t comma = name + static_cast<std::size_t>(countr_zero64(commas >> (name % 64)));
    const std::size_t name_end = std::min(comma + 1, size);
    // The tests are joined by `&` on their values, where `&&` would branch
    // on each.
    const auto upload = static_cast<unsigned>(line[1] == 'U');
    // A name that may run past the 64 bytes.
    if ((upload & static_cast<unsigned>(name_end > 64)) != 0) [[unlikely]] {
      list_.move_to(out);
      listed += select(line, kept(line, end)) ? 1 : 0;
      // The rest of the span's room, which that line may have taken. (When
      // the list's write failed, the rest of the span's lines go to the
      // start of the buffer, which holds them, and no further.)
      (void)list_.make_room(lines * kRoomPerLine);
      return list_.next();
    }
    // Within 64 bytes, so that the cap does not matter: a line under 64
    // characters keeps all of them, and a longer one's name ends before.
    // The bytes read for the stamp where there is no second comma lie in
    // the buffer all the same.
    const bool selected = (upload & static_cast<unsigned>(name < size) &
                           static_cast<unsigned>(is_stamp(line + second + 1, stamp_.text))) != 0;
    listed += selected ? 1 : 0;
    return ListWriter::write_line_if(
        out, line + name, name_end - name, selected,
        [](char* to, const char* from) { Search::copy_block(to, from); });
  }

  // ---- The data ----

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

  char* area_;
  const typename Search::Stamp stamp_;
  ListWriter& list_;
  // The lines listed in this read, and with the index, the lines judged.
  std::size_t listed_ = 0;
  std::size_t lines_ = 0;
  // The data's end in this read: a Ctrl-Z, or the end of what was read.
  char* end_ = nullptr;
  bool log_ends_ = false;
  const LineIndexUse index_use_;
  // This read is scanned over the index of its line ends.
  bool indexing_ = false;
  // end_ while the log goes on after this read, where a line that ends there
  // is not whole yet; null, which no line ends at, when the log ends there.
  const char* open_end_ = nullptr;
  // The last read ended with a CR whose LF, if any, opens this read.
  bool pending_lf_ = false;
  // Bytes of the open line that were moved to just before the area.
  std::size_t carried_ = 0;
  // The open line passed the cap in an earlier read: its kept characters
  // are the kept_size_ bytes before the area (none when it cannot be
  // selected), and the rest up to its end is skipped.
  bool skipping_ = false;
  std::size_t kept_size_ = 0;
};

template <typename Search>
bool LineScan<Search>::scan_read(std::size_t size) {
  start_data(size);
  const char* pos = after_pending_lf(area_);
  if (skipping_) {
    const char* const cr = line_end(pos);
    if (cr == end_) {
      if (log_ends_) {
        finish();
      }
      return !log_ends_;
    }
    skipping_ = false;
    select(area_ - kMaxLineLength, kept_size_);
    pos = after_line_end(cr);
  }
  // A line starts at `line`.
  const char* line = pos - carried_;
  carried_ = 0;
  if constexpr (kIndexes) {
    if (indexing_) {
      return scan_indexed(line);
    }
  }

  for (;;) {
    const char* const hit = Search::find_stamp(line, stamp_);
    if constexpr (kSeesCtrlZ) {
      // (Past the data, the stamp put there is all Ctrl-Z when the day has
      // no stamp of ten characters.)
      if (*hit == kCtrlZ && hit < end_) {
        // No stamp comes before it.
        end_log_at(hit);
        return false;
      }
    }
    // A hit that runs into the stamp put after the data is none.
    if (end_ - hit < static_cast<std::ptrdiff_t>(kDateLength)) {
      break;
    }
    // Near a known line start, as in a run of lines of the day, the lines
    // are walked to the hit; further on, its line's start is searched for
    // backwards. (Where the one gives way to the other matters little: 64
    // or 256 in place of 128 moved the scan's instructions by under 0.5 %.)
    constexpr std::ptrdiff_t kNear = 128;
    if (hit - line >= kNear) {
      line = line_start(line, hit);
      if (line == nullptr) {
        // The hit lies past its line's kept characters.
        const char* const cr = line_end(hit + kDateLength);
        if (cr == end_) {
          keep_open_line(nullptr);
          return !log_ends_;
        }
        line = after_line_end(cr);
        continue;
      }
    }
    // Lines of the day often come in runs: after a listed line, the next
    // one is judged at once, which costs less than searching it for the
    // stamp. So are the lines up to the hit. With each line searched for
    // instead, the AVX2 scan ran 37 % more instructions on the log of the
    // day's uploads and 27 % more on the varied log, 3 % fewer on the mixed
    // one (callgrind, 4 MiB of each).
    for (bool listed = true; line <= hit || listed;) {
      const Walked walked = walk_line(line);
      const char* const cr = walked.cr;
      listed = walked.listed;
      if constexpr (kIndexes) {
        listed_ += listed ? 1 : 0;
      }
      if (cr == end_) {
        if (!log_ends_) {
          keep_open_line(line);
        }
        return !log_ends_;
      }
      line = after_line_end(cr);
      // A read that turns out to list most of its lines goes on over the
      // index from here, as the next read would.
      if constexpr (kIndexes) {
        if (listed_ == kDenseStart && index_here(line)) {
          indexing_ = true;
          return scan_indexed(line);
        }
      }
    }
  }
  // No stamp in the rest of the data: only the open line's start matters (a
  // CR that ends the data leaves its LF to the next read, after_line_end).
  if (log_ends_) {
    return false;
  }
  keep_open_line(line_start(line, end_));
  return true;
}

// The whole scan with one search backend.
template <typename Search>
ScanResult scan_log_on(ByteSource& log, ByteSink& list, const DateStamp& stamp) {
  ListWriter writer(list, scan_buffers.list);
  char* const area = scan_buffers.log + ScanBuffers::kAreaStart;
  LineScan<Search> scan(area, stamp.text(), writer);
  ScanResult result;

  for (;;) {
    const ByteSource::Result got = log.read({area, kReadSize});
    if (got.failed) {
      // The line read so far is dropped: nothing more is written after a
      // failed read.
      result.end = ScanResult::End::read_failed;
      break;
    }
    if (got.size == 0) {
      // Once a log: a line left open where the log is not settled is one
      // that another process may still be writing, and is dropped.
      if (log.settled()) {
        scan.finish();
      }
      break;
    }
    if constexpr (kThreadsBehindTheScan) {
      if (got.at != nullptr) {
        scan.move_to(got.at);
      }
    }
    if (!scan.scan(got.size) || writer.failed()) {
      break;
    }
  }

  // finish() also reports a write that failed earlier in the scan.
  result.list_failed = !writer.finish();
  if (result.list_failed && result.end == ScanResult::End::end_of_log) {
    result.end = ScanResult::End::write_failed;
  }
  result.list_bytes = writer.whole_line_bytes();
  return result;
}

}  // namespace freshlist::detail
