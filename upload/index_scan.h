// The scan over an index of line ends, and when a read is scanned so.
//
// Where most lines of a read are listed, the stamp search (stamp_scan.h)
// finds a hit in nearly every line, and the walk to it costs more than
// judging every line outright. So such reads are scanned otherwise: the line
// ends of a span are found first, one compare a block of 64 bytes, and
// written to an index without a branch on how many there are; then each line
// of the index is judged from one mask of the commas among its first 64
// bytes, its name copied to the list as one fixed block whether it is listed
// or not, and the list's end moved on only where it is, so that no branch
// depends on a line's length or on whether it is listed (doc/speed.md). The
// searches that pass over bytes without a look (DOS's, the one over memchr)
// keep the stamp search for every read, and so do the builds whose list
// buffer is too small for a span's lines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "upload/bytes.h"
#include "upload/commas.h"
#include "upload/line_reader.h"
#include "upload/list_writer.h"
#include "upload/scan_buffers.h"
#include "upload/scan_result.h"
#include "upload/search/byte_search.h"

namespace freshlist::detail {

template <typename Search>
class IndexScan : public LineReader<Search> {
  using Reader = LineReader<Search>;

 protected:
  IndexScan(char* area, std::string_view date, ListWriter& list, LineIndexUse use)
      : Reader(area, date, list), index_use_(kIndexes ? use : LineIndexUse::never) {}

  // The list's room that each line of a span is given, and that the list's
  // buffer must have for a span's worth of lines, where the scan indexes
  // lines at all: one line per byte, a CR at every one.
  static constexpr std::size_t kRoomPerLine = ListWriter::kSelectBlock + 2;
  static constexpr bool kRoomForIndex =
      kListBufferSize >=
      (LineEndIndex::kSpan + LineEndIndex::kAtOnce) * kRoomPerLine + kMaxLineLength + 2;

  static constexpr bool kIndexes = Reader::kSeesCtrlZ && kRoomForIndex;

  // ---- When a read is scanned over the index ----

  // Whether the next read is: where the one just scanned listed one line of
  // every kDenseBytes or more, and goes on so while a third of the lines are
  // listed. (From the counts of the stamp search, the lines that were not
  // listed are not known.) Lines of up to the cap, mostly listed, or lines
  // of 80 characters of which every second to fourth is, are judged faster
  // over the index than walked one by one from each hit, by a sixth to a
  // third; 128 bytes left them all to the walk.
  static constexpr std::size_t kDenseBytes = 512;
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
           kDenseBytes * listed_ >= static_cast<std::size_t>(line - this->area_);
  }

  // ---- The scan ----

  // Writes the offsets from `from` of the line ends in the span from there,
  // up to the data's end, to the index; returns how many there are. Past
  // the data, the marks of the bytes up to the block's end are written too,
  // and never read: the CR put at the data's end comes first. A Ctrl-Z
  // ends the data first, and so the index, at a CR put there.
  std::size_t index_line_ends(const char* from) {
    std::uint16_t* next = line_end_index.at;
    const char* last =
        std::min(from + (LineEndIndex::kSpan - 64), static_cast<const char*>(this->end_));
    std::uint16_t offset = 0;
    for (const char* at = from; at <= last; at += 64, offset += 64) {
      LineEnds found = Search::line_ends(at);
      if (found.ctrl_z) [[unlikely]] {
        if (const char* const ctrl_z = Search::find_byte(at, kCtrlZ); ctrl_z <= this->end_) {
          this->end_log_at(ctrl_z);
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
    if (from + LineEndIndex::kSpan >= this->end_) {
      while (next != line_end_index.at && from + next[-1] + 1 >= this->end_) {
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
    ListWriter& list = this->list_;
    std::size_t listed = 0;
    for (const char* span = line;; span += LineEndIndex::kSpan) {
      const std::size_t count = index_line_ends(span);
      if (!list.make_room(count * kRoomPerLine)) {
        // The scan stops at the failed write.
        return true;
      }
      char* out = list.next();
      const std::uint16_t* const index_end = line_end_index.at + count;
      for (const std::uint16_t* at = line_end_index.at; at != index_end; ++at) {
        const char* const end = span + *at;
        out = judge(line, end, out, listed, count);
        // Never the data's last byte: its LF, if any, is here.
        line = Reader::past_lf(end + 1);
      }
      list.move_to(out);
      lines_ += count;
      if (span + LineEndIndex::kSpan >= this->end_) {
        break;
      }
    }
    // The lines left out of the index: one ended by a CR that is the data's
    // last byte, whose LF the next read holds, and the one that ends with
    // the data.
    for (;;) {
      const char* const end = this->line_end(line);
      if (end == this->end_ && !this->log_ends_) {
        this->keep_open_line(line);
        break;
      }
      if (!list.make_room(kRoomPerLine)) {
        return true;
      }
      list.move_to(judge(line, end, list.next(), listed, 1));
      if (end == this->end_) {
        break;
      }
      line = this->after_line_end(end);
    }
    listed_ += listed;
    return !this->log_ends_;
  }

  // Judges the whole line [line, end) and lists it, at `out`, where it is
  // selected; returns the place of the list's next line, where the list
  // has room for `lines` more of kRoomPerLine bytes (or at most as many:
  // the lines of the span). The selection rule worked out from the commas
  // among the line's first 64 bytes, where they hold what the rule looks
  // at: they do but for an upload entry of more than 64 characters whose
  // name does not end among them, which select() judges from all its
  // commas. Without a branch but on that.
  char* judge(const char* line, const char* end, char* out, std::size_t& listed,
              std::size_t lines) {
    const auto size = static_cast<std::size_t>(end - line);
    // The commas past the line's end lie at its size or further, which the
    // rule compares with: a second comma there leaves no name, and a name's
    // comma there ends it at the line's end, as none does.
    const FirstCommas commas{Search::block_marks(line).commas};
    const std::size_t name_end = Reader::name_end(size, commas, Reader::name_start(commas));
    // A name that may run past the 64 bytes.
    if ((static_cast<unsigned>(Reader::is_upload(line)) & static_cast<unsigned>(name_end > 64)) !=
        0) [[unlikely]] {
      this->list_.move_to(out);
      listed += this->select(line, Reader::kept(line, end)) ? 1 : 0;
      // The rest of the span's room, which that line may have taken. (When
      // the list's write failed, the rest of the span's lines go to the
      // start of the buffer, which holds them, and no further.)
      (void)this->list_.make_room(lines * kRoomPerLine);
      return this->list_.next();
    }
    // Within 64 bytes, so that the cap does not matter: a line under 64
    // characters keeps all of them, and a longer one's name ends before.
    const typename Reader::Listing seen = this->template listing<true>(line, size, commas);
    listed += seen.listed ? 1 : 0;
    return ListWriter::write_line_if(
        out, line + seen.name, name_end - seen.name, seen.listed,
        [](char* to, const char* from) { Search::copy_block(to, from); });
  }

  const LineIndexUse index_use_;
  // This read is scanned over the index of its line ends.
  bool indexing_ = false;
  // The lines listed in this read, and with the index, the lines judged.
  std::size_t listed_ = 0;
  std::size_t lines_ = 0;
};

}  // namespace freshlist::detail
