// What run/files.h declares that is the same on every platform, written
// once over the platform's list steps: the ends of both files, and the
// list's file but its writes. Each platform's files_*.cpp names its steps
// ListSystem, in namespace freshlist, and includes this header after them,
// once; its own LogFile methods and ListFile::write stay with it.
//
// Besides the steps of run/list_sequence.h, ListSystem gives:
//   handle_of(slot), slot_of(handle)
//                        the Handle kept in a file's std::intptr_t slot,
//                        where -1 is none
//   close_slot(slot)     closes what the slot holds, if anything, and
//                        empties it; false when what was pending could not
//                        be written
//   begin(path)          what comes before the list is taken; the path that
//                        every step then names it by
//   taken(has_size)      what comes once the run holds the list
//   ending()             what comes before the list is cut back or closed
//   finish_writes()      where it has one: waits for the writes it makes
//                        behind the scan (ByteSink::finish)
//   cut_over()           what comes once it is cut back
//   let_go()             what comes once the run holds the list no more:
//                        it was refused, or it is closed
#pragma once

#include <cstdint>

#include "run/files.h"
#include "run/list_sequence.h"

namespace freshlist {

LogFile::~LogFile() {
  close();
}

ListFile::~ListFile() {
  close();
}

bool ListFile::create(const char* path, const char* log_path) {
  ListSystem system;
  path = system.begin(path);
  ListSystem::Handle handle{};
  if (!take_list(system, path, log_path, handle, has_size_)) {
    system.let_go();
    return false;
  }
  handle_ = ListSystem::slot_of(handle);
  system.taken(has_size_);
  return true;
}

// A platform that writes the list behind the scan waits for it here; the
// others have nothing to wait for.
template <typename System>
ByteSink::Result finish_writes() {
  if constexpr (requires { System::finish_writes(); }) {
    return System::finish_writes();
  } else {
    return {};
  }
}

ByteSink::Result ListFile::finish() {
  return finish_writes<ListSystem>();
}

bool ListFile::same_file_as(const LogFile& log) const {
  ListSystem system;
  return is_the_list(system, ListSystem::handle_of(handle_), ListSystem::handle_of(log.handle_));
}

bool ListFile::end_at(std::uint64_t size) {
  ListSystem system;
  system.ending();
  const bool cut = end_list_at(system, ListSystem::handle_of(handle_), has_size_, size);
  system.cut_over();
  return cut;
}

bool ListFile::close() {
  ListSystem system;
  system.ending();
  const bool closed = ListSystem::close_slot(handle_);
  system.let_go();
  return closed;
}

}  // namespace freshlist
