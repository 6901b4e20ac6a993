// The byte of a list that runs on Windows take turns by: an exclusive lock on
// it (LockFileEx) is the turn. Far past any list's end, so that it keeps no
// reader from the list itself; the lock goes with the process that held it,
// however it ended. The tests' stand-in for another node takes the same.
#pragma once

#include <windows.h>

namespace freshlist {

inline constexpr DWORD kListLockOffset = 0xFFFFFFFEU;
inline constexpr DWORD kListLockOffsetHigh = 0x7FFFFFFFU;

}  // namespace freshlist
