// Files through DOS handles, as raw bytes. A handle is kept in the shared
// std::intptr_t slot, with -1 for none.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "dos/dos.h"
#include "dos/drives.h"
#include "dos/emptying.h"
#include "dos/names.h"
#include "dos/sharing.h"
#include "dos/ticks.h"
#include "dos/turns.h"
#include "run/dos/report_text.h"
#include "run/files.h"
#include "run/list_sequence.h"
#include "run/messages.h"
#include "upload/bytes.h"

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

// The DOS calls that name a file under its drive's letter in use
// (dos/drives.h).
struct DriveCalls {
  static bool canonical_name(const char* path, char (&name)[dos::kNameSize]) {
    return dos::canonical_name(path, name);
  }
  static std::uint8_t letter_in_use(std::uint8_t drive) {
    return dos::drive_map(dos::DriveMap::get, drive);
  }
  static void use_letter(std::uint8_t drive) { dos::drive_map(dos::DriveMap::set, drive); }
};

// The path by which the file at `path` is reached without DOS asking for a
// diskette: on a drive that DOS knows under two letters (B: of a PC with one
// floppy drive), under the one that it is in use by. `name` holds it then.
const char* path_in_use(const char* path, char (&name)[dos::kNameSize]) {
  DriveCalls calls;
  return dos::path_in_use(calls, path, name);
}

// The most one DOS call moves is FFFFh bytes; this is the most in whole
// sectors of 512, which DOS moves without copying them through its buffers.
constexpr std::size_t kMaxTransfer = 0xFE00;

// The list is written with other programs kept from writing it: another run
// on the same list, on another node of the host, waits until this one has
// closed it. It is read too, for its first line (read_head).
constexpr std::uint8_t kListMode = dos::kReadWrite | dos::kDenyWrite;

// The attributes that refuse an open for good: to write (the list), and to
// read (the log).
constexpr std::uint16_t kWriteRefusing = dos::kReadOnlyAttribute | dos::kDirectoryAttribute;
constexpr std::uint16_t kReadRefusing = dos::kDirectoryAttribute;

// Opens `path` in `mode` (to read, or to write) as open_file does, but an
// open refused because another program holds the file gives
// kSharingViolation in `result`, whatever DOS said (dos/sharing.h), which is
// asked before any other DOS call.
bool open_shared(const char* path, std::uint8_t mode, std::uint16_t& result) {
  if (dos::open_file(path, mode, result)) {
    return true;
  }
  // Opened to write, for writing alone or for reading too (the list).
  const std::uint16_t refusing =
      (mode & (dos::kWriteOnly | dos::kReadWrite)) != 0 ? kWriteRefusing : kReadRefusing;
  const std::uint16_t extended = dos::extended_error();
  std::uint16_t attributes = 0;
  if (!dos::share_loaded() || !dos::file_attributes(path, attributes)) {
    attributes = dos::kUnknownAttributes;
  }
  if (dos::held_elsewhere(result, extended, attributes, refusing)) {
    result = dos::kSharingViolation;
  }
  return false;
}

// The names of a list's turn (dos/turns.h), in the list's folder so that
// every node sees it: the list's name with the extension $LK (TODAY.$LK for
// TODAY.LST), or $LL for a list whose own extension is $LK. In it, the beat
// (BEAT) and the breakers, named by the beat they take over from and a
// level (00001239.1).
class ListTurn {
 public:
  // Names the turn of the list at `path`; false when the names would not
  // fit.
  bool name(const char* path) {
    std::size_t size = std::strlen(path);
    std::size_t name_at = size;
    while (name_at > 0 && path[name_at - 1] != '\\' && path[name_at - 1] != '/' &&
           path[name_at - 1] != ':') {
      --name_at;
    }
    std::size_t dot = name_at;
    while (dot < size && path[dot] != '.') {
      ++dot;
    }
    const char* extension = dos::same_name(path + dot, ".$LK") ? ".$LL" : ".$LK";
    if (dot + 4 + sizeof "\\NOBEAT00.1" > sizeof turn_) {
      return false;
    }
    std::memcpy(turn_, path, dot);
    std::memcpy(turn_ + dot, extension, 5);
    size_ = dot + 4;
    return true;
  }

