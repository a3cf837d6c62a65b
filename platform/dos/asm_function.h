// The lines that open and close a global function of its own section in a
// top-level asm statement of the DOS build's hand-written loops, for the asm
// operand named: "[name]".
#ifndef PLATFORM_DOS_ASM_FUNCTION_H
#define PLATFORM_DOS_ASM_FUNCTION_H

#define BEGIN_FUNCTION(operand) \
    ".pushsection .text.dos%c" operand ",\"ax\",@progbits\n" \
    ".globl %c" operand "\n" \
    ".type %c" operand ", @function\n" \
    "%c" operand ":\n"
#define END_FUNCTION(operand) \
    ".size %c" operand ", . - %c" operand "\n" \
    ".popsection\n"

#endif
