// The command line of a DOS program: the tail in its PSP, a length byte and
// up to 127 characters ended by CR, as the shell passed it after the program's
// name.
#pragma once

#include <algorithm>
#include <cstddef>

namespace freshlist::dos {

inline constexpr std::size_t kTailOffset = 0x80;
inline constexpr std::size_t kTailSize = 127;
// The program's name, and as many words as a full tail holds: one character
// each, with a blank between.
inline constexpr std::size_t kMaxArguments = 1 + (kTailSize + 1) / 2;

// Splits the tail at `tail` (its length byte first) into words at blanks and
// tabs, which it copies to `words`, each ended by a NUL. Puts `program` and
// the words into `arguments`, then a null, and returns how many it put there
// before the null, as argc.
inline int split_command_tail(const unsigned char* tail, char* program,
                              char (&words)[kTailSize + 1], char* (&arguments)[kMaxArguments + 1]) {
  const std::size_t length = std::min<std::size_t>(tail[0], kTailSize);
  std::size_t count = 0;
  arguments[count++] = program;
  bool in_word = false;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = static_cast<char>(tail[1 + i]);
    if (c == '\r') {
      // The tail's end, which a shell may put short of the length it gives.
      words[i] = '\0';
      break;
    }
    if (c == ' ' || c == '\t') {
      words[i] = '\0';
      in_word = false;
      continue;
    }
    words[i] = c;
    if (!in_word) {
      arguments[count++] = &words[i];
      in_word = true;
    }
  }
  words[length] = '\0';
  arguments[count] = nullptr;
  return static_cast<int>(count);
}

}  // namespace freshlist::dos
