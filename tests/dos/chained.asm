; CHAINED.COM: the program an installer chains to in the tests. Writes one
; line to standard output and ends with exit code 42.
        org 100h
        mov ah, 40h
        mov bx, 1
        mov cx, message_end - message
        mov dx, message
        int 21h
        mov ax, 4C2Ah
        int 21h
message db "chained program ran", 13, 10
message_end:
