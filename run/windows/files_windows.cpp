// Paths are handed to the ...A functions as they come: the C runtime has made
// argv from the command line in the ANSI code page, and the ...A functions
// read them back in that same code page. A host's script passes short DOS
// paths in that code page, so nothing is lost on the way.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "run/files.h"
#include "run/list_sequence.h"
#include "run/threaded_io.h"
#include "run/windows/file_identity.h"
#include "run/windows/list_lock.h"
#include "upload/case_fold.h"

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
  if (identity.index != 0 && identity.volume != 0) {
    return true;
  }
  char final_path[FileIdentity::kPathCapacity];
  const DWORD size = final_path_of(file, final_path, static_cast<DWORD>(sizeof final_path));
  // A size past the buffer is what the path would need: unknown here.
  if (size == 0 || size >= sizeof final_path) {
    return true;
  }
  if (identity.index == 0) {
    std::memcpy(identity.path, final_path, size);
    identity.path_size = size;
    return true;
  }
  // Volumes without a serial number (RAM disks; under Wine, every file
  // system it knows no serial of) number their files alike: the volume is
  // told by where it is mounted instead, read off the final path, in which
  // every name of the file, under any drive letter, has come to one.
  if (::GetVolumePathNameA(final_path, identity.path, static_cast<DWORD>(sizeof identity.path)) !=
      FALSE) {
    identity.path_size = std::strlen(identity.path);
  }
  return true;
}

bool starts_with(const char* text, const char* start) {
  const std::size_t size = std::strlen(start);
  for (std::size_t i = 0; i < size; ++i) {
    if (fold_case(text[i]) != fold_case(start[i])) {
      return false;
    }
  }
  return true;
}

// Whether `name` starts with one of DOS's device names, up to a backslash
// or its end.
bool is_device_name(const char* name) {
  const std::size_t size = std::strcspn(name, "\\");
  const bool numbered = size == 4 && (starts_with(name, "COM") || starts_with(name, "LPT")) &&
                        name[3] >= '1' && name[3] <= '9';
  const bool named = size == 3 && (starts_with(name, "NUL") || starts_with(name, "CON") ||
                                   starts_with(name, "AUX") || starts_with(name, "PRN"));
  const bool console =
      (size == 6 && starts_with(name, "CONIN$")) || (size == 7 && starts_with(name, "CONOUT$"));
  return numbered || named || console;
}

// Whether `rest`, the part of a network path after its two backslashes
// (SERVER\pipe\NAME), names a pipe on that server.
bool names_remote_pipe(const char* rest) {
  const char* share = std::strchr(rest, '\\');
  return share != nullptr && starts_with(share + 1, "pipe\\");
}

enum class Named { file, pipe, device };

// What `path` names by its name alone: a named pipe, a device, or else a
// file on a disk. A pipe's or a device's name is never opened only to be
// compared: the open would take a pipe's instance from the program that
// serves it, the very one the run's own open then waits for, and would open
// a serial port, and hang up the modem on it at the close. Windows' own
// rules make the full path of a device name (COM1, NUL.TXT, C:\DIR\LPT1)
// \\.\COM1, and so on: the full path is what is looked at. A name that is
// not known here to be one of them is a file.
Named what_is_named(const char* path) {
  char full[FileIdentity::kPathCapacity];
  const DWORD size = ::GetFullPathNameA(path, static_cast<DWORD>(sizeof full), full, nullptr);
  if (size == 0 || size >= sizeof full || !starts_with(full, "\\\\")) {
    return Named::file;
  }
  if (!starts_with(full, "\\\\.\\") && !starts_with(full, "\\\\?\\")) {
    return names_remote_pipe(full + 2) ? Named::pipe : Named::file;
  }
  // The system's own names: devices, the pipes and mailslots, and files by
  // their drive (\\?\C:\LOG) or volume (\\?\Volume{...}\LOG).
  const char* name = full + 4;
  if (starts_with(name, "UNC\\")) {
    return names_remote_pipe(name + 4) ? Named::pipe : Named::file;
  }
  if (starts_with(name, "pipe\\") || starts_with(name, "GLOBALROOT\\Device\\NamedPipe\\")) {
    return Named::pipe;
  }
  return std::strchr(name, '\\') == nullptr || is_device_name(name) ||
                 starts_with(name, "mailslot\\") ||
                 starts_with(name, "GLOBALROOT\\Device\\Mailslot\\")
             ? Named::device
             : Named::file;
}

