// The two files of a run: the transfer log, read only, and the list, written.
// Both are read and written as raw bytes, with no line-end translation.
#pragma once

#include <cstdint>
#include <span>

#include "upload/log_scan.h"

namespace freshlist {

class LogFile final : public ByteSource {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // Opens an existing file for reading only. A directory counts as a file
  // that cannot be opened.
  bool open(const char* path);

  // A file that has a size when it is opened is read up to that size only:
  // lines that another process appends meanwhile are left for the next run,
  // so that a log growing as fast as it is read cannot keep the run going.
  Result read(std::span<char> into) override;

  bool close();

 private:
  friend class ListFile;

  std::intptr_t handle_ = -1;
  std::uint64_t unread_ = UINT64_MAX;  // bytes left up to the size at opening
};

class ListFile final : public ByteSink {
 public:
  ListFile() = default;
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;
  ~ListFile();

  // Creates `path`, or opens it when it exists. When `path` is the same file
  // as `log_path`, under whatever name, it is left untouched and this fails.
  // An existing list is written over from its start, not emptied first: see
  // end_at.
  bool create(const char* path, const char* log_path);

  Result write(std::span<const char> bytes) override;

  // True when `log` is this very file: a log that was missing when the list
  // was created under the same name.
  [[nodiscard]] bool same_file_as(const LogFile& log) const;

  // Ends the list after its first `size` bytes, cutting away what an earlier
  // list left beyond them. Emptying the old list at the start and growing the
  // new one again would make the file system free and allocate every block,
  // which costs several times the writes themselves when the list is big;
  // writing over it costs only the copy. False when the cut failed; a device
  // or a pipe has nothing to cut.
  bool end_at(std::uint64_t size);

  // Closes the file; false when what was pending could not be written.
  bool close();

 private:
  std::intptr_t handle_ = -1;
  bool has_size_ = false;  // a regular file, which end_at has to cut
};

}  // namespace freshlist
