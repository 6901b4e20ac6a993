// File names as DOS compares them.
#pragma once

#include "upload/case_fold.h"

namespace freshlist::dos {

// True when the two names are the same but for the case of letters A to Z,
// which DOS does not tell apart. TRUENAME gives names in upper case already,
// but not every DOS does so for every drive. Other bytes must be equal: what
// a code page makes of them is the file system's affair.
constexpr bool same_name(const char* left, const char* right) {
  for (;; ++left, ++right) {
    if (fold_case(*left) != fold_case(*right)) {
      return false;
    }
    if (*left == '\0') {
      return true;
    }
  }
}

// True when `path` holds a wildcard, '*' or '?'. DOS takes such a name as a
// pattern: it opens the first file that matches, in whatever folder matches
// first, and makes a file of the literal name, which no later call can name.
constexpr bool has_wildcard(const char* path) {
  for (; *path != '\0'; ++path) {
    if (*path == '*' || *path == '?') {
      return true;
    }
  }
  return false;
}

}  // namespace freshlist::dos
