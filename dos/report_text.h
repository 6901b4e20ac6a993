// A failure's report as DOS shows it where the run cannot show it itself
// (the critical-error handler, and the start-up code before the program has
// its memory): the message on a line of its own and then the bell, as the
// run shows a failure (run/run.cpp), ended by the '$' that DOS's print call
// stops at (and a NUL, as a C string). Made when the program is built.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "run/messages.h"

namespace freshlist::dos {

template <std::size_t Size>
struct ReportText {
  char text[Size];

  // Its characters without the '$' and the NUL.
  static constexpr std::size_t kShown = Size - 2;
};

template <const std::string_view& kMessage>
constexpr auto report_text() {
  constexpr std::string_view kLineBreak = "\r\n";
  constexpr std::string_view kEnd = "$";
  ReportText<kLineBreak.size() * 2 + kMessage.size() + kBell.size() + kEnd.size() + 1> report{};
  std::size_t size = 0;
  for (const std::string_view piece : {kLineBreak, kMessage, kLineBreak, kBell, kEnd}) {
    for (const char c : piece) {
      report.text[size++] = c;
    }
  }
  return report;
}

}  // namespace freshlist::dos
