// Files through DOS handles, as raw bytes. A handle is kept in the shared
// std::intptr_t slot, with -1 for none.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dos/dos.h"
#include "dos/names.h"
#include "dos/sharing.h"
#include "run/files.h"
#include "upload/list_writer.h"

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

// The list is written with other programs kept from writing it: another run
// on the same list, on another node of the host, waits until this one has
// closed it.
constexpr std::uint8_t kListMode = dos::kWriteOnly | dos::kDenyWrite;

// Opens the list at `path` for writing without emptying it, creating it when
// missing; `created` tells whether this run made it. Waits for a list that
// another run holds open, as long as the other builds wait for its lock.
bool open_list(const char* path, std::uint16_t& handle, bool& created) {
  created = false;
  const auto open = [path, &created](std::uint16_t& result) {
    if (dos::open_file(path, kListMode, result)) {
      return true;
    }
    if (result != dos::kFileNotFound || created) {
      return false;
    }
    // Made in compatibility mode by create, so closed and opened again in
    // the list's mode. A run that made it in between has it now: this open
    // then waits for that run.
    if (dos::create_new_file(path, result)) {
      dos::close_file(result);
      created = true;
    } else if (result != dos::kFileExists) {
      return false;
    }
    return dos::open_file(path, kListMode, result);
  };
  return dos::open_waiting(kListLockWaitMs, open, dos::bios_ticks, dos::release_time_slice, handle);
}

// The size of the file at `handle`, which is left at its end.
bool size_of(std::uint16_t handle, std::uint32_t& size) {
  return dos::seek_file(handle, dos::SeekFrom::end, 0, size);
}

// Ends the file at `handle` after its first `size` bytes, by a write of 0
// bytes there; true when it is that long now. Not every file system beneath
// a DOS cuts a file so (DOSBox's own code for disk images does not): the
// size that results tells.
bool cut_at(std::uint16_t handle, std::uint32_t size) {
  std::uint32_t at = 0;
  std::uint16_t put = 0;
  return dos::seek_file(handle, dos::SeekFrom::start, size, at) &&
         dos::write_file(handle, nullptr, 0, put) && size_of(handle, at) && at == size;
}

// Empties the list that `handle` holds open, leaving it open at its start;
// false, with `handle` closed, when it cannot.
bool empty_list(const char* path, std::uint16_t& handle) {
  std::uint32_t size = 0;
  if (size_of(handle, size) && (size == 0 || cut_at(handle, 0))) {
    return true;
  }
  // A file system that cuts no file: deleted and created anew. Creating it
  // over itself would empty it too, but DOSBox's disk images then keep its
  // old clusters in use, which a full disk's list needs. Where the delete
  // fails (another run has it open under SHARE), the create still empties
  // it. The handle is then in compatibility mode, which under SHARE keeps
  // other programs out too.
  dos::close_file(handle);
  dos::delete_file(path);
  return dos::open_waiting(
      kListLockWaitMs, [path](std::uint16_t& result) { return dos::create_file(path, result); },
      dos::bios_ticks, dos::release_time_slice, handle);
}

// The bytes the list at `handle` is known to have room for on its disk: the
// unused end of its last cluster and the free clusters. Once DOS has taken
// writes the disk has no room for, a file system that cuts no file (as
// above) would keep the start of a line. No limit on a network drive, whose
// server cuts files itself, nor where DOS does not tell.
std::uint32_t room_for_list(std::uint16_t handle) {
  std::uint16_t information = 0;
  std::uint32_t size = 0;
  dos::DiskSpace space;
  if (!dos::device_information(handle, information) || (information & dos::kRemote) != 0 ||
      !dos::seek_file(handle, dos::SeekFrom::current, 0, size) ||
      !dos::disk_space(static_cast<std::uint8_t>(information & dos::kDriveBits), space) ||
      space.cluster_bytes == 0) {
    return UINT32_MAX;
  }
  const std::uint64_t room =
      std::uint64_t{space.free_clusters} * space.cluster_bytes +
      (space.cluster_bytes - size % space.cluster_bytes) % space.cluster_bytes;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(room, UINT32_MAX));
}

// What room_for_list last said, less what was written since: a run has one
// list. Asked anew only when a write needs more, since other programs may
// have freed room meanwhile.
std::uint32_t list_room = 0;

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
    if (handle != dos::kSharingViolation || !dos::open_file(path, dos::kReadOnly, handle)) {
      return false;
    }
  }
  // The size that read() stops at (see run/files.h).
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
  // decide, before the list is opened. TRUENAME spells each out in full,
  // drive, directories and all, with "." and ".." resolved, whether the file
  // exists or not.
  char list_name[dos::kNameSize];
  char log_name[dos::kNameSize];
  if (dos::canonical_name(path, list_name) && dos::canonical_name(log_path, log_name) &&
      dos::same_name(list_name, log_name)) {
    return false;
  }
  // DOS refuses to write a read-only file; DOSBox does not (on its disk
  // images either), so the attributes are looked at first. Nor is a
  // directory ever the list. A device has none of these.
  std::uint16_t attributes = 0;
  if (dos::file_attributes(path, attributes) &&
      (attributes & (dos::kReadOnlyAttribute | dos::kDirectoryAttribute)) != 0) {
    return false;
  }
  // Opened without emptying it, then emptied once no other run writes it:
  // emptying the list under another run would leave that run's later writes
  // past its end.
  std::uint16_t handle = 0;
  bool created = false;
  if (!open_list(path, handle, created)) {
    // A refused run leaves nothing behind that it made. A run that holds it
    // now keeps it: DOS deletes no file that is open under SHARE.
    if (created) {
      dos::delete_file(path);
    }
    return false;
  }
  // NUL, CON and the other devices have nothing to empty or cut.
  has_size_ = !dos::is_device(handle);
  if (has_size_ && !empty_list(path, handle)) {
    return false;
  }
  handle_ = handle;
  list_room = 0;
  return true;
}

ByteSink::Result ListFile::write(std::span<const char> bytes) {
  // The list writer hands on whole lines. Those that do not fit on the disk
  // are not written: of a line that a full disk cuts short, a file system
  // that cuts no file would keep the start.
  std::size_t size = bytes.size();
  if (has_size_ && size > list_room) {
    list_room = room_for_list(handle_of(handle_));
    if (size > list_room) {
      size = whole_lines_in(bytes.data(), list_room);
    }
  }
  std::size_t done = 0;
  while (done < size) {
    const auto chunk = static_cast<std::uint16_t>(std::min(size - done, kMaxTransfer));
    std::uint16_t put = 0;
    const bool wrote = dos::write_file(handle_of(handle_), bytes.data() + done, chunk, put);
    done += put;
    // DOS writes less than asked when the disk is full.
    if (!wrote || put < chunk) {
      break;
    }
  }
  list_room -= std::min<std::uint32_t>(list_room, done);
  return {done, done < bytes.size()};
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
  if (!size_of(handle_of(handle_), now)) {
    return false;
  }
  if (now == offset) {
    return true;
  }
  // Shorter than what DOS took: writes were lost on the way to the disk (as
  // DOSBox loses them on a full host disk, after it has taken them). A cut
  // there would only make the file longer, with zeros.
  return now > offset && cut_at(handle_of(handle_), offset);
}

bool ListFile::close() {
  return close_handle(handle_);
}

}  // namespace freshlist
