// Whether two open files on Windows are one file, from what the system says of
// each. Kept apart from the system calls so that the rule can be tested
// anywhere.
#pragma once

#include <cstddef>
#include <cstdint>

#include "upload/case_fold.h"

namespace freshlist {

struct FileIdentity {
  std::uint32_t volume = 0;  // the volume's serial number
  std::uint64_t index = 0;   // the file's index on it; 0 where none is given
  // What tells the file apart where the numbers above cannot: with the
  // index 0, the file's final path; with only the volume's serial 0, the
  // path that the volume is mounted at (its root, as C:\ or
  // \\?\C:\RAMDISK\). None (path_size 0) when it is not known.
  static constexpr std::size_t kPathCapacity = 1024;
  char path[kPathCapacity] = {};
  std::size_t path_size = 0;
};

namespace detail {

// Names are told apart as DOS tells them, A to Z alike in either case.
inline bool same_text(const FileIdentity& a, const FileIdentity& b) {
  if (a.path_size != b.path_size) {
    return false;
  }
  for (std::size_t i = 0; i < a.path_size; ++i) {
    if (fold_case(a.path[i]) != fold_case(b.path[i])) {
      return false;
    }
  }
  return true;
}

// Whether the mount point in `id` is a network share's: \\SERVER\SHARE\ or
// \\?\UNC\SERVER\SHARE\.
inline bool on_share(const FileIdentity& id) {
  const char* p = id.path;
  if (id.path_size < 2 || p[0] != '\\' || p[1] != '\\') {
    return false;
  }
  if (id.path_size >= 4 && (p[2] == '?' || p[2] == '.') && p[3] == '\\') {
    return id.path_size >= 8 && fold_case(p[4]) == 'U' && fold_case(p[5]) == 'N' &&
           fold_case(p[6]) == 'C' && p[7] == '\\';
  }
  return true;
}

}  // namespace detail

// Hard links, another case and the short 8.3 name all give one volume and
// index. Volumes without a serial number (0: RAM disks, and under Wine every
// file system whose serial it does not know) may give two files on two of
// them one index: those are one file only on one volume, told by the path
// it is mounted at, in any case. Where that tells nothing sure, files of one
// index are taken as one: on network shares, since two shares may be two
// folders of one, and where a mount point is not known. Some network file systems give every file
// the index 0, which tells nothing: two such files are one when their final paths are, in any case.
// With neither to go by, they are not known to be one.
inline bool same_file(const FileIdentity& a, const FileIdentity& b) {
  if (a.index != 0 && b.index != 0) {
    if (a.volume != b.volume || a.index != b.index) {
      return false;
    }
    const bool mounts_known = a.path_size != 0 && b.path_size != 0;
    return a.volume != 0 || !mounts_known || detail::on_share(a) || detail::on_share(b) ||
           detail::same_text(a, b);
  }
  return a.path_size != 0 && detail::same_text(a, b);
}

}  // namespace freshlist