// A pipe's reads and writes are made overlapped, so that each can be
// waited for with a bound (through_pipe below): a synchronous one waits for
// the other end for ever.
DWORD pipe_flags(const char* path) {
  return what_is_named(path) == Named::pipe ? FILE_FLAG_OVERLAPPED : 0;
}

// One ReadFile or WriteFile on the pipe `pipe`, made by `call` with the
// OVERLAPPED it is given, waited for up to kListLockWaitMs: a pipe whose
// other end neither moves nor goes must not keep the run, and the list it
// holds, for ever. `moved` gets the bytes it moved. False when it failed,
// with its error as the last error; a wait that ran out cancels the call
// (CancelIo: CancelIoEx came with Vista), and fails with
// ERROR_OPERATION_ABORTED. On a pipe opened without FILE_FLAG_OVERLAPPED
// the call itself waits, without a bound.
//
// The wait is the run's own (run/waiting.h), naps of Sleep on clock_ms,
// not a timeout of WaitForSingleObject: Wine makes such a timeout a
// deadline on the wineserver's clock, read off the program's own, so that a
// program run with its clock set ahead (libfaketime) would wait for days.
template <typename Call>
bool through_pipe(HANDLE pipe, Call&& call, DWORD& moved) {
  OVERLAPPED place{};
  place.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (place.hEvent == nullptr) {
    return false;
  }
  moved = 0;
  bool done = call(&place) != FALSE;
  if (done || ::GetLastError() == ERROR_IO_PENDING) {
    // Short naps: a pipe that gives as fast as it is read waits in them
    // each time it is empty.
    constexpr unsigned kNapMs = 1;
    if (!done && !wait_for(
                     MillisecondClock{clock_ms}, kListLockWaitMs,
                     [&] { return ::WaitForSingleObject(place.hEvent, 0) == WAIT_OBJECT_0; },
                     [] { ::Sleep(kNapMs); })) {
      ::CancelIo(pipe);
    }
    // After a cancel too: what the call moved before it, once the call has
    // let go of `place`.
    done = ::GetOverlappedResult(pipe, &place, &moved, TRUE) != FALSE;
  }
  const DWORD error = ::GetLastError();
  ::CloseHandle(place.hEvent);
  ::SetLastError(error);
  return done;
}

