// Plays another program that holds a file open with a sharing mode that keeps
// others out, as a viewer of the list or the host's writer of its log may:
//
//   hold_file PATH ACCESS SHARE
//
// opens PATH, which must exist, for ACCESS (read or write), letting others
// have SHARE (none, read or write), and holds it as holding.h says. Built for
// Windows by tools/test-windows; run under Wine by the tests.
#include <windows.h>

#include <cstring>

#include "tests/windows/holding.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    return 2;
  }
  const bool read = std::strcmp(argv[2], "read") == 0;
  if (!read && std::strcmp(argv[2], "write") != 0) {
    return 2;
  }
  DWORD share = 0;
  if (std::strcmp(argv[3], "read") == 0) {
    share = FILE_SHARE_READ;
  } else if (std::strcmp(argv[3], "write") == 0) {
    share = FILE_SHARE_WRITE;
  } else if (std::strcmp(argv[3], "none") != 0) {
    return 2;
  }
  HANDLE const file = ::CreateFileA(argv[1], read ? GENERIC_READ : GENERIC_WRITE, share, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return 1;
  }
  freshlist::testing::hold_until_input_ends();
  return 0;
}
