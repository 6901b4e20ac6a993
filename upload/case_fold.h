// The case fold of file names that DOS and Windows share, freestanding, so
// that each platform's code takes it without the other's: DOS folds only the
// letters a to z in a name (dos/names.h), and Windows' files are told apart
// by their names in the same fold (run/windows/file_identity.h).
#pragma once

namespace freshlist {

// `c`, a letter a to z, in upper case; every other byte as it is. The bytes
// of a code page are left alone: what a code page makes of them is the file
// system's affair.
constexpr char fold_case(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace freshlist