// The identity of whatever `path` names, without opening it for reading or
// writing. False when there is nothing there to compare with, and for a pipe
// or a device, which no file is.
bool identity_of(const char* path, FileIdentity& identity) {
  if (what_is_named(path) != Named::file) {
    return false;
  }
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

// Whether a failed open may succeed once another program lets go of the
// file: it holds it with a sharing mode that keeps this open out (a reader
// that lets no one write, the host's writer that lets no one read), or a
// lock that a network server reports for an open, or every instance of a
// pipe is taken.
bool held_by_another(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_PIPE_BUSY;
}

// Opens `path` as CreateFileA does, sharing everything, and waits while
// another program holds it (above) the way a run waits for the list's lock:
// DOS waits so for a file another node holds open. `error` gets the last
// open's error, ERROR_ALREADY_EXISTS after an open that found the file.
HANDLE open_when_let_go(const char* path, DWORD access, DWORD disposition, DWORD flags,
                        DWORD& error) {
  HANDLE file = INVALID_HANDLE_VALUE;
  take_waiting(
      [&] {
        file = ::CreateFileA(path, access, kShareAll, nullptr, disposition, flags, nullptr);
        error = ::GetLastError();
        return file != INVALID_HANDLE_VALUE || !held_by_another(error);
      },
      [](unsigned ms) { ::Sleep(ms); });
  return file;
}

// Ctrl-C, Ctrl-Break and the closing of the console end the program from a
// thread of their own, at once; the end cuts a write of the list that is
// under way, in the middle of a line (under Wine, 4 of 40 runs stopped by
// Ctrl-C). Each write of the list is made holding a gate, which the
// handler takes before it lets Windows' own handler end the process: a
// write under way ends first, and none begins after. After a write that
// failed part way it is held until the list has been cut back. The gate is
// a semaphore of one, not a critical section, which only the thread that
// entered it may leave: the writer's thread holds it for its writes
// (run/threaded_io.h), and after its failed write the main thread lets it
// go, once it has cut the list back.
class ListWrites {
 public:
  // Set up at the first write held; false when it cannot be, and the
  // writes are then unheld.
  bool ready() {
    if (!started_) {
      started_ = true;
      gate_ = ::CreateSemaphoreW(nullptr, 1, 1, nullptr);
      if (gate_ != nullptr) {
        static_cast<void>(::SetConsoleCtrlHandler(&ListWrites::on_console_event, TRUE));
      }
    }
    return gate_ != nullptr;
  }
  // In whichever thread writes; never in two at once.
  void hold() {
    if (ready() && !held_) {
      ::WaitForSingleObject(gate_, INFINITE);
      held_ = true;
    }
  }
  void release() {
    if (held_) {
      held_ = false;
      ::ReleaseSemaphore(gate_, 1, nullptr);
    }
  }

 private:
  static BOOL WINAPI on_console_event(DWORD /*event*/);

  bool started_ = false;
  bool held_ = false;
  HANDLE gate_ = nullptr;
};

// One list a run.
ListWrites list_writes;

BOOL WINAPI ListWrites::on_console_event(DWORD /*event*/) {
  // Never given back: the process ends with it held.
  ::WaitForSingleObject(list_writes.gate_, INFINITE);
  return FALSE;
}

// The list's writes, in one thread or in the writer's: a file's `held`
// from the end, a pipe's waited for up to the bound each, in steps of what
// a pipe's buffer holds at least, so that a reader that reads slowly but
// reads keeps the run going, and one that stops fails a write.
ByteSink::Result write_list(HANDLE file, std::span<const char> bytes, bool held) {
  if (held) {
    list_writes.hold();
  }
  constexpr std::size_t kPipeStep = 4096;
  const bool pipe = !held && ::GetFileType(file) == FILE_TYPE_PIPE;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk =
        static_cast<DWORD>(std::min(bytes.size() - done, pipe ? kPipeStep : kMaxTransfer));
    const char* const from = bytes.data() + done;
    DWORD put = 0;
    const bool wrote =
        pipe ? through_pipe(
                   file,
                   [&](OVERLAPPED* call) { return ::WriteFile(file, from, chunk, nullptr, call); },
                   put)
             : ::WriteFile(file, from, chunk, &put, nullptr) != FALSE;
    if (!wrote || put == 0) {
      return {done, true};
    }
    done += put;
  }
  list_writes.release();
  return {done, false};
}

// The rest of the log read ahead and the list written behind the scan, in
// threads of their own, where they pay (threads_that_pay). Only where both
// are files on a disk: a pipe's or a device's waits stay in the main
// thread.
RunThreads threads;

// The Wine tests' build that tells on standard error each thread that it
// started (tests/windows), as nothing else outside the run can tell.
void tell_started(bool started, const char* what) {
#if defined(FRESHLIST_TELL_THREADS)
  DWORD put = 0;
  if (started) {
    static_cast<void>(::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), what,
                                  static_cast<DWORD>(std::strlen(what)), &put, nullptr));
  }
#else
  static_cast<void>(started);
  static_cast<void>(what);
#endif
}

HANDLE list_file = INVALID_HANDLE_VALUE;

ByteSink::Result write_behind_scan(void* /*file*/, std::span<const char> bytes) {
  return write_list(list_file, bytes, true);
}

// The `size` bytes of `file` before its pointer, read again into `room`,
// which leaves the pointer where it was: `again` holds fewer where the file
// now ends sooner. False when they cannot be read: the read fails, as it
// would have, rather than end the log as a rewritten one, which would end
// the list without a word.
bool read_back(HANDLE file, std::size_t size, char (&room)[LogTail::kSize],
               std::span<const char>& again) {
  LARGE_INTEGER back{};
  back.QuadPart = -static_cast<LONGLONG>(size);
  DWORD got = 0;
  if (size != 0 && (::SetFilePointerEx(file, back, nullptr, FILE_CURRENT) == FALSE ||
                    ::ReadFile(file, room, static_cast<DWORD>(size), &got, nullptr) == FALSE)) {
    return false;
  }
  again = {room, got};
  return true;
}

// Cuts `file` after its first `size` bytes.
bool cut_at(HANDLE file, std::uint64_t size) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != FALSE &&
         ::SetEndOfFile(file) != FALSE;
}

// Devices (NUL, CON) and pipes are never the log and have nothing to lock,
// empty or cut.
bool is_disk_file(HANDLE file) {
  return ::GetFileType(file) == FILE_TYPE_DISK;
}

// The list's steps on Windows (see run/list_sequence.h).
struct WindowsList {
  using Handle = HANDLE;
  using Identity = FileIdentity;
  static constexpr bool kComparesOpenFiles = true;

