// The log scan's work, as a template of the search backend (byte_search.h):
// each backend's source file builds it with its own search. Only those files
// include this header.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "upload/byte_search.h"
#include "upload/list_writer.h"
#include "upload/log_scan.h"

namespace freshlist::detail {

inline constexpr char kLf = '\n';
inline constexpr std::size_t kDateLength = 10;
// From the second comma to the first character of the name text.
inline constexpr std::size_t kNameOffset = 18;

// An open line shorter than the cap is moved to just before the read area, so
// that it and its continuation lie in one piece; the backward search may read
// a little before it.
inline constexpr std::size_t kCarryRoom = 256 + kSearchUnderrun;
static_assert(kCarryRoom >= kMaxLineLength + kSearchUnderrun);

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
extern ScanBuffers scan_buffers;

// Bit i stands for the byte i places from a line's start: bits 0 to 63 in
// `low`, 64 to 127 in `high`. Two words, not a 128-bit integer, which 32-bit
// targets lack; the scan needs no shift across the two.
struct Marks128 {
  std::uint64_t low;
  std::uint64_t high;

  [[nodiscard]] bool any() const { return (low | high) != 0; }

  // The same marks without the lowest.
  [[nodiscard]] Marks128 without_lowest() const {
    const std::uint64_t borrow = low == 0 ? 1 : 0;
    return {low & (low - 1), high & (high - borrow)};
  }
};

// The selection rule, worked out in the ways the scan needs. A template of
// the search backend, like everything the scan runs, so that each backend's
// build of it stays its own.
template <typename Search>
struct Selection {
  // Applies the selection rule to one line's kept characters; true when the
  // line was listed.
  static bool select_line(const char* line, std::size_t size, const char* stamp, ListWriter& list) {
    if (size < 2 || line[1] != 'U') {
      return false;
    }
    const char* const end = line + size;
    const auto* first = static_cast<const char*>(std::memchr(line, ',', size));
    if (first == nullptr) {
      return false;
    }
    const auto* second = static_cast<const char*>(
        std::memchr(first + 1, ',', static_cast<std::size_t>(end - first - 1)));
    if (second == nullptr) {
      return false;
    }
    const auto after = static_cast<std::size_t>(end - second - 1);
    // A date cut short by the line's end is no date.
    if (after < kDateLength || std::memcmp(second + 1, stamp, kDateLength) != 0) {
      return false;
    }
    if (after < kNameOffset) {
      return false;
    }
    const char* const name = second + kNameOffset;
    const auto* comma =
        static_cast<const char*>(std::memchr(name, ',', static_cast<std::size_t>(end - name)));
    const char* const name_end = comma != nullptr ? comma + 1 : end;
    list.write_line({name, static_cast<std::size_t>(name_end - name)});
    return true;
  }

  // select_line for a line in the read buffer (with kSearchOverrun bytes after
  // it), decided from the comma marks of the blocks of 64 that its kept
  // characters span. `list` is the ListWriter or a run of it.
  template <typename List>
  static bool select_marked_line(const char* line, std::size_t size, const char* stamp,
                                 List& list) {
    if (size < 2 || line[1] != 'U') {
      return false;
    }
    constexpr std::size_t kBlock = 64;
    static_assert(kMaxLineLength < kSpan * kBlock);
    const std::size_t blocks = (size + kBlock - 1) / kBlock;
    std::uint64_t commas[kSpan] = {};
    for (std::size_t i = 0; i < blocks; ++i) {
      commas[i] = Search::block_marks(line + kBlock * i).commas;
    }
    // Marks past the line's end do not count.
    if (size % kBlock != 0) {
      commas[blocks - 1] &= (std::uint64_t{1} << (size % kBlock)) - 1;
    }
    const std::size_t first = mark_from(commas, 0);
    const std::size_t second = first < kNone ? mark_from(commas, first + 1) : kNone;
    if (second == kNone || size < second + kNameOffset + 1 ||
        std::memcmp(line + second + 1, stamp, kDateLength) != 0) {
      return false;
    }
    const std::size_t name = second + kNameOffset;
    const std::size_t comma = mark_from(commas, name);
    const std::size_t name_end = comma != kNone ? comma + 1 : size;
    list.write_line_from_buffer({line + name, name_end - name});
    return true;
  }

  // Blocks of marks that a line's kept characters can span, and the place
  // that stands for no mark.
  static constexpr std::size_t kSpan = 4;
  static constexpr std::size_t kNone = kSpan * 64;

  // The first mark at or after `from`, or kNone.
  static std::size_t mark_from(const std::uint64_t (&marks)[kSpan], std::size_t from) {
    for (std::size_t block = from / 64; block < kSpan; ++block) {
      std::uint64_t live = marks[block];
      if (block == from / 64) {
        live &= ~std::uint64_t{0} << (from % 64);
      }
      if (live != 0) {
        return block * 64 + static_cast<std::size_t>(countr_zero64(live));
      }
    }
    return kNone;
  }

