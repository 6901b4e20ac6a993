// SCRDUMP FILE: writes the text screen, 80 columns by 25 rows of a character
// and its attribute each (4000 bytes at B800:0000), to FILE. Shows nothing,
// so that the screen it saves is the one the program before it left.
#include "tests/dos/tool.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    tool::complain("usage: SCRDUMP FILE\r\n");
    return 2;
  }
  constexpr tool::u16 kScreenSegment = 0xb800;
  constexpr tool::u16 kScreenBytes = 80 * 25 * 2;
  return tool::save("SCRDUMP", argv[1], kScreenSegment, 0, kScreenBytes) ? 0 : 1;
}
