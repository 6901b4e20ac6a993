// SCRDUMP FILE: writes the text screen, 80 columns by 25 rows of a character
// and its attribute each (4000 bytes at B800:0000), to FILE. Shows nothing,
// so that the screen it saves is the one the program before it left.
#include "dos.h"

extern "C" int main() {
  char* word[2];
  if (dos::words(word, 2) != 1) {
    dos::complain("usage: SCRDUMP FILE\r\n");
    return 2;
  }
  constexpr u16 kScreenBytes = 80 * 25 * 2;
  return dos::save("SCRDUMP", word[0], 0xb800, 0, kScreenBytes) ? 0 : 1;
}
