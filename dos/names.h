// File names as DOS compares them.
#pragma once

namespace freshlist::dos {

// `c`, a letter a to z, in upper case; every other byte as it is. The only
// case DOS folds in a name, and the fold of the names that Windows' files
// are told apart by (run/windows/file_identity.h).
constexpr char fold_case(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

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