  static bool identify(const char* path, Identity& identity) { return identity_of(path, identity); }

  // For reading too, for its first line (read_head), but a pipe or a device:
  // a pipe that its server only reads from opens for writing alone, and CON
  // for one of the two.
  static ListOpen open(const char* path, Handle& file, bool& created) {
    DWORD error = 0;
    const Named named = what_is_named(path);
    const DWORD access = named == Named::file ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
    const DWORD flags = named == Named::pipe ? FILE_FLAG_OVERLAPPED : 0;
    file = open_when_let_go(path, access, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | flags, error);
    if (file == INVALID_HANDLE_VALUE) {
      return ListOpen::failed;
    }
    created = error != ERROR_ALREADY_EXISTS;
    return ListOpen::opened;
  }

  // A device or a pipe has no identity to compare: it stays unknown, which
  // is no file's.
  static bool identify(Handle file, Identity& identity) {
    DWORD attributes = 0;
    return !is_disk_file(file) || identity_of(file, identity, attributes);
  }

  static bool same(const Identity& a, const Identity& b) { return same_file(a, b); }

  // A read-only file is never written to, not even by an administrator:
  // Windows refuses it that way, and Wine run as root would not.
  static bool writable(Handle file) {
    FileIdentity identity;
    DWORD attributes = 0;
    return !is_disk_file(file) ||
           (identity_of(file, identity, attributes) && (attributes & FILE_ATTRIBUTE_READONLY) == 0);
  }

  static bool is_regular_file(Handle file) { return is_disk_file(file); }

  // The lock is on one byte far past any list's end (run/windows/list_lock.h).
  static ListLock try_lock(Handle file) {
    OVERLAPPED place{};
    place.Offset = kListLockOffset;
    place.OffsetHigh = kListLockOffsetHigh;
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place) !=
        FALSE) {
      return ListLock::taken;
    }
    return ::GetLastError() == ERROR_LOCK_VIOLATION ? ListLock::held : ListLock::no_lock;
  }

  static void nap(unsigned ms) { ::Sleep(ms); }

  static auto clock() { return MillisecondClock{clock_ms}; }

  static bool is_empty(Handle file) {
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(file, &size) != FALSE && size.QuadPart == 0;
  }

  // A read moves the file's pointer, where the writes begin: put back at the
  // start.
  static bool read_head(Handle file, std::span<char> into, std::size_t& got) {
    DWORD read = 0;
    const bool done =
        ::ReadFile(file, into.data(), static_cast<DWORD>(into.size()), &read, nullptr) != FALSE;
    got = read;
    LARGE_INTEGER start{};
    return ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) != FALSE && done;
  }

  static bool empty(Handle file) { return is_empty(file) || cut_at(file, 0); }

  // After a write that failed part way, the writes stay held until the list
  // is cut back.
  static bool cut(Handle file, std::uint64_t size) {
    const bool cut = cut_at(file, size);
    list_writes.release();
    return cut;
  }

  static void close(Handle file) { ::CloseHandle(file); }

  static const char* ready_for_list(const char* path) {
    threads.list_ready();
    return path;
  }
  // The writer's last write is over before the list is cut back or closed.
  static void complete_writes() { static_cast<void>(threads.writer.finish()); }
  // After a failed write the gate stays held until the list is cut back,
  // as in one thread.
  static ByteSink::Result finish_writes() { return threads.writer.finish(); }

  // For the files' methods written once (run/file_methods.h).
  static Handle handle_of(std::intptr_t slot) { return freshlist::handle_of(slot); }
  static std::intptr_t slot_of(Handle file) { return freshlist::slot_of(file); }
  // And the writes are held no more.
  static bool close_slot(std::intptr_t& slot) {
    const bool closed = close_handle(slot);
    list_writes.release();
    return closed;
  }
};

// The log's steps on Windows (see run/file_methods.h).
struct WindowsLog {
  // The scan's reads, once the reader reads ahead; the reader's own reads
  // are the log's reads below, the step back included, as in one thread.
  static bool served_ahead(LogFile* log, std::span<char> into, ByteSource::Result& got) {
    tell_started(threads.start_reader(log), "a reader thread\r\n");
    return threads.served(log, into, got);
  }

  // The reader has given the end; its reads are over.
  static void stop_reading_ahead() { threads.reader.stop(); }

