// RACE CALL COUNT FILE: makes COUNT names, R0000 to R9999 in the current
// folder, one after the other, with CALL: D to make a directory (function
// 39h), N to create a new file (5Bh), which is closed again. FILE gets one
// byte for each name: 1 when the call said this program made it, 0 when it
// said that the name was there. Two programs that run it at once on one
// folder must between them have made each name exactly once: that shows
// which call a lock can be built on.
#include <cstdint>
#include <cstring>

#include "tests/dos/tool.h"

namespace {

char won[10000];

}  // namespace

int main(int argc, char** argv) {
  namespace dos = freshlist::dos;
  if (argc != 4 || (argv[1][0] != 'D' && argv[1][0] != 'N')) {
    tool::complain("usage: RACE D|N COUNT FILE\r\n");
    return 2;
  }
  unsigned count = 0;
  for (const char* digit = argv[2]; *digit >= '0' && *digit <= '9'; ++digit) {
    count = count * 10 + static_cast<unsigned>(*digit - '0');
  }
  if (count > sizeof won) {
    count = sizeof won;
  }
  char name[] = "R0000";
  for (unsigned i = 0; i < count; ++i) {
    unsigned n = i;
    for (int at = 4; at >= 1; --at, n /= 10) {
      name[at] = static_cast<char>('0' + n % 10);
    }
    bool made = false;
    if (argv[1][0] == 'D') {
      made = dos::make_directory(name);
    } else {
      std::uint16_t handle = 0;
      made = dos::create_new_file(name, handle);
      if (made) {
        dos::close_file(handle);
      }
    }
    won[i] = made ? '1' : '0';
  }
  return tool::save("RACE", argv[3], tool::data_segment(), freshlist::dos::offset_of(won),
                    static_cast<tool::u16>(count))
             ? 0
             : 1;
}
