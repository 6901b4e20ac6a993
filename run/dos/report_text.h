// A failure's report as DOS shows it where the run cannot show it itself
// (the runtime's critical-error handler, and its start-up code before the
// program has its memory, dos/start.cpp): as the run shows a failure
// (failure_text, run/messages.h), with DOS's line break, ended by the '$'
// that DOS's print call stops at (and a NUL, as a C string). Made when the
// program is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "dos/dos.h"
#include "dos/ticks.h"
#include "run/messages.h"

namespace freshlist {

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
  constexpr auto kShown = failure_text(kMessage, dos::kLineBreak);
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

using NoMemoryText = decltype(report_text<kCantGetMemory>());

}  // namespace freshlist

// What the runtime's start-up code shows when DOS gave the program less
// than its 64 KB segment, and its length without the '$'; and how long the
// runtime waits after it showed a report (dos_pause), the run's pause after a
// failure in the BIOS's ticks, as pause_ms counts them. The runtime takes
// them from the program by these names (dos/start.cpp), so that it includes
// nothing of the run: each program of the runtime includes this header in
// one of its files (FRESHLST.COM in run/dos/files_dos.cpp, the test tools in
// tests/dos/tool.h).
extern "C" {
extern const freshlist::NoMemoryText dos_no_memory;
extern const std::uint16_t dos_no_memory_shown;
extern const std::uint16_t dos_pause_ticks;
[[gnu::used]] constexpr freshlist::NoMemoryText dos_no_memory =
    freshlist::report_text<freshlist::kCantGetMemory>();
[[gnu::used]] constexpr std::uint16_t dos_no_memory_shown = freshlist::NoMemoryText::kShown;
[[gnu::used]] constexpr std::uint16_t dos_pause_ticks =
    freshlist::dos::ticks_to_wait(freshlist::kFailurePauseMs);
}
