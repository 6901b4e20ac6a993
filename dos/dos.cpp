#include "dos/dos.h"

#include <algorithm>
#include <cstdint>

namespace freshlist::dos {

namespace {

// The one place that interrupts into DOS. The registers go in and come back
// as whole 32-bit registers, since a driver beneath DOS may use the upper
// halves that the compiler keeps values in. BP is kept by hand: the compiler
// cannot be told that the call may change it.
template <std::uint8_t kVector>
void intcall(Registers& regs) {
  std::uint32_t ax = regs.ax;
  std::uint32_t bx = regs.bx;
  std::uint32_t cx = regs.cx;
  std::uint32_t dx = regs.dx;
  std::uint32_t si = regs.si;
  std::uint32_t di = regs.di;
  bool carry = false;
  // INT 21h goes through dos_int21 (start.cpp), which fails a call whose
  // critical error the handler let DOS ignore.
  if constexpr (kVector == 0x21) {
    asm volatile("pushl %%ebp\n\tcalll dos_int21\n\tpopl %%ebp"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(di), "=@ccc"(carry)
                 :
                 : "memory");
  } else {
    asm volatile("pushl %%ebp\n\tint %[vector]\n\tpopl %%ebp"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(di), "=@ccc"(carry)
                 : [vector] "i"(kVector)
                 : "memory");
  }
  regs.ax = static_cast<std::uint16_t>(ax);
  regs.bx = static_cast<std::uint16_t>(bx);
  regs.cx = static_cast<std::uint16_t>(cx);
  regs.dx = static_cast<std::uint16_t>(dx);
  regs.si = static_cast<std::uint16_t>(si);
  regs.di = static_cast<std::uint16_t>(di);
  regs.carry = carry;
}

constexpr std::uint16_t call(std::uint8_t function, std::uint8_t low = 0) {
  return static_cast<std::uint16_t>(function << 8U | low);
}

}  // namespace

void int21(Registers& regs) {
  intcall<0x21>(regs);
}

namespace {

// A call that gives back only whether it succeeded: once, not inlined, for
// room.
[[gnu::noinline]] bool succeeds(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0,
                                std::uint16_t dx = 0) {
  Registers regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.cx = cx;
  regs.dx = dx;
  int21(regs);
  return !regs.carry;
}

}  // namespace

extern "C" std::uint16_t dos_abort_text;
// The PSP, at the segment's start (dos/freshlst.ld).
extern "C" const unsigned char dos_psp[0x100];

void set_abort_text(const char* text) {
  dos_abort_text = offset_of(text);
}

void int2f(Registers& regs) {
  intcall<0x2f>(regs);
}

std::uint32_t bios_ticks() {
  // A far read through FS, which nothing else uses. One 32-bit load, so the
  // timer interrupt cannot change the count half way through it.
  std::uint32_t ticks = 0;
  asm volatile("pushw %%fs\n\tmovw %w1, %%fs\n\tmovl %%fs:0x6c, %0\n\tpopw %%fs"
               : "=r"(ticks)
               : "r"(0x40U));
  return ticks;
}

std::uint16_t offset_of(const void* object) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(object));
}

bool open_file(const char* path, std::uint8_t mode, std::uint16_t& handle) {
  Registers regs;
  regs.ax = call(0x3d, mode);
  regs.dx = offset_of(path);
  int21(regs);
  handle = regs.ax;
  return !regs.carry;
}

namespace {

// Creating (3Ch) and creating new (5Bh) take the same registers.
bool create(std::uint8_t function, const char* path, std::uint16_t attributes,
            std::uint16_t& handle) {
  Registers regs;
  regs.ax = call(function);
  regs.cx = attributes;
  regs.dx = offset_of(path);
  int21(regs);
  handle = regs.ax;
  return !regs.carry;
}

}  // namespace

bool create_file(const char* path, std::uint16_t& handle) {
  return create_file(path, 0, handle);
}

bool create_file(const char* path, std::uint16_t attributes, std::uint16_t& handle) {
  return create(0x3c, path, attributes, handle);
}

