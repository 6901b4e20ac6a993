// The start of the .COM program: DOS loads it at offset 100h of a segment
// whose first 100h bytes are the program segment prefix (PSP), and jumps
// there with CS = DS = ES = SS.
#include <cstdint>

#include "dos/command_tail.h"
#include "dos/dos.h"

int main(int argc, char** argv);

extern "C" {

// Set by the linker script: the PSP at the segment's start, and the
// constructors of static objects.
extern const unsigned char dos_psp[0x100];
extern void (*const dos_init_array_start[])();
extern void (*const dos_init_array_end[])();

void dos_critical_error();
[[noreturn]] void dos_start();

}  // extern "C"

// _start runs before anything else. When DOS gave the program less than the
// 64 KB segment its buffers and stack need, it says so on the screen (the
// console device, as the run's own reports), with the bell and the pause of
// every failure, and ends with status 0. Until then it touches nothing
// outside the block DOS gave it, whose end may lie just past the image: its
// stack is the PSP's FCBs and command tail (5Ch to FFh), and it makes its
// DOS calls itself, without the .bss of dos_int21. Else it sets the stack,
// whose upper half of ESP must be 0 since the compiled code addresses
// through all of ESP, then clears the .bss, which DOS leaves as the last
// program left that memory.
//
// What it shows then (dos_no_memory, its length dos_no_memory_shown) and how
// long dos_pause waits (dos_pause_ticks) are the program's own report and
// pause after a failure: each program of the runtime defines them
// (run/dos/report_text.h), so that the runtime includes nothing of the run.
//
// dos_int21 issues INT 21h for the DOS calls (dos.cpp), with the critical
// error handler's note and count cleared first.
//
// dos_critical_error is the critical-error (INT 24h) handler: a drive that is
// not ready or a write-protected disk fails the call in progress, instead of
// asking the user "Abort, Retry, Fail?". DOS puts the old handler back when
// the program ends. Bits 3 to 5 of AH tell the answers DOS allows, and DOS
// makes any other into Abort, which ends the program at once:
//  - Fail where allowed: the call fails with DOS's error code;
//  - else Ignore: DOS goes on as if the call had worked, so the handler
//    notes the error (DI's low byte, the code of the critical error, as its
//    extended error 19 on) in dos_critical_failure, and int21 fails the call;
//  - else Retry, a few times a call, as a drive may become ready;
//  - else Abort, but after showing what failed (dos_abort_text, a text for
//    function 09h, which DOS allows here) and the program's pause after a
//    failure (dos_pause).
asm(R"(
  .section .bss
  .globl dos_critical_failure, dos_abort_text
  .balign 4
dos_critical_failure: .skip 2
dos_critical_retries: .skip 2
dos_abort_text: .skip 2

  .text
  .globl dos_int21
dos_int21:
  movl $0, %cs:dos_critical_failure
  int $0x21
  jc 1f
  cmpw $0, %cs:dos_critical_failure
  je 1f
  movw %cs:dos_critical_failure, %ax
  stc
1:
  retl

  .globl dos_critical_error
dos_critical_error:
  testb $0x08, %ah
  jz 1f
  movb $3, %al
  iretw
1:
  testb $0x20, %ah
  jz 2f
  pushw %di
  andw $0xff, %di
  addw $19, %di
  movw %di, %cs:dos_critical_failure
  popw %di
  movb $0, %al
  iretw
2:
  testb $0x10, %ah
  jz 3f
  cmpb $3, %cs:dos_critical_retries
  jae 3f
  incb %cs:dos_critical_retries
  movb $1, %al
  iretw
3:
  pushw %ds
  pushw %es
  pushw %dx
  pushw %cx
  pushw %cs
  popw %ds
  movw dos_abort_text, %dx
  testw %dx, %dx
  jz 5f
  movb $9, %ah
  int $0x21
  sti
  callw dos_pause
5:
  popw %cx
  popw %dx
  popw %es
  popw %ds
  movb $2, %al
  iretw

# The pause after a failure: dos_pause_ticks, the program's own pause in
# ticks. ES and CX are the caller's to keep.
dos_pause:
  sti
  pushw $0x40
  popw %es
  movw %es:0x6c, %dx
4:
  movw %es:0x6c, %cx
  subw %dx, %cx
  cmpw dos_pause_ticks, %cx
  jb 4b
  retw
)");
asm(R"(
  .section .text.dos_start, "ax", @progbits
  .globl _start
_start:
  cld
  movw 2, %ax
  movw %cs, %dx
  subw %dx, %ax
  cmpw $0x1000, %ax
  jae 1f
  movw $0x100, %sp
  movw $dos_console, %dx
  movw $0x3d01, %ax
  int $0x21
  xchgw %ax, %bx
  jnc 2f
  movw $2, %bx
2:
  movw $dos_no_memory, %dx
  movw dos_no_memory_shown, %cx
  movb $0x40, %ah
  int $0x21
  callw dos_pause
  movw $0x4c00, %ax
  int $0x21
1:
  movl $dos_stack_top, %esp
  movw $dos_bss_start, %di
  movw $dos_bss_end, %cx
  subw %di, %cx
  xorw %ax, %ax
  rep stosb
  calll dos_start
dos_console: .asciz "CON"
)");

namespace {

// The words of the command tail, then, in `arguments`, the pointers to them.
char words[freshlist::dos::kTailSize + 1];
char* arguments[freshlist::dos::kMaxArguments + 1];
char program_name[] = "FRESHLST.COM";

}  // namespace

extern "C" void dos_start() {
  namespace dos = freshlist::dos;
  dos::Registers regs;
  regs.ax = 0x2524;  // set the INT 24h vector to DS:DX
  regs.dx = dos::offset_of(reinterpret_cast<const void*>(&dos_critical_error));
  dos::int21(regs);

  for (auto* const* init = dos_init_array_start; init != dos_init_array_end; ++init) {
    (*init)();
  }

  const int argc =
      dos::split_command_tail(dos_psp + dos::kTailOffset, program_name, words, arguments);
  dos::exit(static_cast<std::uint8_t>(main(argc, arguments)));
}

// Called only through a pure virtual function, which is never called.
// The name is the C++ ABI's.
extern "C" void __cxa_pure_virtual() {  // NOLINT(bugprone-reserved-identifier)
  freshlist::dos::exit(0);
}
