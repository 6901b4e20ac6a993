// Plays another run of freshlist.exe that holds a list: takes the lock that
// runs on one list take turns by (run/windows/list_lock.h), writes "held" on
// standard output, and holds it until its standard input ends. Built for
// Windows by tools/test-windows; run under Wine by the tests.
#include <windows.h>

#include "run/windows/list_lock.h"
#include "tests/windows/holding.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    return 2;
  }
  HANDLE const file =
      ::CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return 1;
  }
  OVERLAPPED place{};
  place.Offset = freshlist::kListLockOffset;
  place.OffsetHigh = freshlist::kListLockOffsetHigh;
  if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place) ==
      FALSE) {
    return 1;
  }
  freshlist::testing::hold_until_input_ends();
  return 0;
}
