// PHANTOM A|B|?: plays the drive map of a PC with one floppy drive, which
// DOS knows as A: and B:, for DOSBox, which knows no such drive (tools/
// test-dos mounts one folder as both A: and B: for it). The first call
// stays resident with INT 21h hooked:
//  - IOCTL 440Eh and 440Fh for A: and B: answer as DOS does for such a
//    drive: the letter that it is in use by, 1 for A:; 440Fh sets it;
//  - a call that names a path under the other letter (A:... or B:...,
//    either case: functions 39h to 3Ch, 3Dh, 41h, 43h, 4Eh, 56h, 5Ah, 5Bh by
//    DS:DX, 6Ch and TRUENAME, 60h, by DS:SI), or asks for the other drive's
//    free space (36h) or current directory (47h), is where DOS would stop
//    and ask for the diskette, as FreeDOS does: it counts one prompt, and
//    the drive is in use by that letter from then on; then the call goes on
//    to DOS. A call on a handle reaches the drive by the letter it was
//    opened under, which that open counted already. IOCTL 4409h touches no
//    drive. A path without a letter is C:'s, where the tests run.
// PHANTOM A or B sets the letter in use (and installs the hook, first);
// PHANTOM ? writes to standard output the prompts counted since the last
// PHANTOM, as "PROMPTS" and the letters asked for, and starts the count
// again.
#include "tests/dos/tool.h"

using tool::u16;

extern "C" {
void phantom_int21();
extern u16 phantom_old21[2];  // offset, segment
extern std::uint8_t phantom_in_use;
}

// The hook's own calls: E1h with AL = 1 sets the letter in use to BL, with
// AL = 2 hands the letters asked for in DS:DX (at most 16, ending with a
// NUL) and starts again; each answers BX = "PH" to say that it is there.
asm(R"(
        .code16
        .section .bss
        .globl phantom_old21, phantom_in_use
phantom_old21:  .skip 4
phantom_in_use: .skip 1
phantom_count:  .skip 1
phantom_asked:  .skip 16

        .text
        .globl phantom_int21
phantom_int21:
        cmpb    $0xe1, %ah
        je      20f
        cmpw    $0x440e, %ax
        je      30f
        cmpw    $0x440f, %ax
        je      30f
        cmpb    $0x36, %ah
        je      40f
        cmpb    $0x47, %ah
        je      40f
        pushw   %si
        cmpb    $0x6c, %ah
        je      2f
        cmpb    $0x60, %ah
        je      2f
        movw    %dx, %si
        cmpb    $0x39, %ah
        jb      9f
        cmpb    $0x3d, %ah
        jbe     2f
        cmpb    $0x41, %ah
        je      2f
        cmpb    $0x43, %ah
        je      2f
        cmpb    $0x4e, %ah
        je      2f
        cmpb    $0x56, %ah
        je      2f
        cmpb    $0x5a, %ah
        je      2f
        cmpb    $0x5b, %ah
        jne     9f
2:                              /* a path at DS:SI: its letter, if A: or B: */
        cmpb    $':', 1(%si)
        jne     9f
        pushw   %ax
        movb    (%si), %al
        andb    $0xdf, %al
        subb    $'A'-1, %al
        call    50f
        popw    %ax
9:
        popw    %si
        ljmp    *%cs:phantom_old21

20:                             /* the hook's own calls */
        cmpb    $1, %al
        jne     21f
        movb    %bl, %cs:phantom_in_use
        movb    $0, %cs:phantom_count
        movw    $0x4850, %bx
        iretw
21:
        movw    $0x4850, %bx
        cld
        pushw   %si
        pushw   %di
        pushw   %cx
        pushw   %es
        pushw   %ds
        popw    %es
        movw    %dx, %di
        pushw   %cs
        popw    %ds
        movw    $phantom_asked, %si
        movzbw  %cs:phantom_count, %cx
        rep movsb
        movb    $0, %es:(%di)
        movb    $0, %cs:phantom_count
        pushw   %es
        popw    %ds
        popw    %es
        popw    %cx
        popw    %di
        popw    %si
        iretw

30:                             /* IOCTL 440Eh, 440Fh: A: and B: only */
        cmpb    $1, %bl
        jb      31f
        cmpb    $2, %bl
        ja      31f
        cmpb    $0x0f, %al
        jne     32f
        movb    %bl, %cs:phantom_in_use
32:                             /* carry clear in the flags given back */
        movb    %cs:phantom_in_use, %al
        movb    $0, %ah
        pushw   %bp
        movw    %sp, %bp
        andb    $0xfe, 6(%bp)
        popw    %bp
        iretw
31:
        ljmp    *%cs:phantom_old21

40:                             /* free space, folder: DL = 1 for A: */
        pushw   %ax
        movb    %dl, %al
        call    50f
        popw    %ax
        ljmp    *%cs:phantom_old21

50:                             /* a call under letter AL (1 for A:) */
        cmpb    $1, %al
        jb      51f
        cmpb    $2, %al
        ja      51f
        cmpb    %cs:phantom_in_use, %al
        je      51f
        movb    %al, %cs:phantom_in_use
        pushw   %bx
        movzbw  %cs:phantom_count, %bx
        cmpw    $16, %bx
        jae     52f
        addb    $'A'-1, %al
        movb    %al, %cs:phantom_asked(%bx)
        incb    %cs:phantom_count
52:
        popw    %bx
51:
        retw

        .code16gcc
)");

namespace {

// One of the hook's own calls; false when it is not there.
bool call_hook(std::uint8_t function, std::uint8_t letter, char* asked) {
  u16 answer = letter;
  asm volatile("int $0x21"
               : "+b"(answer)
               : "a"(static_cast<u16>(0xe100U | function)), "d"(freshlist::dos::offset_of(asked))
               : "memory", "cc");
  return answer == 0x4850;
}

}  // namespace

int main(int argc, char** argv) {
  namespace dos = freshlist::dos;
  const char what = argc == 2 ? argv[1][0] : '\0';
  if (what == '?') {
    char asked[17] = {};
    if (!call_hook(2, 0, asked)) {
      tool::complain("PHANTOM: not installed\r\n");
      return 2;
    }
    dos::write_text(1, "PROMPTS ", 8);
    dos::write_text(1, asked, __builtin_strlen(asked));
    dos::write_text(1, "\r\n", 2);
    return 0;
  }
  if (what != 'A' && what != 'B') {
    tool::complain("usage: PHANTOM A|B|?\r\n");
    return 2;
  }
  const auto letter = static_cast<std::uint8_t>(what - 'A' + 1);
  if (call_hook(1, letter, nullptr)) {
    return 0;
  }
  tool::get_vector(0x21, phantom_old21);
  phantom_in_use = letter;
  tool::hook_and_stay(0x21, phantom_int21);
}
