// Files through DOS handles, as raw bytes. A handle is kept in the shared
// std::intptr_t slot, with -1 for none.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dos/dos.h"
#include "dos/names.h"
#include "run/files.h"

namespace freshlist {

namespace {

constexpr std::intptr_t kNoHandle = -1;

std::uint16_t handle_of(std::intptr_t slot) {
  return static_cast<std::uint16_t>(slot);
}

bool close_handle(std::intptr_t& slot) {
  if (slot == kNoHandle) {
    return true;
  }
  const std::uint16_t handle = handle_of(slot);
  slot = kNoHandle;
  return dos::close_file(handle);
}

// The most one DOS call moves is FFFFh bytes; this is the most in whole
// sectors of 512, which DOS moves without copying them through its buffers.
constexpr std::size_t kMaxTransfer = 0xFE00;

}  // namespace

LogFile::~LogFile() {
  close();
}

bool LogFile::open(const char* path) {
  // Other nodes of the host may go on writing the log meanwhile: no sharing
  // is denied to them. DOS opens no directory this way.
  std::uint16_t handle = 0;
  if (!dos::open_file(path, dos::kReadOnly | dos::kDenyNone, handle)) {
    // A program that holds the log open in compatibility mode, as programs
    // older than DOS 3's sharing do, lets others open it in that mode only.
    constexpr std::uint16_t kSharingViolation = 32;
    if (handle != kSharingViolation || !dos::open_file(path, dos::kReadOnly, handle)) {
      return false;
    }
  }
  // As everywhere: a file is read up to the size it had when opened.
  std::uint32_t size = 0;
  std::uint32_t at = 0;
  if (!dos::is_device(handle) && dos::seek_file(handle, dos::SeekFrom::end, 0, size) &&
      dos::seek_file(handle, dos::SeekFrom::start, 0, at)) {
    unread_ = size;
  }
  handle_ = handle;
  return true;
}

ByteSource::Result LogFile::read(std::span<char> into) {
  const auto want = static_cast<std::uint16_t>(
      std::min<std::uint64_t>(std::min(into.size(), kMaxTransfer), unread_));
  if (want == 0) {
    return {0, false};
  }
  std::uint16_t got = 0;
  if (!dos::read_file(handle_of(handle_), into.data(), want, got)) {
    return {0, true};
  }
  unread_ -= got;
  return {got, false};
}

bool LogFile::close() {
  return close_handle(handle_);
}

ListFile::~ListFile() {
  close();
}

bool ListFile::create(const char* path, const char* log_path) {
  // DOS cannot tell whether two handles are the same file, so the names
  // decide, before the list is made: creating it empties whatever file is
  // there. TRUENAME spells each out in full, drive, directories and all,
  // with "." and ".." resolved, whether the file exists or not.
  char list_name[dos::kNameSize];
  char log_name[dos::kNameSize];
  if (dos::canonical_name(path, list_name) && dos::canonical_name(log_path, log_name) &&
      dos::same_name(list_name, log_name)) {
    return false;
  }
  std::uint16_t handle = 0;
  if (!dos::create_file(path, handle)) {
    return false;
  }
  // NUL, CON and the other devices have nothing to cut.
  has_size_ = !dos::is_device(handle);
  handle_ = handle;
  return true;
}

ByteSink::Result ListFile::write(std::span<const char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto chunk = static_cast<std::uint16_t>(std::min(bytes.size() - done, kMaxTransfer));
    std::uint16_t put = 0;
    if (!dos::write_file(handle_of(handle_), bytes.data() + done, chunk, put)) {
      return {done, true};
    }
    done += put;
    // DOS writes less than asked when the disk is full.
    if (put < chunk) {
      return {done, true};
    }
  }
  return {done, false};
}

bool ListFile::same_file_as(const LogFile& /*log*/) const {
  // create() has refused every log whose name comes to the list's. What DOS
  // cannot show by names (SUBST, JOIN, one folder behind two drive letters)
  // it cannot show by handles either.
  return false;
}

bool ListFile::end_at(std::uint64_t size) {
  if (!has_size_) {
    return true;
  }
  // A FAT file ends below 4 GiB, and so does every list written to one.
  if (size > UINT32_MAX) {
    return false;
  }
  const auto offset = static_cast<std::uint32_t>(size);
  std::uint32_t now = 0;
  if (!dos::seek_file(handle_of(handle_), dos::SeekFrom::end, 0, now)) {
    return false;
  }
  if (now == offset) {
    return true;
  }
  // Shorter than what DOS took: writes were lost on the way to the disk (as
  // DOSBox loses them on a full host disk, after it has taken them). A cut
  // there would only make the file longer, with zeros.
  if (now < offset) {
    return false;
  }
  std::uint32_t at = 0;
  std::uint16_t put = 0;
  // Not every file system beneath a DOS cuts a file there (DOSBox's own FAT
  // code does not): the size that results tells.
  return dos::seek_file(handle_of(handle_), dos::SeekFrom::start, offset, at) &&
         dos::write_file(handle_of(handle_), nullptr, 0, put) &&
         dos::seek_file(handle_of(handle_), dos::SeekFrom::end, 0, now) && now == offset;
}

bool ListFile::close() {
  return close_handle(handle_);
}

}  // namespace freshlist