  static bool read_some(std::intptr_t handle, std::span<char> into, LogTail* tail,
                        std::uint64_t /*at*/, std::size_t& got) {
    const auto want = static_cast<DWORD>(std::min(into.size(), kMaxTransfer));
    HANDLE const file = handle_of(handle);
    got = 0;
    // A file's bytes that the reads before gave just before this read's
    // place are read again first: a log that holds others there now ends
    // (run/log_tail.h). The reads of a file keep to its pointer: one at a
    // place of its own takes Wine several times as long.
    if (tail != nullptr) {
      char room[LogTail::kSize];
      std::span<const char> again;
      if (!read_back(file, tail->size(), room, again)) {
        return false;
      }
      if (!tail->same(again)) {
        return true;
      }
    }
    DWORD moved = 0;
    // Only a file shows a size; a pipe's each read is waited for up to the
    // bound, and one that gives nothing in that time fails.
    const bool read = tail == nullptr && ::GetFileType(file) == FILE_TYPE_PIPE
                          ? through_pipe(
                                file,
                                [&](OVERLAPPED* call) {
                                  return ::ReadFile(file, into.data(), want, nullptr, call);
                                },
                                moved)
                          : ::ReadFile(file, into.data(), want, &moved, nullptr) != FALSE;
    if (!read) {
      // A pipe whose writer has gone is at its end, as on POSIX, and so is
      // one whose server ended it with DisconnectNamedPipe, after
      // FlushFileBuffers has seen its last bytes read.
      const DWORD error = ::GetLastError();
      return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
    }
    if (tail != nullptr) {
      tail->keep({into.data(), moved});
    }
    got = moved;
    return true;
  }

  static bool size_now(std::intptr_t handle, std::uint64_t& size) {
    LARGE_INTEGER now{};
    if (::GetFileSizeEx(handle_of(handle), &now) == FALSE) {
      return false;
    }
    size = static_cast<std::uint64_t>(now.QuadPart);
    return true;
  }
};

}  // namespace

bool names_one_file(const char* /*path*/) {
  // Windows opens and makes no file by a name that holds '*' or '?': the
  // open fails as for any invalid name, and changes nothing. The '?' of a
  // "\\?\" prefix is no pattern.
  return true;
}

bool LogFile::open(const char* path) {
  // Without backup semantics a directory does not open.
  DWORD error = 0;
  HANDLE const file = open_when_let_go(path, GENERIC_READ, OPEN_EXISTING,
                                       FILE_FLAG_SEQUENTIAL_SCAN | pipe_flags(path), error);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  FileIdentity identity;
  DWORD attributes = 0;
  const DWORD type = ::GetFileType(file);
  const bool disk = type == FILE_TYPE_DISK;
  // The console would have the run wait for the keyboard, and a serial
  // port for its line; NUL, the other character device, is refused with
  // them, as on DOS.
  if (type == FILE_TYPE_CHAR || (disk && identity_of(file, identity, attributes) &&
                                 (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
    ::CloseHandle(file);
    return false;
  }
  // The size that read() stops at (see run/files.h), an empty log's too.
  LARGE_INTEGER size{};
  if (disk && ::GetFileSizeEx(file, &size) != FALSE && size.QuadPart >= 0) {
    unread_ = size_ = static_cast<std::uint64_t>(size.QuadPart);
  }
  handle_ = slot_of(file);
  threads.log_opened(&unread_, size_);
  return true;
}

bool LogFile::close() {
  threads.log_closed();
  return close_handle(handle_);
}

ByteSink::Result ListFile::write(std::span<const char> bytes) {
  // Only a file's writes are held from the end: a pipe may wait for its
  // reader for ever, and the run must still end when asked to. A list that
  // is a file is written behind the scan from its first write on, and the
  // rest of a log of a known size read ahead of it, where that pays.
  const unsigned wanted = threads.to_start(regular_file_ && list_writes.ready(), bytes);
  if (wanted > 0) {
    list_file = handle_of(handle_);
    const bool started = threads.writer.start(write_behind_scan, nullptr, EndingMask{});
    tell_started(started, "a writer thread\r\n");
    threads.writer_started(started, wanted);
  }
  if (threads.writer.running()) {
    return threads.writer.write(bytes);
  }
  return write_list(handle_of(handle_), bytes, regular_file_);
}

// The files' methods written once, over these steps.
using ListSystem = WindowsList;
using LogSystem = WindowsLog;

}  // namespace freshlist

#include "run/file_methods.h"
