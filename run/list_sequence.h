// The list's life, from its name on the command line to an open list that
// this run alone writes: written once, over the small steps that each system
// supplies (run/posix/files_posix.cpp, run/windows/files_windows.cpp,
// run/dos/files_dos.cpp). ListFile's methods (run/file_methods.h) take the
// same steps for the rest of it.
//
// The order: both names are compared before either is opened; the list is
// opened without emptying it (created when missing); the open file, unless
// this run made it, is compared with what the log's name named at first;
// the run takes the list's lock, waiting for a run that holds it; the log's
// name is looked at once more, and only a list that it does not name now,
// and whose first line is not a log's, is emptied. The log, opened next, is
// compared with the list once more (ListFile::same_file_as). After a write
// that failed part way, the list is cut back to its whole lines
// (ListFile::end_at).
//
// The log may appear under the list's name at any moment after the first
// look: just before the open, which then opens it; between the open and the
// emptying, written into the very file that the run made. So a log that was
// missing at the first look allows nothing: the look that lets the list be
// emptied is the one after the lock, just before the emptying. What is left
// after it is another name linked to the list's own file meanwhile, which
// makes the list the log only once the run has taken it.
//
// A `System` gives:
//   Handle, Identity           an open file, and what tells two files apart
//   kComparesOpenFiles         whether identify(handle) tells an open file
//                              apart; false where only names are compared
//   identify(path, identity)   what `path` names now; false when nothing is
//                              there (a log missing until then is not the
//                              list, whatever its name)
//   open(path, handle, created)
//                              opens the list for writing, and a file for
//                              reading too, without emptying it, creating
//                              it when missing; `created` tells whether
//                              this call made it. Where the system
//                              keeps runs apart by the open itself (DOS's
//                              sharing modes), or by a turn that must come
//                              before the list is made (DOS without them),
//                              it waits here for the run that holds the
//                              list.
//   identify(handle, identity) what the open file is; false when that cannot
//                              be read
//   same(a, b)                 whether two identities are one file
//   writable(handle)           false for a list that must not be written
//                              even where the system would let it
//   is_regular_file(handle)    a file on a disk, to lock, empty and cut:
//                              not a device, nor a pipe
//   is_empty(handle)           whether the open file is empty; false when
//                              that cannot be read (where kComparesOpenFiles)
//   read_head(handle, into, got)
//                              reads the open file's first bytes, as many as
//                              `into` holds or the file has, into `into`;
//                              `got` tells how many. False when they cannot
//                              be read. The writes begin where this and
//                              empty() leave the file's position: at its
//                              start.
//   try_lock(handle)           one try at the lock that runs take turns by
//   nap(ms)                    a pause between tries, which may last longer
//   clock()                    the clock that bounds the wait, one that
//                              only goes forward (run/waiting.h)
//   empty(handle)              empties the list; may leave it under another
//                              handle
//   cut(handle, size)          ends the list after its first `size` bytes
//   close(handle)
//
// No step removes a file: a refused run removes nothing by name (see below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "run/files.h"
#include "upload/log_head.h"

