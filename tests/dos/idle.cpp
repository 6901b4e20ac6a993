// IDLE: stays resident and answers INT 2Fh function 1680h, the release of
// the time slice that a program calls while it waits, as a multitasker does
// (Windows' DOS boxes, OS/2, DESQview): it halts the processor until the
// next interrupt, the timer's tick at the latest, and returns AL = 0.
// DOSBox leaves the call unanswered, as plain DOS does, so that a program
// that waits on the timer's ticks keeps a host processor busy for the whole
// of its wait; halted, DOSBox sleeps. The program's waits are timed on the
// ticks either way. tools/dosbox.py loads it before the tests' batch files.
#include "tests/dos/tool.h"

using tool::u16;

extern "C" {
void idle_int2f();
extern u16 idle_old2f[2];  // offset, segment
}

asm(R"(
        .code16
        .section .bss
        .globl idle_old2f
idle_old2f:     .skip 4

        .text
        .globl idle_int2f
idle_int2f:
        cmp     $0x1680, %ax
        je      1f
        ljmp    *%cs:idle_old2f
1:      sti                     /* no interrupt comes before the halt */
        hlt
        xorb    %al, %al
        iret

        .code16gcc
)");

int main() {
  tool::get_vector(0x2f, idle_old2f);
  tool::hook_and_stay(0x2f, idle_int2f);
}
