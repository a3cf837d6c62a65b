// The whole-file check's loop for the DOS build, by hand: fold_crc32 of
// installer/records.cpp, which is its definition and every other build's
// code; this does exactly what that does. The pass over a floppy's worth
// of installer runs through it, four bytes a round; in DOSBox an
// instruction costs one cycle whatever it does, so it is counted in
// instructions: twelve a round. The code is 32-bit (-m16 assembles it as
// .code16gcc), every pointer a 32-bit near offset into the data segment.
#include "installer/records.h"
#include "platform/dos/asm_function.h"

// Never called: its asm statements emit the function.
__attribute__((used)) static void emit_check_loop()
{
    // fold_crc32 (const uint32_t *table, uint32_t crc, const uint8_t *data,
    // uint16_t count): slice k of the table at byte k * 1024. loop counts
    // in CX in 16-bit code: a count is below 65,536 anyway.
    __asm__(BEGIN_FUNCTION("[fold_crc32]") : : [fold_crc32] "i"(fold_crc32));
    __asm__(R"(
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 16(%esp), %ebx
    movl 20(%esp), %edx
    movl 24(%esp), %esi
    movzwl 28(%esp), %ecx
    pushl %ecx
    shrl $2, %ecx
    jz 2f
1:  lodsl (%esi), %eax
    xorl %edx, %eax
    movzbl %al, %edi
    movl 3072(%ebx,%edi,4), %edx            # 3 bytes behind
    movzbl %ah, %edi
    xorl 2048(%ebx,%edi,4), %edx            # 2
    shrl $16, %eax
    movzbl %al, %edi
    xorl 1024(%ebx,%edi,4), %edx            # 1
    movzbl %ah, %edi
    xorl (%ebx,%edi,4), %edx                # none
    loop 1b
2:  popl %ecx
    andl $3, %ecx
    jz 2f
1:  lodsb (%esi), %al
    xorb %dl, %al
    movzbl %al, %edi
    shrl $8, %edx
    xorl (%ebx,%edi,4), %edx
    loop 1b
2:  movl %edx, %eax
    popl %edi
    popl %esi
    popl %ebx
    retl
)");
    __asm__(END_FUNCTION("[fold_crc32]") : : [fold_crc32] "i"(fold_crc32));
}

static_assert(CRC32_SLICES == 4 && CRC32_TABLE_ENTRIES == 256, "the loop folds 4 bytes a round, 1,024 bytes a slice");
