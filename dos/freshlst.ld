/* FRESHLST.COM: one flat image loaded at offset 100h of its segment, behind
   the PSP. The .bss and the stack follow the image in the same segment; DOS
   gives a .COM all free memory, and the start-up code checks that this is at
   least the whole segment. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The deepest calls, the scan's, take some 1.1 KiB of stack (measured by
   painting it under DOSBox); DOS, the BIOS and resident programs take what
   their interrupt handlers need of the program's stack too. */
DOS_STACK_SIZE = 0x1000;

SECTIONS
{
  dos_psp = 0;

  . = 0x100;
  .text : {
    KEEP(*(.text.dos_start))
    *(.text .text.*)
  }
  .rodata : {
    *(.rodata .rodata.*)
  }
  .data : {
    . = ALIGN(4);
    dos_init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    dos_init_array_end = .;
    *(.data .data.*)
  }
  dos_image_end = .;

  .bss (NOLOAD) : {
    dos_bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    dos_bss_end = .;
  }
  .stack (NOLOAD) : {
    . = ALIGN(16);
    dos_stack_bottom = .;
    . += DOS_STACK_SIZE;
    dos_stack_top = .;
  }

  /* What a loader would fix up: a flat image has no loader, so there must be
     none of it. */
  .got (INFO) : { *(.got) *(.igot .igot.*) }
  ASSERT(SIZEOF(.got) == 0, "FRESHLST.COM: entries in a global offset table")
  .got.plt (INFO) : { *(.got.plt) }
  ASSERT(SIZEOF(.got.plt) == 0 || SIZEOF(.got.plt) == 0xc, "FRESHLST.COM: entries in a PLT's GOT")
  .plt (INFO) : { *(.plt .plt.* .iplt) }
  ASSERT(SIZEOF(.plt) == 0, "FRESHLST.COM: entries in a PLT")
  .rel.dyn (INFO) : { *(.rel.*) }
  ASSERT(SIZEOF(.rel.dyn) == 0, "FRESHLST.COM: relocations left for a loader")

  /* Real mode faults on any offset past FFFFh, and the compiled code
     addresses the stack through all of ESP: a push from a stack top at
     10000h would leave ESP's upper half at 1. */
  ASSERT(dos_stack_top <= 0xFFF0, "FRESHLST.COM: code, data, buffers and stack overflow the 64 KB segment")
  /* DOS loads no .COM file larger than this. */
  ASSERT(dos_image_end - 0x100 <= 0xFF00, "FRESHLST.COM: the image is too large for a .COM file")

  /DISCARD/ : {
    *(.eh_frame .eh_frame_hdr .note .note.* .comment .gnu.* .fini_array .fini_array.* .dtors)
  }
}
