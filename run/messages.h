// What the run shows on the screen, spelled once: run.cpp shows it, and on
// DOS the critical-error handler shows a failure's message in its place when
// DOS ends the program before the run could (run/dos/files_dos.cpp). Spelled
// as they have always been, "intput" included: hosts' scripts may look for
// them.
#pragma once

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

}  // namespace freshlist