  // The lowest mark's place; 128 when there is none.
  static std::size_t lowest_mark(Marks128 marks) {
    return marks.low != 0 ? static_cast<std::size_t>(countr_zero64(marks.low))
                          : 64 + static_cast<std::size_t>(countr_zero64(marks.high));
  }

  // The 64 marks from `offset` (below 64) on, out of two words of marks. Only
  // shifts of 64-bit words: a shift of a 128-bit value by a variable count
  // costs several times as much.
  static std::uint64_t marks_from(std::uint64_t first, std::uint64_t second, std::size_t offset) {
    // Two shifts, so that an offset of 0 leaves `second` out entirely.
    return (first >> offset) | ((second << 1) << (63 - offset));
  }

  // select_line for a line shorter than 128 characters whose commas are known:
  // bit i of `commas` set where line[i] is one, for i below 128. Marks past
  // the line's end may be set too. `list` is the ListWriter or a run of it.
  template <typename List>
  static bool select_short_line(const char* line, std::size_t size, Marks128 commas,
                                const char* stamp, List& list) {
    if (size < 2 || line[1] != 'U') {
      return false;
    }
    // The second lowest mark is the second comma; when it lies past the line's
    // end, the line is too short for it to count.
    commas = commas.without_lowest();
    const std::size_t second = lowest_mark(commas);
    if (size < second + kNameOffset + 1 ||
        std::memcmp(line + second + 1, stamp, kDateLength) != 0) {
      return false;
    }
    const std::size_t name = second + kNameOffset;
    // The name starts within the line, so below 128.
    const std::uint64_t after =
        name < 64 ? marks_from(commas.low, commas.high, name) : commas.high >> (name & 63);
    std::size_t name_end = size;
    if (after != 0) {
      name_end = std::min(name + static_cast<std::size_t>(countr_zero64(after)) + 1, size);
    } else if (size > name + 64) {
      const auto* comma =
          static_cast<const char*>(std::memchr(line + name + 64, ',', size - name - 64));
      name_end = comma != nullptr ? static_cast<std::size_t>(comma - line) + 1 : size;
    }
    list.write_line_from_buffer({line + name, name_end - name});
    return true;
  }
};

// The line-end and comma marks of the 128 bytes from a line's start, for the
// lines of a run. Found afresh at each line's start: that costs a few more
// compares than marks kept from block to block and shifted into place, but
// it finds the next line sooner, and on a run of the day's lines each line
// waits for the one before.
template <typename Search>
struct LineMarks {
  static constexpr std::size_t kWidth = 128;

  explicit LineMarks(const char* line) {
    const detail::BlockMarks low = Search::block_marks(line);
    const detail::BlockMarks high = Search::block_marks(line + 64);
    line_ends = {low.line_ends, high.line_ends};
    commas = {low.commas, high.commas};
  }

  Marks128 line_ends;
  Marks128 commas;
};

// How far from a known line start a hit counts as near; see LineScan::scan.
inline constexpr std::ptrdiff_t kNearHit = 128;

// The reader over the reads of one log. A selected line always holds the date
// stamp within its kept characters, and the stamp holds no CR, so the scan
// searches for the stamp (and Ctrl-Z) alone and only looks for the lines'
// starts and ends around a hit. Everything between hits is passed over.
template <typename Search>
class LineScan {
 public:
  // `area` has kCarryRoom bytes before it and kReadSize + kSearchOverrun after.
  LineScan(char* area, std::string_view date, ListWriter& list) : area_(area), list_(list) {
    // A stamp of another length never matches: one of Ctrl-Z alone finds the
    // log's end and nothing else, and equals no line's characters, since
    // Ctrl-Z ends every line it is found in.
    static_assert(kDateLength == kStampLength);
    std::memset(stamp_, kCtrlZ, sizeof stamp_);
    if (date.size() == kDateLength) {
      std::memcpy(stamp_, date.data(), kDateLength);
    }
  }

  // Scans `size` bytes just read into the area. False when the log ended at
  // a Ctrl-Z.
  bool scan(std::size_t size);

  // The log's end: its last line needs no line end.
  void finish() {
    if (skipping_) {
      select(kept_, kept_size_);
    } else if (carried_ > 0) {
      select(area_ - carried_, carried_);
    }
  }

 private:
  void select(const char* line, std::size_t size) {
    Selection<Search>::select_line(line, std::min(size, kMaxLineLength), stamp_, list_);
  }

  // The size of the kept characters of the line [start, end).
  static std::size_t kept(const char* start, const char* end) {
    return std::min(static_cast<std::size_t>(end - start), kMaxLineLength);
  }

  // The first character after the CR at `cr`, past an LF that belongs to it.
  const char* after_line_end(const char* cr, const char* end) {
    const char* next = cr + 1;
    if (next == end) {
      pending_lf_ = true;
    } else if (*next == kLf) {
      ++next;
    }
    return next;
  }

  // The start of the line that holds `at`, knowing that a line starts at
  // `line` at or before it; null when that start lies more than a line's
  // kept characters back.
  const char* line_start(const char* line, const char* at) {
    const char* const floor = at - std::min(static_cast<std::size_t>(at - line), kMaxLineLength);
    const char* start = nullptr;
    if (const char* const cr = Search::find_last_cr(floor, at); cr != nullptr) {
      start = cr + 1;
    } else if (floor == line || floor[-1] == kCr) {
      start = floor;
    } else {
      return nullptr;
    }
    if (start != line && start != at && *start == kLf) {
      ++start;
    }
    return start;
  }

