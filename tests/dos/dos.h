// The few DOS calls (INT 21h) that the test tools make, and the words of the
// command tail. Built for real mode with GCC's -m16: all of a tool lives in
// the one segment that DS, ES and SS name.
#pragma once

using u8 = unsigned char;
using u16 = unsigned short;

// The program segment prefix, at offset 0 of the segment (com.ld).
extern "C" char __psp[256];

namespace dos {

// Returns AX; `carry` tells whether DOS set the carry flag (a failure).
inline u16 call(u16 ax, u16 bx, u16 cx, u16 dx, bool& carry) {
  u16 out;
  asm volatile("int $0x21"
               : "=a"(out), "=@ccc"(carry), "+b"(bx), "+c"(cx), "+d"(dx)
               : "a"(ax)
               : "memory");
  return out;
}

// Creates or empties a file; returns its handle, or -1.
inline int create(const char* name) {
  bool carry;
  const u16 h = call(0x3c00, 0, 0, static_cast<u16>(reinterpret_cast<unsigned>(name)), carry);
  return carry ? -1 : h;
}

// Writes `size` bytes from segment `segment`, offset `offset`; returns the
// number written, or -1.
inline int write_far(int handle, u16 segment, u16 offset, u16 size) {
  u16 out;
  bool carry;
  asm volatile(
      "pushw %%ds\n\t"
      "mov %w[seg], %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      : "=a"(out), "=@ccc"(carry)
      : "a"(u16{0x4000}), "b"(static_cast<u16>(handle)), "c"(size), "d"(offset), [seg] "r"(segment)
      : "memory");
  return carry ? -1 : out;
}

inline u16 data_segment() {
  u16 s;
  asm("mov %%ds, %0" : "=r"(s));
  return s;
}

inline int write(int handle, const void* data, u16 size) {
  return write_far(handle, data_segment(), static_cast<u16>(reinterpret_cast<unsigned>(data)),
                   size);
}

inline bool close(int handle) {
  bool carry;
  call(0x3e00, static_cast<u16>(handle), 0, 0, carry);
  return !carry;
}

// Writes a text to standard error, for the tools' own complaints.
inline void complain(const char* text) {
  u16 n = 0;
  while (text[n] != 0) {
    ++n;
  }
  write(2, text, n);
}

// Writes `size` bytes at `segment`:`offset` to a new file `name`; false,
// after a complaint that begins with `tool`, when it cannot.
inline bool save(const char* tool, const char* name, u16 segment, u16 offset, u16 size) {
  const int file = create(name);
  if (file < 0) {
    complain(tool);
    complain(": cannot create the file\r\n");
    return false;
  }
  const bool written = write_far(file, segment, offset, size) == size;
  if (!close(file) || !written) {
    complain(tool);
    complain(": cannot write the file\r\n");
    return false;
  }
  return true;
}

// The command tail, cut into words at blanks and tabs, each ended by a NUL
// in place; returns the number of words, at most `max`.
inline int words(char** out, int max) {
  char* tail = __psp + 0x81;
  const int length = static_cast<u8>(__psp[0x80]);
  int count = 0;
  int i = 0;
  while (i < length && count < max) {
    while (i < length && (tail[i] == ' ' || tail[i] == '\t')) {
      ++i;
    }
    if (i == length || tail[i] == '\r') {
      break;
    }
    out[count++] = tail + i;
    while (i < length && tail[i] != ' ' && tail[i] != '\t' && tail[i] != '\r') {
      ++i;
    }
    if (i < length) {
      tail[i++] = 0;
    } else {
      tail[i] = 0;  // the CR after the tail
    }
  }
  return count;
}

}  // namespace dos