  bool make_turn() { return dos::make_directory(inside(nullptr)); }
  bool remove_turn() { return dos::remove_directory(inside(nullptr)); }
  bool turn_exists() {
    std::uint16_t attributes = 0;
    return dos::file_attributes(inside(nullptr), attributes) &&
           (attributes & dos::kDirectoryAttribute) != 0;
  }
  bool make_breaker(const dos::Beat& beat, std::uint32_t level) {
    return dos::make_directory(breaker(beat, level));
  }
  bool remove_breaker(const dos::Beat& beat, std::uint32_t level) {
    return dos::remove_directory(breaker(beat, level));
  }

  void clear(const dos::Beat& live) {
    for (bool found = dos::find_first(inside("*.*")); found; found = dos::find_next()) {
      const char* name = dos::found_name();
      if (name[0] != '.' && std::memcmp(name, live.text, 8) != 0) {
        dos::remove_directory(inside(name));
      }
    }
  }

  dos::Beat read_beat() {
    dos::Beat beat;
    std::uint16_t handle = 0;
    if (dos::open_file(inside("BEAT"), dos::kReadOnly | dos::kDenyNone, handle)) {
      std::uint16_t got = 0;
      if (!dos::read_file(handle, beat.text, 8, got) || got != 8) {
        beat = {};
      }
      dos::close_file(handle);
    }
    return beat;
  }

  bool write_beat(const dos::Beat& beat) {
    if (beat.none()) {
      return dos::delete_file(inside("BEAT"));
    }
    // Written over and closed each time, so that every node sees the new
    // beat at once: DOSBox keeps what a handle writes until it is closed.
    // Not created over itself, which on DOSBox's disk images loses a cluster
    // each time.
    std::uint16_t handle = 0;
    if (!dos::open_file(inside("BEAT"), dos::kWriteOnly, handle) &&
        !dos::create_file(inside("BEAT"), handle)) {
      return false;
    }
    std::uint16_t put = 0;
    const bool wrote = dos::write_file(handle, beat.text, 8, put) && put == 8;
    return dos::close_file(handle) && wrote;
  }

  static std::uint32_t now() { return dos::bios_ticks(); }
  static void idle() { dos::release_time_slice(); }
  static void settle() { dos::flush_buffers(); }

 private:
  // A breaker's name: the beat (NOBEAT00 for none, which is no beat's), its
  // level the extension.
  const char* breaker(const dos::Beat& beat, std::uint32_t level) {
    char name[] = "NOBEAT00.0";
    if (!beat.none()) {
      std::memcpy(name, beat.text, 8);
    }
    name[9] = static_cast<char>('0' + level);
    inside(name);
    return turn_;
  }

  // The name `name` in the turn's directory, or with none the directory.
  const char* inside(const char* name) {
    turn_[size_] = '\0';
    if (name != nullptr) {
      turn_[size_] = '\\';
      std::memcpy(turn_ + size_ + 1, name, std::strlen(name) + 1);
    }
    return turn_;
  }

  char turn_[dos::kNameSize + 16] = {};
  std::size_t size_ = 0;
};

ListTurn list_turn;
dos::Turn<ListTurn> turn(list_turn);

// A run waits for a turn as long as for a list another run holds open, and
// then as long as a killed run's beat takes to count as standing still.
constexpr unsigned kTurnWaitMs = kListLockWaitMs + dos::kStaleTurnMs;

// True when `name`, spelled out in full, is the program's own file, which
// Linux and Windows keep from being written while it runs and DOS does not:
// the path that DOS found it by, spelled out as the log's and the list's
// are (dos/drives.h).
bool is_this_program(const char* name) {
  char path[dos::kNameSize];
  char program[dos::kNameSize];
  DriveCalls calls;
  bool moved = false;
  return dos::program_path(path) && dos::name_in_use(calls, path, program, moved) &&
         dos::same_name(program, name);
}

