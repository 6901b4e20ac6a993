/* A flat .COM image: DOS loads it at offset 0x100 of one segment, which
   code, data and stack share. */
OUTPUT_FORMAT(binary)
ENTRY(_start)
SECTIONS
{
  /* The program segment prefix before it: the command tail at 0x80. */
  __psp = 0;
  . = 0x100;
  .text : { *(.text.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  __bss_start = .;
  .bss : { *(.bss .bss.* COMMON) }
  __bss_end = .;
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}
