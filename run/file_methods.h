// What run/files.h declares that is the same on every platform, written
// once over the platform's steps: the ends of both files, the log's reads
// and the list's file but its writes. Each platform's files_*.cpp names its
// steps ListSystem and LogSystem, in namespace freshlist, and includes this
// header after them, once; the log's open and close and ListFile::write stay
// with it.
//
// LogSystem gives:
//   read_some(handle, into, sized, got)
//                        one read of the log into `into`, which is never
//                        empty; `got` tells how many bytes it gave, and a
//                        pipe's end is a read that gave none. False when it
//                        failed. `sized` tells a file that showed its size
//                        at the open from a pipe or the like.
//   size_now(handle, size)
//                        the log's size now, in `size`; false when it cannot
//                        be read
//
// Besides the steps of run/list_sequence.h, ListSystem gives:
//   handle_of(slot), slot_of(handle)
//                        the Handle kept in a file's std::intptr_t slot,
//                        where -1 is none
//   close_slot(slot)     closes what the slot holds, if anything, and
//                        empties it; false when what was pending could not
//                        be written
// and, only where the platform has something to do then:
//   ready_for_list(path) readies the run for the list at `path` before
//                        anything touches it; gives the path that every
//                        step then names it by (else `path` itself)
//   give_turn_back()     gives back the run's turn on the list, where a
//                        close does not (DOS's turn, dos/turns.h): once the
//                        list was refused, or closed
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "run/files.h"
#include "run/list_sequence.h"

namespace freshlist {

namespace {

template <typename System>
const char* ready_for_list(System& system, const char* path) {
  if constexpr (requires { system.ready_for_list(path); }) {
    return system.ready_for_list(path);
  } else {
    return path;
  }
}

template <typename System>
void give_turn_back(System& system) {
  if constexpr (requires { system.give_turn_back(); }) {
    system.give_turn_back();
  }
}

}  // namespace

LogFile::~LogFile() {
  close();
}

ByteSource::Result LogFile::read(std::span<char> into) {
  const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), unread_));
  std::size_t got = 0;
  if (size != 0 && !LogSystem::read_some(handle_, into.first(size), size_ != UINT64_MAX, got)) {
    return {0, true};
  }
  unread_ -= got;
  return {got, false};
}

bool LogFile::settled() {
  std::uint64_t size = 0;
  return size_ == UINT64_MAX ||
         (unread_ == 0 && LogSystem::size_now(handle_, size) && size == size_);
}

ListFile::~ListFile() {
  close();
}

bool ListFile::create(const char* path, const char* log_path) {
  ListSystem system;
  path = ready_for_list(system, path);
  ListSystem::Handle handle{};
  if (!take_list(system, path, log_path, handle, regular_file_)) {
    give_turn_back(system);
    return false;
  }
  handle_ = ListSystem::slot_of(handle);
  return true;
}

bool ListFile::same_file_as(const LogFile& log) const {
  ListSystem system;
  ListSystem::Identity list{};
  ListSystem::Identity opened{};
  return system.identify(ListSystem::handle_of(handle_), list) &&
         system.identify(ListSystem::handle_of(log.handle_), opened) && system.same(list, opened);
}

bool ListFile::end_at(std::uint64_t size) {
  ListSystem system;
  return !regular_file_ || system.cut(ListSystem::handle_of(handle_), size);
}

bool ListFile::close() {
  ListSystem system;
  const bool closed = ListSystem::close_slot(handle_);
  give_turn_back(system);
  return closed;
}

}  // namespace freshlist
