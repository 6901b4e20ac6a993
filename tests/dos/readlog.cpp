// READLOG FILE: reads FILE from start to end through DOS (function 3Fh) in
// blocks of the size FRESHLST.COM reads, and does nothing else with it. What
// it takes under DOSBox is the floor that bench/run-dos times the program
// against: the reading alone, which no scan can save.
#include <cstdint>

#include "tests/dos/tool.h"
#include "upload/bytes.h"

namespace {

char block[freshlist::kReadSize];

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    tool::complain("usage: READLOG FILE\r\n");
    return 2;
  }
  tool::u16 file;
  if (!freshlist::dos::open_file(argv[1], freshlist::dos::kReadOnly, file)) {
    tool::complain("READLOG: cannot open the file\r\n");
    return 1;
  }
  for (;;) {
    tool::u16 got = 0;
    if (!freshlist::dos::read_file(file, block, sizeof block, got)) {
      tool::complain("READLOG: cannot read the file\r\n");
      return 1;
    }
    if (got == 0) {
      break;
    }
  }
  return freshlist::dos::close_file(file) ? 0 : 1;
}
