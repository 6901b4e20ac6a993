// The functions of WideSearch (wide_search.h) over the search itself, for
// the file built for its set, after the search's header.
#pragma once

#include "wide_search.h"

namespace freshlist::detail {

template <typename Wide>
BlockMarks WideSearch<Wide>::block_marks(const char* at) {
  static_assert(Wide::Search::kStopsAtCtrlZ == kStopsAtCtrlZ);
  return Wide::Search::block_marks(at);
}
template <typename Wide>
LineEnds WideSearch<Wide>::line_ends(const char* at) {
  return Wide::Search::line_ends(at);
}
template <typename Wide>
const char* WideSearch<Wide>::find_byte(const char* from, char c) {
  return Wide::Search::find_byte(from, c);
}
template <typename Wide>
const char* WideSearch<Wide>::find_stamp(const char* from, const Stamp& stamp) {
  return Wide::Search::find_stamp(from, stamp);
}
template <typename Wide>
const char* WideSearch<Wide>::find_last_cr(const char* from, const char* to) {
  return Wide::Search::find_last_cr(from, to);
}

}  // namespace freshlist::detail