  // Keeps the line that starts at `start` and is still open at the end of the
  // data for the next read; null when it cannot be selected any more.
  void keep_open_line(const char* start, const char* end) {
    if (start == nullptr) {
      skipping_ = true;
      kept_size_ = 0;
      return;
    }
    const auto size = static_cast<std::size_t>(end - start);
    if (size >= kMaxLineLength) {
      skipping_ = true;
      std::memcpy(kept_, start, kMaxLineLength);
      kept_size_ = kMaxLineLength;
      return;
    }
    carried_ = size;
    std::memmove(area_ - size, start, size);
  }

  char* const area_;
  char stamp_[kDateLength] = {};
  ListWriter& list_;
  // The last read ended with a CR whose LF, if any, opens this read.
  bool pending_lf_ = false;
  // Bytes of the open line that were moved to just before the area.
  std::size_t carried_ = 0;
  // The open line passed the cap in an earlier read: its kept characters are
  // in kept_ (none when it cannot be selected), and the rest up to its end is
  // skipped.
  bool skipping_ = false;
  char kept_[kMaxLineLength] = {};
  std::size_t kept_size_ = 0;
};

template <typename Search>
bool LineScan<Search>::scan(std::size_t size) {
  char* const end = area_ + size;
  *end = kCtrlZ;
  const char* pos = area_;
  if (pending_lf_) {
    pending_lf_ = false;
    if (*pos == kLf) {
      ++pos;
    }
  }
  if (skipping_) {
    const char* const line_end = Search::find_cr_or_ctrl_z(pos);
    if (line_end == end) {
      return true;
    }
    skipping_ = false;
    select(kept_, kept_size_);
    if (*line_end == kCtrlZ) {
      return false;
    }
    pos = after_line_end(line_end, end);
  }
  // A line starts at `line`, and `pos` lies in it or in a later one.
  const char* line = pos - carried_;
  pos = line;
  carried_ = 0;

  for (;;) {
    const char* const hit = Search::find_stamp_or_ctrl_z(pos, stamp_);
    if (hit == end) {
      break;
    }
    if (*hit == kCtrlZ) {
      // The line in progress ends here and holds no stamp.
      return false;
    }
    // When the hit is near the known line start, as in a run of lines of the
    // day, one search from that start finds both whether the hit lies in
    // that line and where the line ends.
    const char* start = nullptr;
    const char* line_end = nullptr;
    if (hit - line < kNearHit) {
      line_end = Search::find_cr_or_ctrl_z(line);
    }
    if (line_end != nullptr && line_end > hit) {
      start = line;
    } else {
      start = line_start(line, hit);
      line_end = Search::find_cr_or_ctrl_z(hit + kDateLength);
    }
    if (line_end == end) {
      keep_open_line(start, end);
      return true;
    }
    const bool listed = start != nullptr && Selection<Search>::select_marked_line(
                                                start, kept(start, line_end), stamp_, list_);
    if (*line_end == kCtrlZ) {
      return false;
    }
    pos = line = after_line_end(line_end, end);
    // Lines of the day often come in runs: while they do, each next line is
    // judged at once, which costs less than searching it for the stamp.
    if (!listed) {
      continue;
    }
    ListWriter::Run run(list_);
    for (bool in_run = true; in_run && line != end;) {
      const LineMarks<Search> marks(line);
      const char* const next_end =
          marks.line_ends.any() ? line + Selection<Search>::lowest_mark(marks.line_ends)
                                : Search::find_cr_or_ctrl_z(line + LineMarks<Search>::kWidth);
      // One test for the end of the data (the Ctrl-Z put after it) and of
      // the log.
      const bool last = *next_end == kCtrlZ;
      if (last && next_end == end) {
        keep_open_line(line, end);
        return true;
      }
      in_run = marks.line_ends.any()
                   ? Selection<Search>::select_short_line(
                         line, static_cast<std::size_t>(next_end - line), marks.commas, stamp_, run)
                   : Selection<Search>::select_marked_line(line, kept(line, next_end), stamp_, run);
      if (last) {
        return false;
      }
      pos = line = after_line_end(next_end, end);
    }
  }
  // No stamp in the rest of the data: only the open line's start matters.
  const char* const start = line_start(line, end);
  if (start == end && end != line && end[-1] == kCr) {
    pending_lf_ = true;
  }
  keep_open_line(start, end);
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
      scan.finish();
      break;
    }
    if (!scan.scan(got.size) || writer.failed()) {
      break;
    }
  }

  // flush() also reports a write that failed earlier in the scan.
  result.list_failed = !writer.flush();
  if (result.list_failed && result.end == ScanResult::End::end_of_log) {
    result.end = ScanResult::End::write_failed;
  }
  result.list_bytes = writer.whole_line_bytes();
  return result;
}

}  // namespace freshlist::detail
