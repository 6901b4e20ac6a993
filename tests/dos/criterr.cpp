// CRITERR CASE: plays DOS's part in a critical error, with INT 21h hooked:
// function E0h raises INT 24h, with the answers AL allows (DOS's bits 3 to
// 5 of AH) and the error "drive not ready" in DI, then does what DOS does
// with the handler's answer: Retry raises it again, Fail fails the call
// with error 83, Ignore lets it succeed, and Abort, or an answer that was
// not allowed, ends this program with status 99 (DOS turns an answer it does
// not allow into Abort; under DOS 3.1 on, Retry or Ignore into Fail where
// allowed, which the cases here do not need). The call goes through the
// runtime's own INT 21h call, as the program's do.
//
// CASE is a letter: F allows Fail, Retry and Ignore; I only Retry and
// Ignore; R only Retry; A nothing but Abort. Writes to standard output how
// the call ended: FAILED and its error code, or DONE; and for R and A the
// number of times INT 24h was raised, before the end. Status 0 unless the
// program was ended.
#include <cstdint>

#include "dos/dos.h"
#include "tests/dos/tool.h"

using tool::u16;

extern "C" {
void criterr_int21();
extern u16 criterr_old21[2];  // offset, segment
extern u16 criterr_raised;
}

asm(R"(
        .code16
        .section .bss
        .globl criterr_old21, criterr_raised
criterr_old21:  .skip 4
criterr_raised: .skip 2

        .text
        .globl criterr_int21
criterr_int21:
        cmp     $0xe0, %ah
        je      1f
        ljmp    *%cs:criterr_old21
1:
        movb    %al, %ah
        pushw   %ax
        movw    $2, %di
2:
        popw    %ax
        pushw   %ax
        incw    %cs:criterr_raised
        int     $0x24
        cmpb    $1, %al
        jne     3f
        popw    %ax
        pushw   %ax
        testb   $0x10, %ah
        jnz     2b
        jmp     9f
3:
        cmpb    $3, %al
        jne     4f
        popw    %ax
        testb   $0x08, %ah
        jz      9f
        movw    $83, %ax
        stc
        lret    $2
4:
        cmpb    $0, %al
        jne     9f
        popw    %ax
        testb   $0x20, %ah
        jz      9f
        movw    $0x1234, %ax
        clc
        lret    $2
9:                              /* DOS's vector back, then the end */
        movw    %cs:criterr_old21, %dx
        movw    %cs:criterr_old21+2, %ax
        movw    %ax, %ds
        movw    $0x2521, %ax
        pushf
        lcall   *%cs:criterr_old21
        movw    $0x4c63, %ax
        pushf
        lcall   *%cs:criterr_old21
        .code16gcc
)");

namespace {

void show(const char* text) {
  freshlist::dos::write_text(1, text, __builtin_strlen(text));
}

void show_number(unsigned n) {
  char digits[8];
  int at = sizeof digits;
  digits[--at] = '\0';
  do {
    digits[--at] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0 && at > 0);
  show(digits + at);
}

constexpr char kAbortText[] = "\r\nENDED BY ABORT\r\n$";

}  // namespace

int main(int argc, char** argv) {
  namespace dos = freshlist::dos;
  std::uint8_t allowed = 0;
  switch (argc == 2 ? argv[1][0] : 0) {
    case 'F':
      allowed = 0x38;
      break;
    case 'I':
      allowed = 0x30;
      break;
    case 'R':
      allowed = 0x10;
      break;
    case 'A':
      allowed = 0x00;
      break;
    default:
      tool::complain("usage: CRITERR F|I|R|A\r\n");
      return 2;
  }
  dos::Registers regs;
  regs.ax = 0x3521;  // the old INT 21h vector, in ES:BX
  u16 segment = 0;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %w1\n\tpopw %%es"
               : "+a"(regs.ax), "=r"(segment), "=b"(regs.bx)
               :
               : "memory");
  criterr_old21[0] = regs.bx;
  criterr_old21[1] = segment;
  regs.ax = 0x2521;
  regs.dx = dos::offset_of(reinterpret_cast<const void*>(&criterr_int21));
  dos::int21(regs);

  dos::set_abort_text(kAbortText);
  regs = {};
  regs.ax = static_cast<u16>(0xe000 | allowed);
  dos::int21(regs);
  if (regs.carry) {
    show("FAILED ");
    show_number(regs.ax);
  } else {
    show("DONE");
  }
  show(" RAISED ");
  show_number(criterr_raised);
  show("\r\n");

  regs = {};
  regs.ax = 0x2521;  // the old vector back
  regs.dx = criterr_old21[0];
  asm volatile("pushw %%ds\n\tmovw %w1, %%ds\n\tint $0x21\n\tpopw %%ds"
               : "+a"(regs.ax)
               : "r"(criterr_old21[1]), "d"(regs.dx)
               : "memory");
  return 0;
}
