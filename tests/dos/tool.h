// What the DOS test tools share beyond the runtime of dos/: complaints, an
// interrupt's handler read and a resident one set, and a file written from another segment than the
// program's own, which DOS reads at DS:DX.
#pragma once

#include <cstdint>
#include <cstring>

#include "dos/dos.h"
// The reports and the pause that the runtime takes from each program.
#include "run/dos/report_text.h"

// The end of the .bss, set by the linker script.
extern "C" char dos_bss_end[];

namespace tool {

using u16 = std::uint16_t;

// Writes a text to standard error, for the tools' own complaints.
inline void complain(const char* text) {
  constexpr u16 kStandardError = 2;
  freshlist::dos::write_text(kStandardError, text, std::strlen(text));
}

// Writes `size` bytes at `segment`:`offset` to `handle`; true when DOS wrote
// them all.
inline bool write_far(u16 handle, u16 segment, u16 offset, u16 size) {
  u16 written;
  bool carry;
  asm volatile(
      "pushw %%ds\n\t"
      "movw %w[seg], %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      : "=a"(written), "=@ccc"(carry)
      : "a"(u16{0x4000}), "b"(handle), "c"(size), "d"(offset), [seg] "r"(segment)
      : "memory");
  return !carry && written == size;
}

// The handler of interrupt `number`, by DOS's function 35h: its offset in
// `vector[0]`, its segment in `vector[1]`, as a far jump through them takes.
inline void get_vector(std::uint8_t number, u16* vector) {
  u16 offset, segment;
  asm volatile(
      "pushw %%es\n\t"
      "int $0x21\n\t"
      "movw %%es, %w1\n\t"
      "popw %%es"
      : "=b"(offset), "=r"(segment)
      : "a"(static_cast<u16>(0x3500U | number)));
  vector[0] = offset;
  vector[1] = segment;
}

// Hooks interrupt `number` with `handler`, in this program's segment, and
// stays resident: the PSP, the image and the .bss, which holds the old
// vector and whatever else the handler keeps; the stack is given back.
[[noreturn]] inline void hook_and_stay(std::uint8_t number, void (*handler)()) {
  asm volatile("int $0x21"
               :
               : "a"(static_cast<u16>(0x2500U | number)),
                 "d"(freshlist::dos::offset_of(reinterpret_cast<const void*>(handler)))
               : "memory");
  const u16 paragraphs = static_cast<u16>((freshlist::dos::offset_of(dos_bss_end) + 15U) / 16U);
  asm volatile("int $0x21" : : "a"(u16{0x3100}), "d"(paragraphs) : "memory");
  __builtin_unreachable();
}

inline u16 data_segment() {
  u16 segment;
  asm("movw %%ds, %w0" : "=r"(segment));
  return segment;
}

// Writes `size` bytes at `segment`:`offset` to a new file `name`; false,
// after a complaint that begins with `tool`, when it cannot.
inline bool save(const char* tool, const char* name, u16 segment, u16 offset, u16 size) {
  u16 file;
  if (!freshlist::dos::create_file(name, file)) {
    complain(tool);
    complain(": cannot create the file\r\n");
    return false;
  }
  const bool written = write_far(file, segment, offset, size);
  if (!freshlist::dos::close_file(file) || !written) {
    complain(tool);
    complain(": cannot write the file\r\n");
    return false;
  }
  return true;
}

}  // namespace tool
