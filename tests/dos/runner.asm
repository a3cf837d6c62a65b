; RUNNER.COM: runs C:\SETUP.EXE under test control inside DOSBox.
;
; Reads from the root of drive C:
;   KEYS.BIN     the scripted keys, 16-bit words (scan code << 8 | character)
;   BREAK.BIN    optional, a 16-bit count n: before the n-th write (AH=40h) to
;                a file handle (not 0 to 4) the program sees Ctrl-Break as DOS
;                delivers it, an int 23h with the registers of the call
;   TAIL.BIN     the command tail to start the program with (at most 126
;                bytes; none: an empty tail)
; Writes there (by full path: the installer changes the current directory):
;   CONSOLE.BIN  the program's standard output
;   ERRORS.BIN   the program's standard error
;   SCREENS.BIN  at every key wait (int 16h function 00h or 10h): the 4,000
;                bytes of the text page, then column, row, cursor start line
;                and end line as the BIOS reports them (4,004 bytes a wait)
;   CREATES.BIN  the same at every file creation (int 21h function 3Ch, 5Ah
;                or 5Bh), before DOS carries it out
;   STAMPS.BIN   at every int 21h AX=5701h: the name under which the handle
;                was opened or created (128 bytes, NUL padded), then the time
;                and date words asked for (132 bytes a call); at every AH=56h
;                that succeeds two records, the old name then the new one,
;                each with FFFFh for both words
;   STATUS.BIN   4 bytes: EXEC succeeded (1/0), exit code, termination type
;                (int 21h function 4Dh), scripted keys used up (1/0)
;
; A key wait after the last scripted key ends the running program (exit code
; FEh), so a run can never wait for a key that no one will press.

        cpu 386
        org 100h

MAX_KEYS        equ 256
TAIL_BYTES      equ 126
MAX_HANDLES     equ 20
NAME_BYTES      equ 128
SCREEN_BYTES    equ 4000
STACK_BYTES     equ 512

start:
        mov sp, stack_top
        mov ah, 4Ah                     ; keep only this program's memory
        mov bx, (program_end - start + 100h + 15) / 16
        int 21h

        mov ax, 3D00h
        mov dx, keys_name
        int 21h
        jc .no_keys
        mov bx, ax
        mov ah, 3Fh
        mov cx, MAX_KEYS * 2
        mov dx, keys
        int 21h
        jc .close_keys
        shr ax, 1
        mov [key_count], ax
.close_keys:
        mov ah, 3Eh
        int 21h
.no_keys:
        mov ax, 3D00h
        mov dx, break_name
        int 21h
        jc .no_break
        mov bx, ax
        mov ah, 3Fh
        mov cx, 2
        mov dx, break_after
        int 21h
        mov ah, 3Eh
        int 21h
.no_break:
        mov ax, 3D00h
        mov dx, tail_name
        int 21h
        jc .no_tail
        mov bx, ax
        mov ah, 3Fh
        mov cx, TAIL_BYTES
        mov dx, tail + 1
        int 21h
        jc .close_tail
        mov [tail], al
        mov si, ax
        mov byte [tail + 1 + si], 0Dh
.close_tail:
        mov ah, 3Eh
        int 21h
.no_tail:
        mov dx, screens_name
        call create_empty
        mov dx, creates_name
        call create_empty
        mov dx, stamps_name
        call create_empty

        mov dx, console_name            ; standard output into CONSOLE.BIN
        mov cx, 1
        call redirect
        mov dx, errors_name             ; standard error into ERRORS.BIN
        mov cx, 2
        call redirect

.hook:
        mov ax, 3516h
        int 21h
        mov [old16], bx
        mov [old16 + 2], es
        mov ax, 3521h
        int 21h
        mov [old21], bx
        mov [old21 + 2], es
        push ds
        pop es
        mov ax, 2516h
        mov dx, hook16
        int 21h
        mov ax, 2521h
        mov dx, hook21
        int 21h

        mov [exec_tail + 2], cs
        mov [exec_fcb1 + 2], cs
        mov [exec_fcb2 + 2], cs
        mov [saved_sp], sp
        mov ax, 4B00h
        mov dx, program_name
        mov bx, exec_block
        int 21h
        cli                             ; DOS may not give back SS:SP
        mov bx, cs
        mov ss, bx
        mov sp, [cs:saved_sp]
        sti
        mov ds, bx
        mov es, bx
        jc .unhook
        mov byte [status], 1
        mov ah, 4Dh
        int 21h
        mov [status + 1], ax