bool create_new_file(const char* path, std::uint16_t& handle) {
  return create_new_file(path, 0, handle);
}

bool create_new_file(const char* path, std::uint16_t attributes, std::uint16_t& handle) {
  return create(0x5b, path, attributes, handle);
}

bool create_unique_file(char* folder, std::uint16_t& handle) {
  return create(0x5a, folder, 0, handle);
}

namespace {

// Reading (3Fh) and writing (40h) take the same registers.
bool transfer(std::uint8_t function, std::uint16_t handle, const char* bytes, std::uint16_t size,
              std::uint16_t& moved) {
  Registers regs;
  regs.ax = call(function);
  regs.bx = handle;
  regs.cx = size;
  regs.dx = offset_of(bytes);
  int21(regs);
  moved = regs.carry ? 0 : regs.ax;
  return !regs.carry;
}

}  // namespace

bool read_file(std::uint16_t handle, char* into, std::uint16_t size, std::uint16_t& got) {
  return transfer(0x3f, handle, into, size, got);
}

bool write_file(std::uint16_t handle, const char* bytes, std::uint16_t size, std::uint16_t& put) {
  return transfer(0x40, handle, bytes, size, put);
}

bool close_file(std::uint16_t handle) {
  return succeeds(call(0x3e), handle);
}

bool commit_file(std::uint16_t handle) {
  return succeeds(call(0x68), handle);
}

void flush_buffers() {
  succeeds(call(0x0d));
}

std::uint16_t extended_error() {
  // It changes DS, ES, BP and the registers other than AX and BX besides: all
  // but AX are kept here by hand.
  std::uint16_t error = 0x5900;
  asm volatile(
      "pushw %%ds\n\tpushw %%es\n\tpushl %%ebp\n\txorw %%bx, %%bx\n\tint $0x21\n\t"
      "popl %%ebp\n\tpopw %%es\n\tpopw %%ds"
      : "+a"(error)
      :
      : "ebx", "ecx", "edx", "esi", "edi", "cc", "memory");
  return error;
}

bool seek_file(std::uint16_t handle, SeekFrom from, std::uint32_t offset, std::uint32_t& at) {
  Registers regs;
  regs.ax = call(0x42, static_cast<std::uint8_t>(from));
  regs.bx = handle;
  regs.cx = static_cast<std::uint16_t>(offset >> 16U);
  regs.dx = static_cast<std::uint16_t>(offset);
  int21(regs);
  at = std::uint32_t{regs.dx} << 16U | regs.ax;
  return !regs.carry;
}

bool device_information(std::uint16_t handle, std::uint16_t& information) {
  Registers regs;
  regs.ax = call(0x44, 0x00);  // IOCTL: get device information
  regs.bx = handle;
  int21(regs);
  information = regs.dx;
  return !regs.carry;
}

bool is_device(std::uint16_t handle) {
  std::uint16_t information = 0;
  return device_information(handle, information) && (information & kDevice) != 0;
}

bool file_attributes(const char* path, std::uint16_t& attributes) {
  Registers regs;
  regs.ax = call(0x43, 0x00);  // get attributes
  regs.dx = offset_of(path);
  int21(regs);
  attributes = regs.cx;
  return !regs.carry;
}

namespace {

// Deleting a file (41h), making (39h) and removing (3Ah) a directory take
// the same registers.
bool path_call(std::uint8_t function, const char* path) {
  return succeeds(call(function), 0, 0, offset_of(path));
}

}  // namespace

bool find_first(const char* pattern) {
  return succeeds(call(0x4e), 0, kDirectoryAttribute, offset_of(pattern));
}

bool find_next() {
  return succeeds(call(0x4f));
}

const char* found_name() {
  // At 1Eh of the DTA, which is at 80h of the PSP.
  return reinterpret_cast<const char*>(dos_psp + 0x80 + 0x1e);
}

bool delete_file(const char* path) {
  return path_call(0x41, path);
}

bool make_directory(const char* path) {
  return path_call(0x39, path);
}

bool remove_directory(const char* path) {
  return path_call(0x3a, path);
}

