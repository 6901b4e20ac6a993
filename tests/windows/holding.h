// What the Wine tests' stand-ins for other programs share: once they hold
// what they were started to hold, they write "held" on standard output and
// hold it until their standard input ends.
#pragma once

#include <windows.h>

namespace freshlist::testing {

inline void hold_until_input_ends() {
  DWORD done = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &done, nullptr);
  char byte = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &done, nullptr) != FALSE &&
         done > 0) {
  }
}

}  // namespace freshlist::testing
