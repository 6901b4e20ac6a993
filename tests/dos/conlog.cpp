// CONLOG FILE PROGRAM [ARGUMENTS]: runs PROGRAM (its full name, such as
// FRESHLST.COM) with ARGUMENTS, and writes to FILE every byte that PROGRAM
// hands DOS for the console: writes to a handle of the console device
// (function 40h; the handle's device word from function 4400h has the
// character-device and console-output bits) and single characters
// (functions 02h and 06h). The screen shows what these bytes look like; FILE
// keeps the bytes themselves, the bell and the line breaks included. Its
// exit status is PROGRAM's, so that a batch file's ERRORLEVEL tells it.
//
// While PROGRAM runs, INT 21h goes through the hook below, which copies what
// it sees into a buffer of this tool's segment, then goes on to DOS.
#include <cstddef>
#include <cstring>

#include "tests/dos/tool.h"

using tool::u16;

extern "C" {
void conlog_int21();
extern u16 conlog_old21[2];  // offset, segment
extern u16 conlog_length;
extern u16 conlog_stack[2];  // SP and SS across EXEC
}

asm(R"(
        .code16
        .section .bss
        .globl conlog_old21, conlog_length, conlog_stack, conlog_buffer
conlog_old21:   .skip 4
conlog_length:  .skip 2
conlog_stack:   .skip 4
conlog_one:     .skip 1
conlog_buffer:  .skip 4096
conlog_buffer_end:

        .text
        .globl conlog_int21
conlog_int21:
        cmp     $0x40, %ah
        je      .Lhandle
        cmp     $0x02, %ah
        je      .Lone
        cmp     $0x06, %ah
        jne     .Ldos
        cmp     $0xff, %dl      /* 06h with DL = FFh reads a key */
        je      .Ldos
.Lone:                          /* one character, DL, to standard output */
        push    %bx
        mov     $1, %bx
        call    conlog_is_console
        pop     %bx
        jne     .Ldos
        movb    %dl, %cs:conlog_one
        push    %ds
        push    %si
        push    %cx
        push    %cs
        pop     %ds
        mov     $conlog_one, %si
        mov     $1, %cx
        call    conlog_append
        pop     %cx
        pop     %si
        pop     %ds
        jmp     .Ldos
.Lhandle:                       /* CX bytes at DS:DX to handle BX */
        call    conlog_is_console
        jne     .Ldos
        push    %si
        mov     %dx, %si
        call    conlog_append
        pop     %si
.Ldos:
        ljmp    *%cs:conlog_old21

/* ZF set when handle BX is the console: its device word, from function
   4400h, has the character-device and console-output bits. Keeps every
   register. */
conlog_is_console:
        push    %ax
        push    %dx
        mov     $0x4400, %ax
        pushf
        lcall   *%cs:conlog_old21
        jc      1f
        and     $0x82, %dl
        cmp     $0x82, %dl
        jmp     2f
1:      or      $1, %ax         /* no such handle: ZF clear */
2:      pop     %dx
        pop     %ax
        ret

/* Appends CX bytes from DS:SI to the buffer, as many as fit; keeps every
   register and the flags. */
conlog_append:
        pushf
        push    %ax
        push    %cx
        push    %di
        push    %si
        push    %es
        cld
        push    %cs
        pop     %es
        mov     %cs:conlog_length, %di
        mov     $(conlog_buffer_end - conlog_buffer), %ax
        sub     %di, %ax
        cmp     %ax, %cx
        jbe     1f
        mov     %ax, %cx
1:      add     %cx, %cs:conlog_length
        add     $conlog_buffer, %di
        rep movsb
        pop     %es
        pop     %si
        pop     %di
        pop     %cx
        pop     %ax
        popf
        ret

        .code16gcc
)");

extern "C" char conlog_buffer[];

namespace {

// EXEC's parameter block: the environment (0: a copy of ours), the command
// tail and the two FCBs, as far pointers.
struct [[gnu::packed]] ExecBlock {
  u16 environment;
  u16 tail_offset, tail_segment;
  u16 fcb1_offset, fcb1_segment;
  u16 fcb2_offset, fcb2_segment;
};

using freshlist::dos::offset_of;

void set_int21(u16 offset, u16 segment) {
  asm volatile(
      "pushw %%ds\n\t"
      "mov %w[seg], %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      :
      : "a"(u16{0x2521}), "d"(offset), [seg] "r"(segment)
      : "memory");
}

// Runs `program` with the command tail `tail`; false when DOS would not.
bool exec(const char* program, const char* tail) {
  ExecBlock block{};
  const u16 segment = tool::data_segment();
  block.tail_offset = offset_of(tail);
  block.tail_segment = segment;
  // The FCBs of our own PSP; the programs run here do not use them.
  block.fcb1_offset = 0x5c;
  block.fcb1_segment = segment;
  block.fcb2_offset = 0x6c;
  block.fcb2_segment = segment;
  bool carry;
  u16 dx = offset_of(program);
  u16 bx = offset_of(&block);
  asm volatile(
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "pushl %%ebp\n\t"
      "movw %%sp, %%cs:conlog_stack\n\t"
      "movw %%ss, %%cs:conlog_stack+2\n\t"
      "int $0x21\n\t"
      "cli\n\t"
      "movw %%cs:conlog_stack+2, %%ss\n\t"
      "movw %%cs:conlog_stack, %%sp\n\t"
      "sti\n\t"
      "popl %%ebp\n\t"
      "popw %%es\n\t"
      "popw %%ds"
      : "=@ccc"(carry), "+d"(dx), "+b"(bx)
      : "a"(u16{0x4b00})
      : "cx", "si", "di", "memory", "cc");
  return !carry;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    tool::complain("usage: CONLOG FILE PROGRAM [ARGUMENTS]\r\n");
    return 2;
  }
  // PROGRAM's command tail: its arguments, each after a blank.
  char tail[130];
  std::size_t n = 0;
  for (int i = 3; i < argc; ++i) {
    const std::size_t size = std::strlen(argv[i]);
    if (n + 1 + size > 126) {
      tool::complain("CONLOG: the arguments are too long\r\n");
      return 2;
    }
    tail[1 + n++] = ' ';
    std::memcpy(tail + 1 + n, argv[i], size);
    n += size;
  }
  tail[0] = static_cast<char>(n);
  tail[1 + n] = '\r';

  // Keep 64 KiB, the whole of this tool's segment, and give the rest to
  // PROGRAM.
  bool carry;
  asm volatile("int $0x21" : "=@ccc"(carry) : "a"(u16{0x4a00}), "b"(u16{0x1000}) : "memory");
  if (carry) {
    tool::complain("CONLOG: cannot shrink its memory\r\n");
    return 1;
  }

  tool::get_vector(0x21, conlog_old21);
  const u16 old_offset = conlog_old21[0];
  const u16 old_segment = conlog_old21[1];
  set_int21(offset_of(reinterpret_cast<const void*>(&conlog_int21)), tool::data_segment());
  const bool ran = exec(argv[2], tail);
  set_int21(old_offset, old_segment);
  if (!ran) {
    tool::complain("CONLOG: cannot run the program\r\n");
    return 1;
  }
  // The status PROGRAM ended with, in AL.
  u16 status;
  asm volatile("int $0x21" : "=a"(status) : "0"(u16{0x4d00}));
  if (!tool::save("CONLOG", argv[1], tool::data_segment(), offset_of(conlog_buffer),
                  conlog_length)) {
    return 1;
  }
  return status & 0xff;
}
