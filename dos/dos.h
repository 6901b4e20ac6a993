// The DOS system calls the DOS build makes, as plain functions. Only the
// interrupt call, the BIOS tick read and the program's path in dos.cpp, and
// the start-up code in start.cpp, are written in assembly; everything above
// them is C++.
//
// The program runs in the tiny model: code, data, buffers and stack share one
// 64 KB segment, with DS = ES = SS = CS, so a pointer's value is its offset in
// that segment and is handed to DOS as it is.
#pragma once

#include <cstdint>

namespace freshlist::dos {

// The registers a DOS call takes and gives back. DS and ES are the program's
// segment throughout.
struct Registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t si = 0;
  std::uint16_t di = 0;
  bool carry = false;  // set by DOS on failure; ax then holds the error code
};

// Issues INT 21h with `regs` and puts what DOS returns back into them. A
// call that the critical-error handler let DOS ignore fails, with the error
// the handler noted.
void int21(Registers& regs);

// What the critical-error handler shows before DOS ends the program, when
// DOS allows it no other answer: the offset of a text ending in '$', or 0.
// It then waits as the run waits after a failure.
void set_abort_text(const char* text);

// INT 2Fh, the multiplex interrupt, the same way.
void int2f(Registers& regs);

// The BIOS's count of timer ticks since midnight (0040:006Ch); see ticks.h.
std::uint32_t bios_ticks();

// The 16-bit offset of `object` in the program's segment.
std::uint16_t offset_of(const void* object);

// Access and sharing modes of open_file. With no sharing mode given, a file
// is opened in compatibility mode.
inline constexpr std::uint8_t kReadOnly = 0x00;
inline constexpr std::uint8_t kWriteOnly = 0x01;
inline constexpr std::uint8_t kReadWrite = 0x02;
inline constexpr std::uint8_t kDenyWrite = 0x20;
inline constexpr std::uint8_t kDenyNone = 0x40;

// DOS's error codes that the program tells apart.
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kFileExists = 80;

// File handle calls. Each is true when DOS reports success; open_file and
// the create calls put DOS's error code in `handle` when it does not.
bool open_file(const char* path, std::uint8_t mode, std::uint16_t& handle);
// Creates the file with ordinary attributes, or empties the one there.
bool create_file(const char* path, std::uint16_t& handle);
// The same with the given attributes (hidden, system, archive), which an
// emptied file takes too.
bool create_file(const char* path, std::uint16_t attributes, std::uint16_t& handle);
// Creates the file with ordinary attributes; fails when it exists.
bool create_new_file(const char* path, std::uint16_t& handle);
bool create_new_file(const char* path, std::uint16_t attributes, std::uint16_t& handle);
// Creates a file of a name that no file in `folder` has (DOS 3): `folder`
// ends in a backslash and has room for 13 more bytes, where DOS puts the
// name it made.
bool create_unique_file(char* folder, std::uint16_t& handle);
bool read_file(std::uint16_t handle, char* into, std::uint16_t size, std::uint16_t& got);
// A write of 0 bytes cuts the file at its current position.
bool write_file(std::uint16_t handle, const char* bytes, std::uint16_t size, std::uint16_t& put);
bool close_file(std::uint16_t handle);
// Writes what DOS holds of the file at `handle` to its disk, its directory
// entry included (DOS 3.3).
bool commit_file(std::uint16_t handle);
// Writes every buffer that DOS holds to its disk (disk reset).
void flush_buffers();
// The extended error of the DOS call just made (function 59h).
std::uint16_t extended_error();

enum class SeekFrom : std::uint8_t { start = 0, current = 1, end = 2 };
bool seek_file(std::uint16_t handle, SeekFrom from, std::uint32_t offset, std::uint32_t& at);

// The device information word of `handle` (IOCTL 4400h). For a file: the
// drive, 0 for A:, in its low six bits, and kRemote for a network drive's.
inline constexpr std::uint16_t kDriveBits = 0x3f;
inline constexpr std::uint16_t kDevice = 0x80;
inline constexpr std::uint16_t kRemote = 0x8000;
bool device_information(std::uint16_t handle, std::uint16_t& information);

// True when `handle` is a character device (CON, NUL, PRN, ...), not a file.
bool is_device(std::uint16_t handle);

// The attributes of the file or directory `path`.
inline constexpr std::uint16_t kReadOnlyAttribute = 0x01;
inline constexpr std::uint16_t kDirectoryAttribute = 0x10;
bool file_attributes(const char* path, std::uint16_t& attributes);

bool delete_file(const char* path);
// Renames a file in its folder, or moves it to another on the same drive;
// fails when `to` exists.
bool rename_file(const char* from, const char* to);

// The first and the next name of a search (functions 4Eh, 4Fh) for
// `pattern`, files and directories, put in the DTA: the PSP's command tail,
// where DOS put it at the start, the tail's words being taken by then. True
// while one was found; found_name() is its name.
bool find_first(const char* pattern);
bool find_next();
const char* found_name();

// Makes and removes a directory. Making one fails when the name exists.
bool make_directory(const char* path);
bool remove_directory(const char* path);

// The free clusters of a drive and their size.
struct DiskSpace {
  std::uint32_t cluster_bytes = 0;
  std::uint16_t free_clusters = 0;
};
// `drive` 0 for A:, 1 for B:, and so on.
bool disk_space(std::uint8_t drive, DiskSpace& space);

// DOS's line break, on the screen as in its text files.
inline constexpr char kLineBreak[] = "\r\n";

// Writes all of `text` to `handle` as far as it goes.
void write_text(std::uint16_t handle, const char* text, std::uint32_t size);

// The canonical full name of `path` (TRUENAME): drive, root and every
// directory spelled out, "." and ".." resolved. The file need not exist.
inline constexpr std::uint16_t kNameSize = 128;
bool canonical_name(const char* path, char (&name)[kNameSize]);

// The path by which DOS found the program, as DOS 3.0 and later put it
// after the program's environment block; false where there is none (no
// block, or no path in it that fits).
bool program_path(char (&path)[kNameSize]);

// True when SHARE says that it is loaded (INT 2Fh, AX=1000h).
bool share_loaded();

// True when `drive` (0 for A:) is a network drive (IOCTL 4409h).
bool remote_drive(std::uint8_t drive);

// For `drive` (1 for A:, 0 for the current drive), the letter by which DOS
// last used the drive, 1 for A:, where the drive has more letters than one
// (IOCTL 440Eh, "get logical drive map"); else 0. `set` first makes it
// `drive` itself (IOCTL 440Fh, "set logical drive map"), without asking for
// a diskette. See drives.h.
enum class DriveMap : std::uint8_t { get = 0x0e, set = 0x0f };
std::uint8_t drive_map(DriveMap function, std::uint8_t drive);

// Lets a multitasking host (Windows, OS/2, DOSEMU) run others while the
// program waits; does nothing under plain DOS.
void release_time_slice();

// Ends the program with `status`.
[[noreturn]] void exit(std::uint8_t status);

}  // namespace freshlist::dos
