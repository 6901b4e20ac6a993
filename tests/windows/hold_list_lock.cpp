// Plays another run of freshlist.exe that holds a list: takes the lock that
// runs on one list take turns by (run/list_lock_windows.h), writes "held" on
// standard output, and holds it until its standard input ends. Built for
// Windows by tools/test-windows; run under Wine by the tests.
#include <windows.h>

#include "run/list_lock_windows.h"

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
  DWORD done = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &done, nullptr);
  char byte = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &done, nullptr) != FALSE &&
         done > 0) {
  }
  return 0;
}