// Takes the list's turn where DOS itself keeps runs apart in no other way:
// without SHARE, or on a network drive, whose server's sharing modes may be
// its own. Refuses the program's own file first, before anything is opened
// or made: `path` is the list's under its drive's letter in use, which
// TRUENAME spells out as name_in_use does.
bool take_turn(const char* path) {
  char list_name[dos::kNameSize];
  if (!dos::canonical_name(path, list_name)) {
    list_name[0] = '\0';
  }
  if (is_this_program(list_name)) {
    return false;
  }
  const bool unc = list_name[0] == '\\';
  const bool remote = unc || (list_name[0] >= 'A' && list_name[0] <= 'Z' &&
                              dos::remote_drive(static_cast<std::uint8_t>(list_name[0] - 'A')));
  if ((dos::share_loaded() && !remote) || !list_turn.name(path)) {
    return true;
  }
  return turn.take(kTurnWaitMs, dos::bios_ticks());
}

// What a run does while it waits for a list held open: its turn, if it took
// one, stays its own meanwhile.
void idle_in_turn() {
  turn.refresh();
  dos::release_time_slice();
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

// Ends the file at `handle` after its first `size` bytes, unless it ends
// there already; true when it does now. A file shorter than that is left as
// it is: writes were lost on the way to the disk (as DOSBox loses them on a
// full host disk, after it has taken them), and a cut there would only make
// the file longer, with zeros.
bool end_file_at(std::uint16_t handle, std::uint32_t size) {
  std::uint32_t now = 0;
  return size_of(handle, now) && (now == size || (now > size && cut_at(handle, size)));
}

// The DOS calls that emptying the list takes (dos/emptying.h).
struct EmptyingCalls {
  static bool cut(std::uint16_t handle, std::uint32_t size) { return end_file_at(handle, size); }
  // The name of a file that DOS makes in the folder of `path`, and that is
  // deleted again.
  static bool spare_name(const char* path, char (&name)[dos::kSpareNameSize]) {
    char full[dos::kNameSize];
    if (!dos::canonical_name(path, full)) {
      return false;
    }
    std::size_t folder = 0;
    for (std::size_t i = 0; full[i] != '\0'; ++i) {
      if (full[i] == '\\') {
        folder = i + 1;
      }
    }
    if (folder == 0) {
      return false;
    }
    std::memcpy(name, full, folder);
    name[folder] = '\0';
    std::uint16_t made = 0;
    if (!dos::create_unique_file(name, made)) {
      return false;
    }
    dos::close_file(made);
    return dos::delete_file(name);
  }
  static bool rename(const char* from, const char* to) { return dos::rename_file(from, to); }
  static bool create(const char* path, std::uint16_t attributes, std::uint16_t& handle) {
    return dos::create_file(path, attributes, handle);
  }
  static bool create_new(const char* path, std::uint16_t attributes, std::uint16_t& handle) {
    return dos::create_new_file(path, attributes, handle);
  }
  static void close(std::uint16_t handle) { dos::close_file(handle); }
  static void remove(const char* path) { dos::delete_file(path); }
};

// What the critical-error handler shows when DOS allows it no answer but
// the end of the program: the message that the run shows for a failure of
// the step in progress, since it gets no chance to show it itself.
constexpr auto kAbortOutput = report_text<kCantOpenOutput>();
constexpr auto kAbortInput = report_text<kCantOpenInput>();
constexpr auto kAbortRead = report_text<kCantReadInput>();
constexpr auto kAbortWrite = report_text<kCantWriteOutput>();

// What room_for_list last said, less what was written since: a run has one
// list. Asked anew only when a write needs more, since other programs may
// have freed room meanwhile.
std::uint32_t list_room = 0;

// The list's steps on DOS (see run/list_sequence.h). DOS keeps two runs on
// one list apart by the open itself: the list is opened denying other
// writers, and that handle is kept until the list is closed.
struct DosList {
  using Handle = std::uint16_t;
  // DOS cannot tell whether two handles are the same file, so the names
  // decide, before the list is opened. TRUENAME spells each out in full,
  // drive, directories and all, with "." and ".." resolved, whether the file
  // exists or not, and a drive that DOS knows under two letters is named by
  // the one it is in use by (dos/drives.h): A:\L.LOG and B:\L.LOG of a PC
  // with one floppy drive are one name. An open file has no name to go by:
  // none, which is no file's. What DOS cannot show by names (SUBST, JOIN,
  // one folder behind two drive letters) it could not show by handles
  // either.
  struct Identity {
    char name[dos::kNameSize];
  };
  static constexpr bool kComparesOpenFiles = false;

  const char* path = nullptr;
  char name_in_use[dos::kNameSize];  // path, when under another letter
  std::uint16_t attributes = 0;      // the list's, before it is emptied

  static bool identify(const char* name, Identity& identity) {
    DriveCalls calls;
    bool moved = false;
    return dos::name_in_use(calls, name, identity.name, moved);
  }

  static bool identify(Handle /*handle*/, Identity& identity) {
    identity.name[0] = '\0';
    return true;
  }

  static bool same(const Identity& a, const Identity& b) {
    return a.name[0] != '\0' && dos::same_name(a.name, b.name);
  }

  // Opened in the list's mode, created first when missing. Waits for a list
  // that another run holds open, as long as the other builds wait for its
  // lock.
  static ListOpen open(const char* name, Handle& handle, bool& created) {
    created = false;
    // Where DOS keeps no sharing modes, the open keeps no run out: the turn
    // comes first, before the list is touched, and stays this run's through
    // the tries of an open that found the list vanished.
    if (!turn.held() && !take_turn(name)) {
      return ListOpen::failed;
    }
    bool vanished = false;
    const auto open = [name, &created, &vanished](std::uint16_t& result) {
      if (open_shared(name, kListMode, result)) {
        return true;
      }
      if (result != dos::kFileNotFound || created) {
        return false;
      }
      // Made in compatibility mode by create, so closed and opened again in
      // the list's mode. A run that made it in between has it now: this open
      // then waits for that run.
      if (dos::create_new_file(name, result)) {
        dos::close_file(result);
        created = true;
      } else if (result != dos::kFileExists) {
        return false;
      }
      if (open_shared(name, kListMode, result)) {
        return true;
      }
      vanished = result == dos::kFileNotFound;
      return false;
    };
    if (dos::open_when_sharing_allows(kListLockWaitMs, open, dos::bios_ticks, idle_in_turn,
                                      handle)) {
      return ListOpen::opened;
    }
    return vanished ? ListOpen::vanished : ListOpen::failed;
  }

  // DOS refuses to write a read-only file; DOSBox does not (on its disk
  // images either), so the attributes are looked at. Nor is a directory ever
  // the list. A device has none of these.
  bool writable(Handle /*handle*/) {
    attributes = 0;
    return !dos::file_attributes(path, attributes) ||
           (attributes & (dos::kReadOnlyAttribute | dos::kDirectoryAttribute)) == 0;
  }

  // NUL, CON and the other devices have nothing to empty or cut.
  static bool is_regular_file(Handle handle) { return !dos::is_device(handle); }

  // The open that denies other writers is the lock, or the turn that the
  // open took first.
  static ListLock try_lock(Handle /*handle*/) { return ListLock::taken; }

  static void nap(unsigned /*ms*/) { dos::release_time_slice(); }

  static auto clock() { return dos::TickClock{dos::bios_ticks}; }

  // The open left the handle at the file's start. empty() puts it back.
  static bool read_head(Handle handle, std::span<char> into, std::size_t& got) {
    std::uint16_t read = 0;
    const bool done =
        dos::read_file(handle, into.data(), static_cast<std::uint16_t>(into.size()), read);
    got = read;
    return done;
  }

  // The empty list's directory entry is put on the disk at once: DOS may
  // write the FAT that has its old clusters free at any time after, and a
  // power cut would then leave the old entry naming them, for the next file
  // to take.
  bool empty(Handle& handle) const {
    EmptyingCalls calls;
    if (!dos::empty_held_file(calls, path, attributes, handle)) {
      return false;
    }
    dos::commit_file(handle);
    return true;
  }

  // After a write that failed part way.
  static bool cut(Handle handle, std::uint64_t size) {
    // A FAT file ends below 4 GiB, and so does every list written to one.
    if (size > UINT32_MAX) {
      return false;
    }
    return end_file_at(handle, static_cast<std::uint32_t>(size));
  }

  static void close(Handle handle) { dos::close_file(handle); }

  // For the files' methods written once (run/file_methods.h).
  static Handle handle_of(std::intptr_t slot) { return freshlist::handle_of(slot); }
  static std::intptr_t slot_of(Handle handle) { return handle; }
  static bool close_slot(std::intptr_t& slot) { return close_handle(slot); }

  // Every call of the list's life, its turn and its emptying included,
  // names it by the path under its drive's letter in use.
  const char* ready_for_list(const char* list_path) {
    dos::set_abort_text(kAbortOutput.text);
    path = path_in_use(list_path, name_in_use);
    return path;
  }
  // Before the list is cut back or closed, both of which write: a critical
  // error from here is a failed write. And before the list's close names its
  // new clusters in its directory entry, the FAT that has them in use goes to
  // the disk.
  static void complete_writes() {
    dos::set_abort_text(kAbortWrite.text);
    dos::flush_buffers();
  }
  // Once the run has left the list: as it was, when refused, or closed.
  // Then the list's entry as closed, and the turn's removal, go to the
  // disk: a power cut after the run leaves neither the old list nor a turn
  // that holds the next run off.
  static void give_turn_back() {
    turn.let_go();
    dos::flush_buffers();
  }
};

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

// Before each of the log's calls once it is open: a critical error now is
// a failed read, and the turn stays this run's.
void reading_log() {
  dos::set_abort_text(kAbortRead.text);
  turn.refresh();
}

// The log's steps on DOS (see run/file_methods.h).
struct DosLog {
  // A log rewritten between reads is told on Linux and Windows only
  // (run/files.h): `tail` and `at` go unused.
  static bool read_some(std::intptr_t handle, std::span<char> into, LogTail* /*tail*/,
                        std::uint64_t /*at*/, std::size_t& got) {
    reading_log();
    const auto want = static_cast<std::uint16_t>(std::min(into.size(), kMaxTransfer));
    std::uint16_t read = 0;
    const bool done = dos::read_file(handle_of(handle), into.data(), want, read);
    got = read;
    return done;
  }

  // The last call on the log: the seek to the end moves nothing that is
  // read after it.
  static bool size_now(std::intptr_t handle, std::uint64_t& size) {
    reading_log();
    std::uint32_t now = 0;
    if (!size_of(handle_of(handle), now)) {
      return false;
    }
    size = now;
    return true;
  }
};

}  // namespace

