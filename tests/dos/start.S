/* Start-up of the test tools' .COM images: DOS leaves the uninitialised data
   as the last program left it, so it is cleared here; then main() runs and
   its value is the exit code. */
        .code16
        .section .text.start, "ax"
        .globl _start
_start:
        cld
        movzwl  %sp, %esp
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb
        calll   main
        mov     $0x4c, %ah
        int     $0x21
