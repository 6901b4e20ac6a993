// Emptying a list that the run holds open, on a DOS whose file systems do not
// all cut a file. Kept apart from the DOS calls so that it can be tested
// anywhere.
#pragma once

#include <cstdint>

namespace freshlist::dos {

// The attributes that a list made anew keeps: a sysop may have hidden it, or
// marked it as the system's.
inline constexpr std::uint16_t kKeptAttributes = 0x02 | 0x04 | 0x20;  // hidden, system, archive

// Room for a name that DOS makes beside the list: its full name, and the 13
// bytes of a made name after its folder.
inline constexpr unsigned kSpareNameSize = 128 + 13;

// Empties the file that `handle` holds open at `path`, whose attributes are
// `attributes`; true with `handle` open on the empty file, false with it
// still open on the file as it was. `calls` gives:
//   cut(handle, size)   ends the file after `size` bytes, by a write of 0
//                       bytes there; true when it is that long now
//   spare_name(path, name)
//                       a name that no file has, in the folder of `path`
//   rename(from, to), remove(path), close(handle)
//   create(path, attributes, handle)
//                       creates the file, emptying the one there (3Ch)
//   create_new(path, attributes, handle)
//                       creates the file; fails when there is one (5Bh)
//
// Not every file system beneath a DOS cuts a file by a write of 0 bytes
// (DOSBox's own code for disk images does not). There the old list is moved
// aside under a spare name while its handle is still open, the new one is
// made, and only then is the old one deleted, which gives its room back: a
// create that fails puts the old list back as it was. Where DOS keeps
// sharing modes (SHARE, a network drive), which is where runs are kept apart
// at all, it moves no file that is open: the list is created anew over
// itself, in its place, still with the old handle open, so that no other run
// finds it missing or opens it in between. The new handle is then in
// compatibility mode, which under SHARE keeps other programs out as well.
// Creating it over itself would do everywhere, but DOSBox's disk images then
// keep its old clusters in use, which a full disk's list needs.
template <typename Calls>
bool empty_held_file(Calls& calls, const char* path, std::uint16_t attributes,
                     std::uint16_t& handle) {
  if (calls.cut(handle, 0)) {
    return true;
  }
  const auto kept = static_cast<std::uint16_t>(attributes & kKeptAttributes);
  std::uint16_t fresh = 0;
  char old[kSpareNameSize];
  if (calls.spare_name(path, old) && calls.rename(path, old)) {
    if (!calls.create_new(path, kept, fresh)) {
      calls.rename(old, path);
      return false;
    }
    calls.close(handle);
    calls.remove(old);
  } else if (!calls.create(path, kept, fresh)) {
    return false;
  } else {
    calls.close(handle);
  }
  handle = fresh;
  return true;
}

}  // namespace freshlist::dos
