// Paths are handed to the ...A functions as they come: the C runtime has made
// argv from the command line in the ANSI code page, and the ...A functions
// read them back in that same code page. A host's script passes short DOS
// paths in that code page, so nothing is lost on the way.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "run/file_identity.h"
#include "run/files.h"

namespace freshlist {

namespace {

// Kept in the shared std::intptr_t slot: INVALID_HANDLE_VALUE is -1 there too.
HANDLE handle_of(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
}

std::intptr_t slot_of(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
}

// Whoever else has the log open (the host writing to it) may go on; the
// program never locks a file against the host.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// One call moves at most this much; DWORD counts cannot hold a larger span.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30U;

bool close_handle(std::intptr_t& handle) {
  if (handle_of(handle) == INVALID_HANDLE_VALUE) {
    return true;
  }
  HANDLE const h = handle_of(handle);
  handle = slot_of(INVALID_HANDLE_VALUE);
  return ::CloseHandle(h) != FALSE;
}

// GetFinalPathNameByHandleA came with Vista: looked up where it exists, so
// that the program still loads on the Windows before, where a file's final
// path is then not known.
DWORD final_path_of(HANDLE file, char* path, DWORD size) {
  using FinalPath = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
  HMODULE const kernel = ::GetModuleHandleA("kernel32.dll");
  const FARPROC found =
      kernel == nullptr ? nullptr : ::GetProcAddress(kernel, "GetFinalPathNameByHandleA");
  if (found == nullptr) {
    return 0;
  }
  // By way of the one function type that converts to any other unwarned.
  const auto function = reinterpret_cast<FinalPath>(reinterpret_cast<void (*)()>(found));
  return function(file, path, size, FILE_NAME_NORMALIZED);
}

// What identifies the open `file`; `attributes` gets its attributes.
bool identity_of(HANDLE file, FileIdentity& identity, DWORD& attributes) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file, &info) == FALSE) {
    return false;
  }
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (std::uint64_t{info.nFileIndexHigh} << 32U) | info.nFileIndexLow;
  attributes = info.dwFileAttributes;
  identity.path_size = 0;
  if (identity.index == 0) {
    const DWORD size = final_path_of(file, identity.path, static_cast<DWORD>(sizeof identity.path));
    // A size past the buffer is what the path would need: unknown here.
    if (size > 0 && size < sizeof identity.path) {
      identity.path_size = size;
    }
  }
  return true;
}

// The identity of whatever `path` names, without opening it for reading or
// writing. False when there is nothing there to compare with.
bool identity_of(const char* path, FileIdentity& identity) {
  // No access rights asked: this opens even a file the host holds locked.
  // Backup semantics let it open a directory, which is never the list.
  HANDLE const file = ::CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD attributes = 0;
  const bool known = identity_of(file, identity, attributes);
  ::CloseHandle(file);
  return known;
}

// Takes the lock that runs on one list take turns by, waiting up to
// kListLockWaitMs for a run that holds it. The lock is on one byte far past
// any list's end, so that it keeps no reader from the list itself; it goes
// with the process that held it, however it ended. True when the lock is
// held, or when the file system has no locks, where the list is written
// unlocked.
bool lock_list(HANDLE file) {
  const auto take = [file] {
    OVERLAPPED place{};
    place.Offset = 0xFFFFFFFEU;
    place.OffsetHigh = 0x7FFFFFFFU;
    return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                        &place) != FALSE ||
           ::GetLastError() != ERROR_LOCK_VIOLATION;
  };
  return take_waiting(take, [](unsigned ms) { ::Sleep(ms); });
}

// Ctrl-C, Ctrl-Break and the closing of the console end the program from a
// thread of their own, at once; the end cuts a write of the list that is
// under way, in the middle of a line (under Wine, 4 of 40 runs stopped by
// Ctrl-C). The list's writes are made in a critical section, which the
// handler enters before it lets Windows' own handler end the process: a
// write under way ends first, and none begins after. After a write that
// failed part way it is held until the list has been cut back.
class ListWrites {
 public:
  void start() {
    if (!started_) {
      started_ = true;
      ::InitializeCriticalSection(&section_);
      static_cast<void>(::SetConsoleCtrlHandler(&ListWrites::on_console_event, TRUE));
    }
  }
  void hold() {
    if (started_ && !held_) {
      ::EnterCriticalSection(&section_);
      held_ = true;
    }
  }
  void release() {
    if (held_) {
      held_ = false;
      ::LeaveCriticalSection(&section_);
    }
  }

 private:
  static BOOL WINAPI on_console_event(DWORD /*event*/);