bool rename_file(const char* from, const char* to) {
  Registers regs;
  regs.ax = call(0x56);
  regs.dx = offset_of(from);
  regs.di = offset_of(to);  // ES:DI, ES being the program's segment
  int21(regs);
  return !regs.carry;
}

bool disk_space(std::uint8_t drive, DiskSpace& space) {
  Registers regs;
  regs.ax = call(0x36);
  regs.dx = static_cast<std::uint16_t>(drive + 1);  // 0 is the current drive
  int21(regs);
  // AX is sectors per cluster, FFFFh for no such drive; CX bytes per sector.
  if (regs.ax == 0xffff) {
    return false;
  }
  space.cluster_bytes = std::uint32_t{regs.ax} * regs.cx;
  space.free_clusters = regs.bx;
  return true;
}

void write_text(std::uint16_t handle, const char* text, std::uint32_t size) {
  while (size > 0) {
    // Never 0 bytes, which would cut a file rather than write to it.
    const auto chunk = static_cast<std::uint16_t>(std::min<std::uint32_t>(size, 0x8000U));
    std::uint16_t put = 0;
    if (!write_file(handle, text, chunk, put) || put == 0) {
      return;
    }
    text += put;
    size -= put;
  }
}

bool canonical_name(const char* path, char (&name)[kNameSize]) {
  Registers regs;
  regs.ax = call(0x60);
  regs.si = offset_of(path);
  regs.di = offset_of(name);
  int21(regs);
  return !regs.carry;
}

// The block's segment is the PSP's word at 2Ch, 0 for none. In the block,
// its strings, each ended by a NUL, then a NUL where the next would begin
// (within the 32 KB that a block holds at most), a word that counts the
// strings after them (0: none), and the path, ended by a NUL, which is
// copied to ES:DI, the program's segment. In assembly, for room: the DOS
// build's 32-bit code in real mode is large. Only the low halves of ESI and
// EDI change, and are kept.
static_assert(kNameSize == 128, "program_path copies at most 128 bytes");
[[gnu::naked]] bool program_path(char (&/*path*/)[kNameSize]) {
  asm(R"(
    pushw %si
    pushw %di
    pushw %ds
    movw 10(%esp), %di
    movw dos_psp+0x2c, %ax
    testw %ax, %ax
    jz 2f
    movw %ax, %ds
    xorw %si, %si
    xorw %ax, %ax
    # AH the byte before, AL this one: two NULs end the strings.
1:  testw %si, %si
    js 2f
    movb %al, %ah
    lodsb
    orb %al, %ah
    jnz 1b
    lodsw
    testw %ax, %ax
    jz 2f
    cmpb $0, (%si)
    je 2f
    movw $128, %cx
3:  lodsb
    stosb
    testb %al, %al
    loopnz 3b
    # True when a NUL ended it, within the 128 bytes.
    setz %al
    jmp 4f
2:  xorw %ax, %ax
4:  popw %ds
    popw %di
    popw %si
    retl
  )");
}

bool share_loaded() {
  Registers regs;
  regs.ax = 0x1000;
  int2f(regs);
  return (regs.ax & 0xffU) == 0xff;
}

bool remote_drive(std::uint8_t drive) {
  Registers regs;
  regs.ax = call(0x44, 0x09);  // IOCTL: is the drive remote
  regs.bx = static_cast<std::uint16_t>(drive + 1);
  int21(regs);
  return !regs.carry && (regs.dx & 0x1000U) != 0;
}

std::uint8_t drive_map(DriveMap function, std::uint8_t drive) {
  Registers regs;
  regs.ax = call(0x44, static_cast<std::uint8_t>(function));
  regs.bx = drive;
  int21(regs);
  return regs.carry ? 0 : static_cast<std::uint8_t>(regs.ax);
}

void release_time_slice() {
  Registers regs;
  regs.ax = 0x1680;
  int2f(regs);
}

void exit(std::uint8_t status) {
  Registers regs;
  regs.ax = call(0x4c, status);
  int21(regs);
  __builtin_unreachable();
}

}  // namespace freshlist::dos
