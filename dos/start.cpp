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

// _start runs before anything else. It ends at once, through the 0 that DOS
// left on the stack (a return to PSP:0000, which holds INT 20h), when DOS gave
// the program less than the 64 KB segment its buffers and stack need. It sets
// the stack, whose upper half of ESP must be 0 since the compiled code
// addresses through all of ESP, then clears the .bss, which DOS leaves as the
// last program left that memory.
//
// dos_critical_error is the critical-error (INT 24h) handler: a drive that is
// not ready or a write-protected disk fails the call in progress, instead of
// asking the user "Abort, Retry, Fail?". DOS puts the old handler back when
// the program ends.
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
  retw
1:
  movl $dos_stack_top, %esp
  movw $dos_bss_start, %di
  movw $dos_bss_end, %cx
  subw %di, %cx
  xorw %ax, %ax
  rep stosb
  calll dos_start

  .text
  .globl dos_critical_error
dos_critical_error:
  movb $3, %al
  iretw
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
