// What the run shows on the screen, spelled once, and how it shows a
// failure: run.cpp shows them, and on DOS the critical-error handler shows a
// failure's message in the same way when DOS ends the program before the run
// could (run/dos/files_dos.cpp). Spelled as hosts' scripts may look for
// them, "intput" included.
#pragma once

#include <array>
#include <string_view>

namespace freshlist {

constexpr std::string_view kBell = "\a";
constexpr std::string_view kTitle = "FRESHLIST 1.0 by QUILLON/[ORBWEAVE] for PCBOARD.";
constexpr std::string_view kStandAlone = "This PPE should not be executed stand alone!";
constexpr std::string_view kCantOpenOutput = "Can`t open output file!";
constexpr std::string_view kCantOpenInput = "Can`t open intput file!";
constexpr std::string_view kCantReadInput = "Can`t read input file!";
constexpr std::string_view kCantWriteOutput = "Can`t write output file!";
// DOS: less conventional memory than the program's 64 KB segment.
constexpr std::string_view kCantGetMemory = "Can`t get 64 KB of memory!";

// A failure is shown as its message on a line of its own, then the bell, in
// pieces joined in this order, with the screen's `line_break`; and then
// stays for kFailurePauseMs, so that it can be read before the host
// repaints.
constexpr std::array<std::string_view, 4> failure_text(std::string_view message,
                                                       std::string_view line_break) {
  return {line_break, message, line_break, kBell};
}

inline constexpr unsigned kFailurePauseMs = 2000;

}  // namespace freshlist
