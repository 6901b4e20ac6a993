// What run/files.h declares that is the same on every platform, written
// once over the platform's steps: the ends of both files, the log's reads
// and the list's file but its writes. Each platform's files_*.cpp names its
// steps ListSystem and LogSystem, in namespace freshlist, and includes this
// header after them, once; the log's open and close and ListFile::write stay
// with it.
//
// LogSystem gives:
//   read_some(handle, into, tail, at, got)
//                        one read of the log into `into`, which is never
//                        empty; `got` tells how many bytes it gave. False
//                        when it failed. A pipe's end is a read that gave
//                        none, and so, where the platform tells it, is a
//                        file found rewritten since the reads before: `tail`
//                        holds what they gave last (run/log_tail.h), `at`
//                        the read's place. `tail` is null for a pipe or the
//                        like, which showed no size at the open.
//   size_now(handle, size)
//                        the log's size now, in `size`; false when it cannot
//                        be read
// and, only where the platform reads the log ahead of the scan:
//   served_ahead(log, into, got)
//                        true when the read of `log` into `into` came from
//                        what was read ahead, in `got`
//   stop_reading_ahead() ends the reading ahead, before the log's end is
//                        looked at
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
//   finish_writes()      waits for the writes that it makes behind the scan
//                        (ByteSink::finish)
//   complete_writes()    completes what the list's writes left under way
//                        before the list is cut back or closed: POSIX's
//                        writer's last write, DOS's buffers on the disk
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

// The hooks, called where the platform gives them.

template <typename System>
bool served_ahead(LogFile* log, std::span<char> into, ByteSource::Result& got) {
  if constexpr (requires { System::served_ahead(log, into, got); }) {
    return System::served_ahead(log, into, got);
  } else {
    return false;
  }
}

template <typename System>
void stop_reading_ahead() {
  if constexpr (requires { System::stop_reading_ahead(); }) {
    System::stop_reading_ahead();
  }
}

template <typename System>
const char* ready_for_list(System& system, const char* path) {
  if constexpr (requires { system.ready_for_list(path); }) {
    return system.ready_for_list(path);
  } else {
    return path;
  }
}

template <typename System>
ByteSink::Result finish_writes() {
  if constexpr (requires { System::finish_writes(); }) {
    return System::finish_writes();
  } else {
    return {};
  }
}

template <typename System>
void complete_writes(System& system) {
  if constexpr (requires { system.complete_writes(); }) {
    system.complete_writes();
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
  Result ahead{};
  if (served_ahead<LogSystem>(this, into, ahead)) {
    return ahead;
  }
  const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), unread_));
  std::size_t got = 0;
  if (size != 0 &&
      !LogSystem::read_some(handle_, into.first(size), size_ != UINT64_MAX ? &tail_ : nullptr,
                            size_ - unread_, got)) {
    return {0, true};
  }
  unread_ -= got;
  return {got, false};
}

bool LogFile::settled() {
  stop_reading_ahead<LogSystem>();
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

// A platform that writes the list behind the scan waits for it here; the
// others have nothing to wait for.
ByteSink::Result ListFile::finish() {
  return finish_writes<ListSystem>();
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
  complete_writes(system);
  return !regular_file_ || system.cut(ListSystem::handle_of(handle_), size);
}

bool ListFile::close() {
  ListSystem system;
  complete_writes(system);
  const bool closed = ListSystem::close_slot(handle_);
  give_turn_back(system);
  return closed;
}

}  // namespace freshlist