namespace freshlist {

enum class ListOpen : std::uint8_t {
  opened,
  failed,    // cannot be opened, or another run held it past the wait
  vanished,  // there at one step of the open, gone at the next: tried again
};

enum class ListLock : std::uint8_t {
  taken,
  held,     // by another run: tried again after a nap
  no_lock,  // a file system without locks, where the list is written unlocked
};

// How often an open is tried again for a list that vanished between its
// steps. Another program that creates and deletes the list as fast as the
// run opens it, or a name that only looks like a file (a symbolic link into
// a folder that does not exist), must not keep the run going.
inline constexpr unsigned kListOpenTries = 16;

// Whether the open list's first line is surely not a log's.
template <typename System>
bool holds_no_log(System& system, typename System::Handle handle) {
  char head[kHeadSize];
  std::size_t got = 0;
  return system.read_head(handle, std::span<char>{head}, got) &&
         !starts_as_log(std::span<const char>{head, got});
}

// Opens the list at `path` for this run, as above: true with `handle` open
// and the list empty (`regular_file` false for a device or a pipe, which has
// nothing to empty), false with nothing open when the run must show
// "Can`t open output file!".
template <typename System>
bool take_list(System& system, const char* path, const char* log_path,
               typename System::Handle& handle, bool& regular_file) {
  typename System::Identity log{};
  typename System::Identity list{};
  // Both names are looked at before anything is opened: opening a FIFO waits
  // for its other end, which for the log under the list's name never comes.
  const bool log_exists = system.identify(log_path, log);
  if (log_exists && system.identify(path, list) && system.same(log, list)) {
    return false;
  }

  // Not emptied yet: the list is only emptied once it is known not to be the
  // log under another name, and once no other run is writing it.
  bool created = false;
  ListOpen opened = ListOpen::vanished;
  for (unsigned tries = 0; opened == ListOpen::vanished; ++tries) {
    if (tries == kListOpenTries) {
      return false;
    }
    opened = system.open(path, handle, created);
  }
  // Nothing is removed here, even a list that this run made: after a wait,
  // the run that held the list may have closed it, and the list that is there
  // now is that run's.
  if (opened != ListOpen::opened) {
    return false;
  }

  // A list that this run made did not exist at the first look, so it is not
  // the log seen then, whatever their identities say: one that matches is
  // the deleted log's number given to the next new file (ext4 does so,
  // Wine's numbers are the inodes, and Windows numbers a FAT file by its
  // place in the folder, which the next new file takes). The log is missing,
  // then, or the host makes it anew under the list's name; the look after
  // the lock tells which.
  if (!system.identify(handle, list) || (log_exists && !created && system.same(log, list)) ||
      !system.writable(handle)) {
    // Nothing is removed, even a list that this run made: from the moment
    // it exists under its name, the host may write its log into it, or put
    // its log in its place, and a removal by name removes what is there.
    // The file is left as it is: empty, as a missing log leaves it, or the
    // host's.
    system.close(handle);
    return false;
  }

  regular_file = system.is_regular_file(handle);
  if (!regular_file) {
    return true;
  }
  // Another run on this list is left to finish first: emptying the list under
  // it would leave its later writes beyond a hole of NUL bytes. A list that
  // this run made and another run holds now is that run's: it stays.
  const bool locked = take_waiting([&] { return system.try_lock(handle) != ListLock::held; },
                                   [&](unsigned ms) { system.nap(ms); }, system.clock());
  if (!locked) {
    system.close(handle);
    return false;
  }
  // What the log's name names now, after every wait: a log that appeared
  // under the list's name since the first look, or was written into the list
  // that this run made, is the list, and is never emptied. An empty one has
  // nothing to lose: it is taken as it is, and the log then opens as this
  // list, which the run tells as a missing log, with the file left as it is.
  // Where only names are compared (DOS), they were compared before the open,
  // whether the files existed or not: a look at a name now tells nothing new.
  if constexpr (System::kComparesOpenFiles) {
    typename System::Identity log_now{};
    if (system.identify(log_path, log_now) && system.same(log_now, list)) {
      if (system.is_empty(handle)) {
        return true;
      }
      system.close(handle);
      return false;
    }
  }
  // The log under a name of its own, given as the list (the two paths
  // swapped), is told by its first line. Read here, once no other run writes
  // the list, just before it is emptied: a file that a host made a log of
  // meanwhile, even in the list that this run made, is told as well. It stays
  // as it is, and so does a list whose start cannot be read, which cannot be
  // told from a log.
  if (!holds_no_log(system, handle)) {
    system.close(handle);
    return false;
  }
  if (!system.empty(handle)) {
    system.close(handle);
    return false;
  }
  return true;
}

}  // namespace freshlist
