; TICKS: prints "@T" and the BIOS's count of timer ticks (0040h:006Ch, some
; 18.2 a second, 1800B0h a day), in hex: what a pause between two TICKS took.
; Built by tools/test-freedos with ../shared/freedos/tools/common.inc.
org 100h
        push ds
        xor ax,ax
        mov ds,ax
        cli
        mov bx,[46Ch]
        mov cx,[46Eh]
        sti
        pop ds
        mov dx,m_t
        call prs
        mov ax,cx
        call hex4
        mov ax,bx
        call hex4
        mov dx,crlf
        call prs
        mov ax,4C00h
        int 21h
m_t:    db '@T$'
crlf:   db 13,10,'$'
%include "common.inc"
