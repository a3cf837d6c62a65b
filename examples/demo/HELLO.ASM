; HELLO.COM, the program the demo's DOS installer starts at the end (the
; HELLO script is the Linux installer's). nasm -f bin -o HELLO.COM HELLO.ASM
        org 100h
        mov dx, greeting
        mov ah, 09h             ; print the text up to the dollar sign
        int 21h
        mov ax, 4C00h           ; exit with status 0
        int 21h
greeting db "Hello from the Demo Application!", 13, 10, "$"
