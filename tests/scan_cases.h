// What the scan tests share: the run day they list, the lines that the read
// seams are tested with, and random logs made of pieces that matter to the
// reader's rules. tests/dos/make_cases.cpp writes logs of them for the DOS build.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "upload/date_stamp.h"

namespace freshlist::testing {

inline constexpr CalendarDate kToday{2026, 12, 21};
inline const std::string kDate = "12-21-2026";

// An upload of the day whose date begins `date_at` characters into the line.
inline std::string upload_with_date_at(std::size_t date_at, const std::string& name = "JOE") {
  const std::string head = " U,";
  const std::size_t fill = date_at > head.size() + 1 ? date_at - head.size() - 1 : 0;
  return head + std::string(fill, 'F') + "," + kDate + ",14:03," + name + ",1";
}

// A log with the things the search treats specially close together: hits at
// the cap, several hits in a line, a stamp inside a name, near misses that
// only share the stamp's first and last characters.
inline std::string busy_log() {
  return upload_with_date_at(243) + "\r\n" + upload_with_date_at(245, "CAP") + "\r\n" +
         upload_with_date_at(246, "PAST") + "\r\n" + " U,F," + kDate + "," + kDate + "," + kDate +
         ",NAME " + kDate + ",1\r" + " D,F," + kDate + ",14:03,DOWN,1\r\n" + " U," + kDate + "," +
         kDate + ",14:03,SECOND,1\r" + " U,F,12-2x-2026,14:03,NEAR,1\n" +
         upload_with_date_at(5, "LAST");
}

// Pieces that matter to the reader's rules, for random logs.
inline std::vector<std::string> seam_pieces() {
  return {"\r",
          "\n",
          "\r\n",
          "\x1a",
          ",",
          " U,",
          kDate,
          "12-21-202",
          "12-2x-2026",
          "1",
          "6",
          std::string(1, '\0'),
          std::string(120, 'x'),
          std::string(250, 'y'),
          ",14:03,",
          "JOE,",
          upload_with_date_at(240),
          upload_with_date_at(245),
          upload_with_date_at(246),
          upload_with_date_at(3, kDate),
          " U,F," + kDate + "," + kDate + ",14:03,TWO,1",
          " U," + kDate + "," + kDate + ",14:03,SECOND,1"};
}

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