bool names_one_file(const char* path) {
  return !dos::has_wildcard(path);
}

bool LogFile::open(const char* path) {
  dos::set_abort_text(kAbortInput.text);
  // Other nodes of the host may go on writing the log meanwhile: no sharing
  // is denied to them. DOS opens no directory this way.
  char name[dos::kNameSize];
  path = path_in_use(path, name);
  // A program that holds the log open in compatibility mode, as programs
  // older than DOS 3's sharing do, lets others open it in that mode only. One
  // that holds it denying others to read it is waited for, as a list is.
  const auto open = [path](std::uint16_t& result) {
    return open_shared(path, dos::kReadOnly | dos::kDenyNone, result) ||
           (result == dos::kSharingViolation && open_shared(path, dos::kReadOnly, result));
  };
  std::uint16_t handle = 0;
  if (!dos::open_when_sharing_allows(kListLockWaitMs, open, dos::bios_ticks, idle_in_turn,
                                     handle)) {
    return false;
  }
  // A character device is no log: NUL reads zeros for ever under DOSBox,
  // CON waits for the keyboard, and PRN or AUX for their lines.
  if (dos::is_device(handle)) {
    dos::close_file(handle);
    return false;
  }
  // The size that read() stops at (see run/files.h).
  std::uint32_t size = 0;
  std::uint32_t at = 0;
  if (dos::seek_file(handle, dos::SeekFrom::end, 0, size) &&
      dos::seek_file(handle, dos::SeekFrom::start, 0, at)) {
    unread_ = size_ = size;
  }
  handle_ = handle;
  return true;
}

bool LogFile::close() {
  return close_handle(handle_);
}

ByteSink::Result ListFile::write(std::span<const char> bytes) {
  dos::set_abort_text(kAbortWrite.text);
  turn.refresh();
  // The list writer hands on whole lines. Those that do not fit on the disk
  // are not written: of a line that a full disk cuts short, a file system
  // that cuts no file would keep the start.
  std::size_t size = bytes.size();
  if (regular_file_ && size > list_room) {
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

// The files' methods written once, over these steps.
using ListSystem = DosList;
using LogSystem = DosLog;

}  // namespace freshlist

#include "run/file_methods.h"
