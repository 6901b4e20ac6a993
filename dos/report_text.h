// A failure's report as DOS shows it where the run cannot show it itself
// (the critical-error handler, and the start-up code before the program has
// its memory): as the run shows a failure (failure_text, run/messages.h),
// with DOS's line break, ended by the '$' that DOS's print call stops at
// (and a NUL, as a C string). Made when the program is built.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "dos/dos.h"
#include "run/messages.h"

namespace freshlist::dos {

template <std::size_t Size>
struct ReportText {
  char text[Size];

  // Its characters without the '$' and the NUL.
  static constexpr std::size_t kShown = Size - 2;
};

constexpr std::size_t size_of_all(std::span<const std::string_view> pieces) {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) {
    size += piece.size();
  }
  return size;
}

template <const std::string_view& kMessage>
constexpr auto report_text() {
  constexpr auto kShown = failure_text(kMessage, kLineBreak);
  ReportText<size_of_all(kShown) + 2> report{};
  std::size_t size = 0;
  for (const std::string_view piece : kShown) {
    for (const char c : piece) {
      report.text[size++] = c;
    }
  }
  report.text[size] = '$';
  return report;
}

}  // namespace freshlist::dos
