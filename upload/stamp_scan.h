// The stamp search: the scan of a read by a search for the date stamp. A
// selected line always holds the stamp within its kept characters, and the
// stamp holds no CR, so the scan searches for the stamp alone and only looks
// for the lines' starts and ends around a hit. Everything between hits is
// passed over. A read that turns out to list most of its lines goes on over
// the index of its line ends (index_scan.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "upload/commas.h"
#include "upload/index_scan.h"
#include "upload/line_reader.h"
#include "upload/list_writer.h"
#include "upload/scan_result.h"
#include "upload/search/byte_search.h"

namespace freshlist::detail {

template <typename Search>
class StampScan : public IndexScan<Search> {
  using Reader = LineReader<Search>;
  using Index = IndexScan<Search>;

 protected:
  StampScan(char* area, std::string_view date, ListWriter& list, LineIndexUse use)
      : Index(area, date, list, use) {}

  // The read's lines from `line`, a line's start, up to the data's end.
  // False where the log ends in this read. Inlined into the one caller,
  // which starts the read (line_scan.h).
  [[gnu::always_inline]] bool scan_stamps(const char* line) {
    for (;;) {
      const char* const hit = Search::find_stamp(line, this->stamp_);
      if constexpr (Reader::kSeesCtrlZ) {
        // (Past the data, the stamp put there is all Ctrl-Z when the day has
        // no stamp of ten characters.)
        if (*hit == kCtrlZ && hit < this->end_) {
          // No stamp comes before it.
          this->end_log_at(hit);
          return false;
        }
      }
      // A hit that runs into the stamp put after the data is none.
      if (this->end_ - hit < static_cast<std::ptrdiff_t>(kDateLength)) {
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
          const char* const cr = this->line_end(hit + kDateLength);
          if (cr == this->end_) {
            this->keep_open_line(nullptr);
            return !this->log_ends_;
          }
          line = this->after_line_end(cr);
          continue;
        }
      }
      // Lines of the day often come in runs: after a listed line, the next
      // one is judged at once, which costs less than searching it for the
      // stamp. So are the lines up to the hit. With each line searched for
      // instead, the AVX2 scan ran 37 % more instructions on the log of the
      // day's uploads and 27 % more on the varied log, 3 % fewer on the
      // mixed one (callgrind, 4 MiB of each).
      for (bool listed = true; line <= hit || listed;) {
        const Walked walked = walk_line(line);
        const char* const cr = walked.cr;
        listed = walked.listed;
        if constexpr (Index::kIndexes) {
          this->listed_ += listed ? 1 : 0;
        }
        if (cr == this->end_) {
          if (!this->log_ends_) {
            this->keep_open_line(line);
          }
          return !this->log_ends_;
        }
        line = this->after_line_end(cr);
        // A read that turns out to list most of its lines goes on over the
        // index from here, as the next read would.
        if constexpr (Index::kIndexes) {
          if (this->listed_ == Index::kDenseStart && this->index_here(line)) {
            this->indexing_ = true;
            return this->scan_indexed(line);
          }
        }
      }
    }
    // No stamp in the rest of the data: only the open line's start matters (a
    // CR that ends the data leaves its LF to the next read, after_line_end).
    if (this->log_ends_) {
      return false;
    }
    this->keep_open_line(line_start(line, this->end_));
    return true;
  }

 private:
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
      const char* const cr = this->line_end(line, low, high);
      // Under 128 characters: all of them are kept.
      return {cr, cr != this->open_end_ && this->select(line, static_cast<std::size_t>(cr - line),
                                                        ShortCommas{low.commas, high.commas})};
    }
    return walk_long_line(line, low.commas, high.commas);
  }

  [[gnu::noinline]] Walked walk_long_line(const char* line, std::uint64_t low, std::uint64_t high) {
    // The first 128 bytes hold no CR, nor a Ctrl-Z where the marks show it.
    const char* const cr = this->line_end(line + 128);
    const Commas commas{{low, high, Search::block_marks(line + 128).commas,
                         Search::block_marks(line + 192).commas}};
    return {cr, cr != this->open_end_ && this->select(line, Reader::kept(line, cr), commas)};
  }

  // The start of the line that holds `at`, knowing that a line starts at
  // `line` at or before it; null when that start lies more than a line's
  // kept characters back.
  const char* line_start(const char* line, const char* at) {
    const char* const floor = at - Reader::kept(line, at);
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
    return start == line ? line : this->after_line_end(start - 1);
  }
};

}  // namespace freshlist::detail