.unhook:
        push ds
        lds dx, [old21]
        mov ax, 2521h
        int 21h
        pop ds
        push ds
        lds dx, [old16]
        mov ax, 2516h
        int 21h
        pop ds

        mov dx, status_name
        call create_empty
        mov word [append_segment], cs
        mov word [append_offset], status
        mov word [append_count], 4
        mov dx, status_name
        call append_file
        mov ax, 4C00h
        int 21h

; Creates (or empties) the file named at DS:DX.
create_empty:
        mov ah, 3Ch
        xor cx, cx
        int 21h
        jc .done
        mov bx, ax
        mov ah, 3Eh
        int 21h
.done:
        ret

; Makes handle CX write to a new file named at DS:DX.
redirect:
        push cx
        mov ah, 3Ch
        xor cx, cx
        int 21h
        pop cx
        jc .done
        mov bx, ax
        mov ah, 46h
        int 21h
        mov ah, 3Eh
        int 21h
.done:
        ret

; Calls the DOS behind the hook.
dos:
        pushf
        call far [cs:old21]
        ret

; Appends append_count bytes at append_segment:append_offset to the file
; named at CS:DX. Runs inside the hooks, with DS = CS.
append_file:
        mov ax, 3D01h
        call dos
        jc .done
        mov bx, ax
        mov ax, 4202h
        xor cx, cx
        xor dx, dx
        call dos
        mov ah, 40h
        mov cx, [append_count]
        mov dx, [append_offset]
        push ds
        mov ds, [append_segment]
        call dos
        pop ds
        mov ah, 3Eh
        call dos
.done:
        ret

; int 16h: key waits take the scripted keys; other functions go through.
hook16:
        cmp ah, 00h
        je .wait
        cmp ah, 10h
        je .wait
        jmp far [cs:old16]
.wait:
        push bx
        push cx
        push dx
        push si
        push di
        push bp
        push ds
        push es
        push cs
        pop ds
        mov word [dump_name], screens_name
        call dump_screen
        mov bx, [next_key]
        cmp bx, [key_count]
        jae .used_up
        inc word [next_key]
        shl bx, 1
        mov ax, [keys + bx]
        pop es
        pop ds
        pop bp
        pop di
        pop si
        pop dx
        pop cx
        pop bx
        iret
.used_up:
        mov byte [status + 3], 1
        mov ax, 4CFEh                   ; end the program that waits
        call dos

; Appends the page and the cursor state to the file named at dump_name.
dump_screen:
        mov ah, 03h
        mov bh, 0
        int 10h
        mov [cursor], dx
        mov [cursor + 2], ch
        mov [cursor + 3], cl
        mov word [append_segment], 0B800h
        push es
        mov ax, 40h
        mov es, ax
        cmp byte [es:49h], 7            ; monochrome mode
        pop es
        jne .colour
        mov word [append_segment], 0B000h
.colour:
        mov word [append_offset], 0
        mov word [append_count], SCREEN_BYTES
        mov dx, [dump_name]
        call append_file
        mov [append_segment], cs
        mov word [append_offset], cursor
        mov word [append_count], 4
        mov dx, [dump_name]
        call append_file
        ret

; int 21h: remembers the names of opened and created files by handle and
; records every AX=5701h before DOS carries it out.
hook21:
        cmp ah, 40h
        jne .not_write
        cmp bx, 4
        jbe .not_write
        cmp word [cs:break_after], 0
        je .not_write
        dec word [cs:break_after]
        jnz .not_write
        int 23h                         ; returns only when the program goes on
.not_write:
        cmp ax, 5701h
        je .stamp
        cmp ah, 56h
        je .rename
        cmp ah, 3Dh
        je .open
        cmp ah, 3Ch
        je .create
        cmp ah, 5Ah                     ; unique name: DOS completes DS:DX
        je .create
        cmp ah, 5Bh
        je .create
        jmp far [cs:old21]
.rename:
        mov [cs:old_name_segment], ds
        mov [cs:old_name_offset], dx
        mov [cs:new_name_segment], es
        mov [cs:new_name_offset], di
        pushf
        call far [cs:old21]
        jc .renamed                     ; a refused rename leaves no record
        push ax
        push cx
        push si
        push di
        push ds
        push es
        mov ds, [cs:old_name_segment]
        mov si, [cs:old_name_offset]
        call rename_record
        mov ds, [cs:new_name_segment]
        mov si, [cs:new_name_offset]
        call rename_record
        pop es
        pop ds
        pop di
        pop si
        pop cx
        pop ax
        clc
