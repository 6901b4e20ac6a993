// Whether two open files on Windows are one file, from what the system says of
// each. Kept apart from the system calls so that the rule can be tested
// anywhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace freshlist {

struct FileIdentity {
  std::uint32_t volume = 0;  // the volume's serial number
  std::uint64_t index = 0;   // the file's index on it; 0 where none is given
  // The file's final path, looked up only when the index is 0; none
  // (path_size 0) when it is not known.
  static constexpr std::size_t kPathCapacity = 1024;
  char path[kPathCapacity] = {};
  std::size_t path_size = 0;
};

namespace detail {

inline char fold_case(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace detail

// Hard links, another case and the short 8.3 name all give one volume and
// index. Some network file systems give every file the index 0, which tells
// nothing: two such files are one when their final paths are, in any case.
// With neither to go by, they are not known to be one.
inline bool same_file(const FileIdentity& a, const FileIdentity& b) {
  if (a.index != 0 && b.index != 0) {
    return a.volume == b.volume && a.index == b.index;
  }
  if (a.path_size == 0 || a.path_size != b.path_size) {
    return false;
  }
  for (std::size_t i = 0; i < a.path_size; ++i) {
    if (detail::fold_case(a.path[i]) != detail::fold_case(b.path[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace freshlist
