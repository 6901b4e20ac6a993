// Drives that DOS reaches under more than one letter. On a PC with one
// floppy drive, B: is drive A: under another letter (and DRIVER.SYS may give
// any drive a second one). DOS keeps which of its letters the drive was last
// used by; a call that touches the drive under the other letter makes it
// stop and ask for a diskette ("Insert diskette for drive B: and press any
// key"; on FreeDOS "Remove diskette in drive A: / Insert diskette in drive
// B: / Press any key to continue ..."), and then goes on with the same
// diskette in the same drive. So A:\L.LOG and B:\L.LOG are one file, and a
// run that used both letters would wait for a key at every change from one
// to the other. On FreeDOS even TRUENAME touches the drive it names.
//
// The program spells each name out in full (TRUENAME) with the drive's map
// set to the letter named (IOCTL 440Fh), so that DOS has nothing to ask,
// then puts the map back and the letter in use (IOCTL 440Eh) into the name:
// the names of one file under both letters are then one name, and every
// file call of a run goes to the drive under the letter DOS last used it by.
// Kept apart from the DOS calls so that it can be tested anywhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace freshlist::dos {

// Spells `path` out in full in `name`, under the letter that its drive is in
// use by; false when DOS cannot spell it out. `moved` tells whether that
// letter is not the one that the full name had. `calls` gives:
//   canonical_name(path, name)
//                       the full name (TRUENAME, function 60h): drive, root
//                       and every directory, "." and ".." resolved, each
//                       letter's own current directory taken
//   letter_in_use(drive)
//                       for `drive` (1 for A:, 0 for the current drive),
//                       the letter its drive was last used by, 1 for A:
//                       (IOCTL 440Eh); 0 for a drive with one letter, or
//                       where DOS does not tell
//   use_letter(drive)   makes `drive` (the same numbers) the letter its
//                       drive is in use by, without a question, as if its
//                       diskette had been swapped in (IOCTL 440Fh)
// Only a file on a drive ("A:\...") has a letter to put in: a device
// ("A:/NUL") and a network name ("\\SERVER\...") are left as they are.
template <typename Calls, std::size_t kSize>
bool name_in_use(Calls& calls, const char* path, char (&name)[kSize], bool& moved) {
  moved = false;
  // The letter that `path` names, 1 for A:, or 0 for the current drive. A
  // network name has no letter; its map is the current drive's, which is
  // set and put back for nothing.
  const auto named = static_cast<std::uint8_t>(
      path[0] != '\0' && path[1] == ':' ? (path[0] & ~0x20) - 'A' + 1 : 0);
  const std::uint8_t last = calls.letter_in_use(named);
  if (last != 0) {
    calls.use_letter(named);
  }
  const bool spelled = calls.canonical_name(path, name);
  if (last != 0) {
    calls.use_letter(last);
  }
  if (!spelled) {
    return false;
  }
  // 1 for A:, in either case; anything else is no drive's.
  const auto drive = static_cast<std::uint8_t>((name[0] & ~0x20) - 'A' + 1);
  if (drive < 1 || drive > 26 || name[1] != ':' || name[2] != '\\') {
    return true;
  }
  const std::uint8_t in_use = calls.letter_in_use(drive);
  if (in_use >= 1 && in_use <= 26 && in_use != drive) {
    name[0] = static_cast<char>('A' - 1 + in_use);
    moved = true;
  }
  return true;
}

// The path by which a run reaches the file at `path`: `path` itself, or,
// where its drive is in use under another letter, its full name under that
// one, put in `name`.
template <typename Calls, std::size_t kSize>
const char* path_in_use(Calls& calls, const char* path, char (&name)[kSize]) {
  bool moved = false;
  return name_in_use(calls, path, name, moved) && moved ? name : path;
}

}  // namespace freshlist::dos
