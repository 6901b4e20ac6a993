// What the scan tests share: the run day they list, and random logs made of
// pieces that matter to the reader's rules.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "upload/date_stamp.h"

namespace freshlist::testing {

inline constexpr CalendarDate kToday{2026, 12, 21};
inline const std::string kDate = "12-21-2026";

// Up to `max_pieces - 1` pieces in random order. Ctrl-Z ends a log at once,
// so it is taken out again unless `keep_ctrl_z`, to let most logs run on.
inline std::string random_log(const std::vector<std::string>& pieces, std::mt19937& random,
                              unsigned max_pieces, bool keep_ctrl_z) {
  std::string log;
  const unsigned count = random() % max_pieces;
  for (unsigned i = 0; i < count; ++i) {
    log += pieces[random() % pieces.size()];
  }
  if (!keep_ctrl_z) {
    std::erase(log, '\x1a');
  }
  return log;
}

}  // namespace freshlist::testing