  bool started_ = false;
  bool held_ = false;
  CRITICAL_SECTION section_{};
};

// One list a run.
ListWrites list_writes;

BOOL WINAPI ListWrites::on_console_event(DWORD /*event*/) {
  // Never left: the process ends with it held.
  ::EnterCriticalSection(&list_writes.section_);
  return FALSE;
}

// Cuts `file` after its first `size` bytes.
bool cut_at(HANDLE file, std::uint64_t size) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != FALSE &&
         ::SetEndOfFile(file) != FALSE;
}

}  // namespace

LogFile::~LogFile() {
  close();
}

bool LogFile::open(const char* path) {
  // Without backup semantics a directory does not open.
  HANDLE const file = ::CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  FileIdentity identity;
  DWORD attributes = 0;
  const bool disk = ::GetFileType(file) == FILE_TYPE_DISK;
  if (disk && identity_of(file, identity, attributes) &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(file);
    return false;
  }
  // The size that read() stops at (see run/files.h).
  LARGE_INTEGER size{};
  if (disk && ::GetFileSizeEx(file, &size) != FALSE && size.QuadPart > 0) {
    unread_ = static_cast<std::uint64_t>(size.QuadPart);
  }
  handle_ = slot_of(file);
  return true;
}

ByteSource::Result LogFile::read(std::span<char> into) {
  const DWORD want =
      static_cast<DWORD>(std::min<std::uint64_t>(std::min(into.size(), kMaxTransfer), unread_));
  if (want == 0) {
    return {0, false};
  }
  DWORD got = 0;
  if (::ReadFile(handle_of(handle_), into.data(), want, &got, nullptr) == FALSE) {
    // A pipe whose writer has gone is at its end, as on POSIX.
    if (::GetLastError() == ERROR_BROKEN_PIPE) {
      return {0, false};
    }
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
  // Both paths are looked at before the list is opened. A log missing until
  // then is not the list, whatever name it has.
  FileIdentity log;
  const bool log_exists = identity_of(log_path, log);
  FileIdentity list;
  if (log_exists && identity_of(path, list) && same_file(log, list)) {
    return false;
  }
  // OPEN_ALWAYS, not CREATE_ALWAYS: the list is only emptied once it is known
  // not to be the log under another name, and once no other run writes it.
  HANDLE const file = ::CreateFileA(path, GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;
  // Devices (NUL, CON) and pipes are never the log and have nothing to lock,
  // empty or cut.
  has_size_ = ::GetFileType(file) == FILE_TYPE_DISK;
  if (has_size_) {
    DWORD attributes = 0;
    // A read-only file is never written to, not even by an administrator:
    // Windows refuses it that way, and Wine run as root would not.
    if (!identity_of(file, list, attributes) || (attributes & FILE_ATTRIBUTE_READONLY) != 0 ||
        (log_exists && same_file(log, list))) {
      ::CloseHandle(file);
      // A refused run leaves nothing behind that it made.
      if (created) {
        ::DeleteFileA(path);
      }
      return false;
    }
    // Another run on this list is left to finish first: emptying the list
    // under it would leave its later writes beyond a hole of NUL bytes.
    LARGE_INTEGER size{};
    if (!lock_list(file) || ::GetFileSizeEx(file, &size) == FALSE ||
        (size.QuadPart != 0 && !cut_at(file, 0))) {
      ::CloseHandle(file);
      return false;
    }
    // Only a file: a pipe may wait for its reader for ever, and the run must
    // still end when asked to.
    list_writes.start();
  }
  handle_ = slot_of(file);
  return true;
}

ByteSink::Result ListFile::write(std::span<const char> bytes) {
  list_writes.hold();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min(bytes.size() - done, kMaxTransfer));
    DWORD put = 0;
    if (::WriteFile(handle_of(handle_), bytes.data() + done, chunk, &put, nullptr) == FALSE ||
        put == 0) {
      return {done, true};
    }
    done += put;
  }
  list_writes.release();
  return {done, false};
}

bool ListFile::same_file_as(const LogFile& log) const {
  FileIdentity list;
  FileIdentity other;
  DWORD attributes = 0;
  return ::GetFileType(handle_of(handle_)) == FILE_TYPE_DISK &&
         identity_of(handle_of(handle_), list, attributes) &&
         identity_of(handle_of(log.handle_), other, attributes) && same_file(list, other);
}

bool ListFile::end_at(std::uint64_t size) {
  const bool cut = !has_size_ || cut_at(handle_of(handle_), size);
  list_writes.release();
  return cut;
}

bool ListFile::close() {
  const bool closed = close_handle(handle_);
  list_writes.release();
  return closed;
}

}  // namespace freshlist