.renamed:
        retf 2                          ; hand back DOS's carry flag
.create:
        pusha
        push ds
        push es
        push cs
        pop ds
        mov word [dump_name], creates_name
        call dump_screen
        pop es
        pop ds
        popa
.open:
        mov [cs:open_name], dx
        pushf
        call far [cs:old21]
        jc .opened
        cmp ax, MAX_HANDLES
        jae .opened
        push ax
        push cx
        push dx
        push si
        push di
        push es
        mov di, NAME_BYTES
        mul di                          ; AX = handle * NAME_BYTES
        add ax, names
        mov di, ax
        push cs
        pop es
        mov si, [cs:open_name]          ; the name, in the caller's DS
        call copy_name
        pop es
        pop di
        pop si
        pop dx
        pop cx
        pop ax
        clc
.opened:
        retf 2                          ; hand back DOS's carry flag
.stamp:
        push ax
        push bx
        push cx
        push dx
        push si
        push di
        push ds
        push es
        push cs
        pop es
        push cs
        pop ds
        mov [stamp_record + NAME_BYTES], cx
        mov [stamp_record + NAME_BYTES + 2], dx
        mov di, stamp_record
        mov cx, NAME_BYTES / 2
        xor ax, ax
        rep stosw
        cmp bx, MAX_HANDLES
        jae .write
        mov ax, NAME_BYTES
        mul bx
        add ax, names
        mov si, ax
        mov di, stamp_record
        mov cx, NAME_BYTES / 2
        rep movsw
.write:
        mov [append_segment], cs
        mov word [append_offset], stamp_record
        mov word [append_count], NAME_BYTES + 4
        mov dx, stamps_name
        call append_file
        pop es
        pop ds
        pop di
        pop si
        pop dx
        pop cx
        pop bx
        pop ax
        jmp far [cs:old21]

; Copies the name at DS:SI into the NAME_BYTES at ES:DI, cut to
; NAME_BYTES - 1 characters and padded with zeros. Changes AL, CX, SI, DI.
copy_name:
        mov cx, NAME_BYTES - 1
.copy:
        lodsb
        stosb
        test al, al
        loopnz .copy
        mov al, 0
        rep stosb
        stosb
        ret

; Appends a record of the name at DS:SI with FFFFh for time and date.
rename_record:
        push bx
        push dx
        push cs
        pop es
        mov di, stamp_record
        call copy_name
        push cs
        pop ds
        mov word [stamp_record + NAME_BYTES], 0FFFFh
        mov word [stamp_record + NAME_BYTES + 2], 0FFFFh
        mov [append_segment], cs
        mov word [append_offset], stamp_record
        mov word [append_count], NAME_BYTES + 4
        mov dx, stamps_name
        call append_file
        pop dx
        pop bx
        ret

keys_name       db "C:\KEYS.BIN", 0
break_name      db "C:\BREAK.BIN", 0
tail_name       db "C:\TAIL.BIN", 0
screens_name    db "C:\SCREENS.BIN", 0
creates_name    db "C:\CREATES.BIN", 0
stamps_name     db "C:\STAMPS.BIN", 0
console_name    db "C:\CONSOLE.BIN", 0
errors_name     db "C:\ERRORS.BIN", 0
status_name     db "C:\STATUS.BIN", 0
program_name    db "C:\SETUP.EXE", 0
tail            db 0, 0Dh               ; length, text, CR
                times TAIL_BYTES db 0
blank_fcb       times 37 db 0

exec_block      dw 0                    ; a copy of this environment
exec_tail       dw tail, 0
exec_fcb1       dw blank_fcb, 0
exec_fcb2       dw blank_fcb, 0

key_count       dw 0
break_after     dw 0
next_key        dw 0
status          db 0, 0, 0, 0
old16           dd 0
old21           dd 0
saved_sp        dw 0
open_name       dw 0
old_name_segment dw 0
old_name_offset dw 0
new_name_segment dw 0
new_name_offset dw 0
append_segment  dw 0
append_offset   dw 0
append_count    dw 0
dump_name       dw 0
cursor          db 0, 0, 0, 0

        align 2
keys            times MAX_KEYS dw 0
stamp_record    times NAME_BYTES + 4 db 0
names           times MAX_HANDLES * NAME_BYTES db 0
                times STACK_BYTES db 0
stack_top:
program_end:
