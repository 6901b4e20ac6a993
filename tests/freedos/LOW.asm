; LOW XXXX PROG [ARGS]: runs PROG (its full name, .COM and all) with ARGS as its command
; tail in a block of about XXXX (hex) paragraphs, the largest that DOS has free then,
; and looks after it whether PROG wrote to the memory above that block, as far as
; its 64 KB segment would reach. Prints "@LOW XXXX", and after PROG "@LOW kept" or
; "@LOW TOUCHED"; ends with PROG's errorlevel (FFh when DOS did not run it).
; (EAT of ../shared/freedos/tools keeps the memory resident: FreeCOM then cannot
; swap itself back in. Here the shell comes back only once PROG has ended.)
; nasm -f bin -o LOW.COM LOW.asm; tests/freedos/memory.sh and tools/test-dos run it.
org 100h
        mov sp,stack_top
        mov ah,4Ah                 ; keep only this program's own paragraphs
        mov bx,(stack_top-$$+100h+15)/16
        int 21h
        mov si,81h
        call gethex
        mov [want],ax
        call getword               ; DI -> the program's name
        mov [prog],di
        mov si,[wordend]           ; the rest of the tail is PROG's
        dec si
        mov di,tail+1
        xor cx,cx
.cp:    lodsb
        cmp al,13
        je .cpd
        stosb
        inc cx
        jmp .cp
.cpd:   mov al,13
        stosb
        mov byte [tail+1],' '      ; getword ended the name with a NUL there
        mov [tail],cl
        ; A block of XXXX for PROG, everything above it taken, then it is freed.
        mov ah,48h
        mov bx,[want]
        int 21h
        jc .run
        mov [low],ax
        mov ah,48h
        mov bx,0FFFFh
        int 21h
        mov ah,48h
        int 21h
        jc .run
        mov [high],ax
        mov es,[low]
        mov ah,49h
        int 21h
        ; The memory above, as far as PROG's segment would reach, gets a pattern.
        call span
        mov es,[high]
        xor di,di
        mov al,0A5h
        rep stosb
.run:   push cs
        pop es
        mov dx,m
        call prs
        mov ax,[want]
        call hex4
        mov dx,crlf
        call prs
        mov [pb_tail+2],cs
        mov [pb_f1+2],cs
        mov [pb_f2+2],cs
        mov dx,[prog]
        mov bx,pb
        mov ax,4B00h
        int 21h
        mov byte [rc],0FFh
        jc .look
        mov ah,4Dh
        int 21h
        mov [rc],al
.look:  mov ax,[high]
        test ax,ax
        jz .end
        dec ax                     ; the MCB of the block above
        mov es,ax
        mov dx,m_touched
        mov al,[es:0]
        cmp al,'M'
        je .mcb
        cmp al,'Z'
        jne .said
.mcb:   call span
        mov es,[high]
        xor di,di
        mov al,0A5h
        repe scasb
        jne .said
        mov dx,m_kept
.said:  call prs
        mov es,[high]
        mov ah,49h
        int 21h
.end:   mov al,[rc]
        mov ah,4Ch
        int 21h
span:   ; CX = the bytes above PROG's block up to 64 KB from its start, at most FFF0h
        mov cx,1000h
        sub cx,[want]
        jbe .none
        cmp cx,0FFFh
        jb .s
        mov cx,0FFFh
.s:     shl cx,4
        ret
.none:  xor cx,cx
        ret
skipbl: lodsb                   ; SI past the blanks
        cmp al,' '
        je skipbl
        dec si
        ret
gethex: call skipbl             ; AX = the hex word at SI
        xor bx,bx
.l:     lodsb
        sub al,'0'
        cmp al,9
        jbe .d
        and al,0DFh             ; 'A'-'0' and so on, in either case
        sub al,7
        cmp al,10
        jb .e
        cmp al,15
        ja .e
.d:     shl bx,4
        or bl,al
        jmp .l
.e:     dec si
        mov ax,bx
        ret
getword: call skipbl            ; DI = the word at SI, ended by a NUL in place
        mov di,si
.l:     lodsb
        cmp al,' '
        ja .l
        mov byte [si-1],0
        mov [wordend],si
        ret
hex4:   mov cx,4                ; prints AX in hex
.l:     rol ax,4
        push ax
        and al,0Fh
        add al,'0'
        cmp al,'9'
        jbe .p
        add al,7
.p:     mov dl,al
        mov ah,2
        int 21h
        pop ax
        loop .l
        ret
prs:    mov ah,9                ; prints the '$' text at DX
        int 21h
        ret
wordend: dw 0
want:   dw 0
prog:   dw 0
low:    dw 0
high:   dw 0
rc:     db 0
pb:     dw 0
pb_tail: dw tail,0
pb_f1:  dw fcb,0
pb_f2:  dw fcb,0
fcb:    times 16 db 0
m:      db '@LOW $'
m_kept: db '@LOW kept',13,10,'$'
m_touched: db '@LOW TOUCHED',13,10,'$'
crlf:   db 13,10,'$'
tail:   times 130 db 0
        times 256 db 0
stack_top:
