// The decoder's innermost loops for the DOS build, by hand: decode_block,
// which turns literal/length and distance codes into window bytes and is
// where the installer spends its time, fold_crc16 and fill_slots, which
// fills the code tables. Those of
// decoder/ (decoder.cpp, crc16.cpp, code_tables.cpp) are their definition
// and every other build's code; these do exactly what they do.
//
// decode_block holds the bit buffer, the output pointer and the tables in
// registers across the loop, and hands everything its fast path does not do
// to the C++: block headers (read_block_header), code words longer than the
// direct tables (walk_tree), distance code lengths above 16 from malformed
// streams (shift_bits), and the bytes at the edges of the input chunk and of
// the entry's budget (refill_bytewise). Before each such call the bit state
// goes back into bit_reader and input_buffer, and it is taken up again
// afterwards.
//
// In DOSBox an instruction costs one cycle whatever it does, and a string
// instruction one a repetition, so the loops are counted in instructions.
// The code is 32-bit (the compiler's -m16 assembles it as .code16gcc, with
// the prefixes); every pointer is a 32-bit near offset into the data segment
// (DS = ES = SS).
//
// decode_block's registers:
//   esi  bit_reader.bits: the next bits of the stream from bit 31 down
//   ch   16 - bit_count: above 0 when fewer than 16 bits are left
//   cl   a code length or shift count
//   edi  the window position to write next; ebp the block's end
//   ebx  litlen_table (aux_table while a distance is decoded)
//   edx  litlen_lengths (aux_lengths while a distance is decoded)
//   eax  the table value, then the symbol
#include "decoder/decoder.h"
#include "platform/dos/asm_function.h"

namespace {

// The loop's own state, kept while it runs.
struct LoopState {
    uint8_t *window;        // the window's first byte
    uint8_t *window_end;    // the byte behind its last
    uint8_t *in_next;       // the next byte of input_buffer.data to take
    uint8_t *in_first;      // in_next when the bit state was last taken up
    uint8_t *in_last_word;  // the last address a 2-byte word may be taken from,
                            // within the chunk and the budget
    uint32_t match_length;  // of the match being decoded
    uint32_t match_left;    // bytes of it still to copy
};
LoopState loop_state;

} // namespace

// Never called: its asm statements emit the three functions. The addresses
// of the state they use and the format's sizes come in from the compiler as
// assembler names (.L...), so the code depends on no struct layout.
__attribute__((used)) static void emit_decoder_loops()
{
    __asm__(".set .Lbits, %c[bits]\n"
            ".set .Lbit_count, %c[bit_count]\n"
            ".set .Lbyte_budget, %c[byte_budget]\n"
            ".set .Ldata, %c[data]\n"
            ".set .Lfill, %c[fill]\n"
            ".set .Lpos, %c[pos]\n"
            ".set .Llitlen_table, %c[litlen_table]\n"
            ".set .Llitlen_lengths, %c[litlen_lengths]\n"
            ".set .Laux_table, %c[aux_table]\n"
            ".set .Laux_lengths, %c[aux_lengths]\n"
            ".set .Lblock_remaining, %c[block_remaining]\n"
            ".set .Lpending_copy, %c[pending_copy]\n"
            ".set .Lcopy_pos, %c[copy_pos]\n"
            ".set .Lwindow, %c[window]\n"
            ".set .Lwindow_end, %c[window_end]\n"
            ".set .Lin_next, %c[in_next]\n"
            ".set .Lin_first, %c[in_first]\n"
            ".set .Lin_last_word, %c[in_last_word]\n"
            ".set .Lmatch_length, %c[match_length]\n"
            ".set .Lmatch_left, %c[match_left]\n"
            ".set .Lcrc16_table, %c[crc16_table]\n"
            :
            : [bits] "i"(&bit_reader.bits), [bit_count] "i"(&bit_reader.bit_count),
              [byte_budget] "i"(&bit_reader.byte_budget), [data] "i"(&input_buffer.data),
              [fill] "i"(&input_buffer.fill), [pos] "i"(&input_buffer.pos),
              [litlen_table] "i"(&huffman_tables.litlen_table),
              [litlen_lengths] "i"(&huffman_tables.litlen_lengths), [aux_table] "i"(&huffman_tables.aux_table),
              [aux_lengths] "i"(&huffman_tables.aux_lengths),
              [block_remaining] "i"(&huffman_tables.block_remaining),
              [pending_copy] "i"(&entry_extractor.pending_copy), [copy_pos] "i"(&entry_extractor.copy_pos),
              [window] "i"(&loop_state.window), [window_end] "i"(&loop_state.window_end),
              [in_next] "i"(&loop_state.in_next), [in_first] "i"(&loop_state.in_first),
              [in_last_word] "i"(&loop_state.in_last_word), [match_length] "i"(&loop_state.match_length),
              [match_left] "i"(&loop_state.match_left), [crc16_table] "i"(&crc16.crc16_table));
    __asm__(".set .Lread_block_header, %c[read_block_header]\n"
            ".set .Lwalk_tree, %c[walk_tree]\n"
            ".set .Lshift_bits, %c[shift_bits]\n"
            ".set .Lrefill_bytewise, %c[refill_bytewise]\n"
            ".set .Lwindow_bytes, %c[window_bytes]\n"
            ".set .Llitlen_symbols, %c[litlen_symbols]\n"
            ".set .Ldistance_symbols, %c[distance_symbols]\n"
            ".set .Llitlen_table_bits, %c[litlen_table_bits]\n"
            ".set .Laux_table_bits, %c[aux_table_bits]\n"
            ".set .Lmax_code_length, %c[max_code_length]\n"
            ".set .Llitlen_shift, %c[litlen_shift]\n"
            ".set .Laux_shift, %c[aux_shift]\n"
            ".set .Lmatch_base, %c[match_base]\n"
            BEGIN_FUNCTION("[decode_block]")
            :
            : [decode_block] "i"(decode_block), [read_block_header] "i"(read_block_header),
              [walk_tree] "i"(walk_tree), [shift_bits] "i"(shift_bits), [refill_bytewise] "i"(refill_bytewise),
              [window_bytes] "i"(WINDOW_BYTES), [litlen_symbols] "i"(LITLEN_SYMBOLS),
              [distance_symbols] "i"(DISTANCE_SYMBOLS), [litlen_table_bits] "i"(LITLEN_TABLE_BITS),
              [aux_table_bits] "i"(AUX_TABLE_BITS), [max_code_length] "i"(MAX_CODE_LENGTH),
              [litlen_shift] "i"(32 - LITLEN_TABLE_BITS), [aux_shift] "i"(32 - AUX_TABLE_BITS),
              [match_base] "i"(256 - MIN_MATCH));
    // decode_block (uint16_t count, uint8_t *window)
    __asm__(R"(
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 24(%esp), %edi
    movl %edi, .Lwindow
    leal .Lwindow_bytes(%edi), %eax
    movl %eax, .Lwindow_end
    movzwl 20(%esp), %ebp
    addl %edi, %ebp
    # A match that the last block cut off goes on first. pending_copy
    # is set again only if this block cuts it off too.
    movzwl .Lpending_copy, %eax
    testl %eax, %eax
    jz 1f
    movw $0, .Lpending_copy
    movzwl .Lcopy_pos, %esi
    addl %edi, %esi
    calll .Lcopy_match
    cmpl %ebp, %edi
    je .Lreturn
1:  calll .Ltake_up_bits
    movl .Llitlen_table, %ebx
    movl .Llitlen_lengths, %edx

    # One literal/length symbol a round; a new block's header when the
    # block's count is used up (then the count goes down by one).
.Lnext_symbol:
    subw $1, .Lblock_remaining
    jb .Lnew_block
.Lin_block:
    movl %esi, %eax
    shrl $.Llitlen_shift, %eax
    movzwl (%ebx,%eax,2), %eax
    cmpl $255, %eax
    ja .Lnot_literal
.Lliteral:                              # lengths are 0 to 16 here
    movb (%edx,%eax), %cl
    shll %cl, %esi
    stosb %al, %es:(%edi)
    addb %cl, %ch
    jg .Lrefill_after_literal
    cmpl %ebp, %edi
    jne .Lnext_symbol
    jmp .Lleave
.Lrefill_after_literal:
    calll .Lrefill
    cmpl %ebp, %edi
    jne .Lnext_symbol
    jmp .Lleave

.Lnew_block:
    calll .Lput_back_bits
    calll .Lread_block_header
    calll .Ltake_up_bits
    movl .Llitlen_lengths, %edx
    decw .Lblock_remaining
    jmp .Lin_block

.Lnot_literal:
    cmpl $.Llitlen_symbols, %eax
    jae .Llitlen_tree
.Lmatch:                                # symbol 256 + n: a match of n + 3 bytes
    movb (%edx,%eax), %cl
    subl $.Lmatch_base, %eax
    movl %eax, .Lmatch_length
    shll %cl, %esi
    addb %cl, %ch
    jle 1f
    calll .Lrefill
1:  pushl %ebx
    pushl %edx
    movl .Laux_table, %ebx
    movl .Laux_lengths, %edx
    movl %esi, %eax
    shrl $.Laux_shift, %eax
    movzwl (%ebx,%eax,2), %eax
    cmpl $.Ldistance_symbols, %eax
    jae .Ldistance_tree
.Ldistance_class:
    movb (%edx,%eax), %cl
    cmpb $.Lmax_code_length, %cl
    ja .Ldistance_too_long
    shll %cl, %esi
    addb %cl, %ch
    jle .Ldistance_taken
    pushl %eax
    calll .Lrefill
    popl %eax
.Ldistance_taken:
    popl %edx
    popl %ebx
    # Class s: distance 0 for s = 0, else 2^(s - 1) plus the next s - 1
    # bits. A 1 rotated in above the stream's bits makes the shift down
    # give both at once, s = 1 (no extra bits) included.
    decl %eax
    js .Ldistance_zero
    movb %al, %cl
    movl %esi, %eax
    stc
    rcrl $1, %eax
    xorb $31, %cl                       # 31 - (s - 1)
    shrl %cl, %eax
    xorb $31, %cl
    shll %cl, %esi
    addb %cl, %ch
    jle .Ldistance_source
    pushl %eax
    calll .Lrefill
    popl %eax
.Ldistance_source:                      # copy from distance + 1 bytes back
    notl %eax
    addl %edi, %eax
    cmpl .Lwindow, %eax
    jae 1f
    addl $.Lwindow_bytes, %eax
1:  pushl %esi
    pushl %ecx
    movl %eax, %esi
    movl .Lmatch_length, %eax
    calll .Lcopy_match
    popl %ecx
    popl %esi
    cmpl %ebp, %edi
    jne .Lnext_symbol
    jmp .Lleave
.Ldistance_zero:
    xorl %eax, %eax
    jmp .Ldistance_source

    # Code words longer than the direct tables: the C++ walks the tree.
.Llitlen_tree:
    pushl %ecx
    pushl %edx
    pushl $.Llitlen_symbols
    pushl $.Llitlen_table_bits
    movl %esi, %ecx
    shrl $16, %ecx
    pushl %ecx
    pushl %eax
    calll .Lwalk_tree
    addl $16, %esp
    popl %edx
    popl %ecx
    movzwl %ax, %eax
    cmpl $255, %eax
    ja .Lmatch
    jmp .Lliteral
.Ldistance_tree:
    pushl %ecx
    pushl $.Ldistance_symbols
    pushl $.Laux_table_bits
    movl %esi, %ecx
    shrl $16, %ecx
    pushl %ecx
    pushl %eax
    calll .Lwalk_tree
    addl $16, %esp
    popl %ecx
    movl .Laux_lengths, %edx
    movzwl %ax, %eax
    jmp .Ldistance_class
    # A malformed distance code longer than 16 bits: the C++ drops them.
.Ldistance_too_long:
    pushl %eax
    calll .Lput_back_bits
    movzbl %cl, %eax
    pushl %eax
    calll .Lshift_bits
    addl $4, %esp
    calll .Ltake_up_bits
    popl %eax
    jmp .Ldistance_taken

.Lleave:
    calll .Lput_back_bits
.Lreturn:
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

    # Brings 16 more bits in below the bit_count there are (fewer than
    # 16), from the 2-byte word at in_next, big-endian. At the chunk's
    # or the budget's edge the C++ takes the bytes one by one. Changes eax
    # and cl.
.Lrefill:
    movl .Lin_next, %eax
    cmpl .Lin_last_word, %eax
    ja .Lrefill_at_edge
    movzwl (%eax), %eax
    xchgb %al, %ah
    movb %ch, %cl
    shll %cl, %eax
    orl %eax, %esi
    subb $16, %ch
    addl $2, .Lin_next
    retl
.Lrefill_at_edge:
    pushl %edx
    calll .Lput_back_bits
    calll .Lrefill_bytewise
    calll .Ltake_up_bits
    popl %edx
    retl

    # Takes the bit state from bit_reader and input_buffer into esi, ch
    # and the loop state. Changes eax and edx.
.Ltake_up_bits:
    movl .Lbits, %esi
    movb $16, %ch
    subb .Lbit_count, %ch
    movzwl .Lpos, %eax
    movzwl .Lfill, %edx
    subl %eax, %edx                     # the chunk's bytes left
    cmpl .Lbyte_budget, %edx
    jbe 1f
    movl .Lbyte_budget, %edx            # fewer left in the budget
1:  addl .Ldata, %eax
    movl %eax, .Lin_next
    movl %eax, .Lin_first
    leal -2(%eax,%edx), %eax
    movl %eax, .Lin_last_word
    retl
    # Puts the bit state back. Changes eax.
.Lput_back_bits:
    movl %esi, .Lbits
    movb $16, %al
    subb %ch, %al
    movb %al, .Lbit_count
    movl .Lin_next, %eax
    subl .Ldata, %eax
    movw %ax, .Lpos
    movl .Lin_next, %eax
    subl .Lin_first, %eax
    subl %eax, .Lbyte_budget
    retl

    # Copies a match of eax bytes (1 to 256) from esi to edi, both in
    # the window, byte by byte forward (rep movsb), so that a match
    # longer than its distance repeats what it has just written; in
    # stretches that end where the source wraps round the window's end,
    # the block is full or the match is done. A match the block cuts
    # off is left in pending_copy and copy_pos. Changes eax, ecx, esi.
.Lcopy_match:
    movl %eax, .Lmatch_left
2:  movl %ebp, %ecx
    subl %edi, %ecx                     # room in the block
    cmpl .Lmatch_left, %ecx
    jbe 1f
    movl .Lmatch_left, %ecx
1:  movl .Lwindow_end, %eax
    subl %esi, %eax                     # bytes before the source wraps
    cmpl %eax, %ecx
    jbe 1f
    movl %eax, %ecx
1:  subl %ecx, .Lmatch_left
    rep movsb (%esi), %es:(%edi)
    cmpl .Lwindow_end, %esi
    jne 1f
    movl .Lwindow, %esi
1:  cmpl %ebp, %edi
    je 3f
    cmpl $0, .Lmatch_left
    jne 2b
    retl
3:  movl .Lmatch_left, %eax
    movw %ax, .Lpending_copy
    movl %esi, %eax
    subl .Lwindow, %eax
    movw %ax, .Lcopy_pos
    retl
)");
    __asm__(END_FUNCTION("[decode_block]") : : [decode_block] "i"(decode_block));

    // fold_crc16 (uint16_t crc, const uint8_t *data, uint16_t count): four
    // bytes a round, each looking up the table of its count of bytes behind
    // it (see prepare_extractor; the table for k bytes starts at byte k *
    // 512), then the rest one by one. loop counts in CX in 16-bit code:
    // a block's count is below 65,536 anyway.
    __asm__(BEGIN_FUNCTION("[fold_crc16]") : : [fold_crc16] "i"(fold_crc16));
    __asm__(R"(
    pushl %ebx
    pushl %esi
    pushl %edi
    movzwl 16(%esp), %edx                   # the CRC, in dx; the upper half stays 0
    movl 20(%esp), %esi
    movzwl 24(%esp), %ecx
    movl .Lcrc16_table, %ebx
    pushl %ecx
    shrl $2, %ecx
    jz 2f
1:  lodsl (%esi), %eax
    xorl %edx, %eax                         # the CRC over the first two bytes
    movzbl %al, %edi
    movw 1536(%ebx,%edi,2), %dx             # 3 bytes behind
    movzbl %ah, %edi
    xorw 1024(%ebx,%edi,2), %dx             # 2
    shrl $16, %eax
    movzbl %al, %edi
    xorw 512(%ebx,%edi,2), %dx              # 1
    movzbl %ah, %edi
    xorw (%ebx,%edi,2), %dx                 # none
    loop 1b
2:  popl %ecx
    andl $3, %ecx
    jz 2f
1:  lodsb (%esi), %al
    xorb %dl, %al
    movzbl %al, %edi
    shrl $8, %edx
    xorw (%ebx,%edi,2), %dx
    loop 1b
2:  movl %edx, %eax
    popl %edi
    popl %esi
    popl %ebx
    retl
)");
    __asm__(END_FUNCTION("[fold_crc16]") : : [fold_crc16] "i"(fold_crc16));

    // fill_slots (uint16_t *slots, uint16_t count, uint16_t value): two
    // slots a repetition (rep stosl, the value in both halves), then the
    // last one of an odd count.
    __asm__(BEGIN_FUNCTION("[fill_slots]") : : [fill_slots] "i"(fill_slots));
    __asm__(R"(
    pushl %edi
    movl 8(%esp), %edi
    movzwl 12(%esp), %ecx
    movzwl 16(%esp), %eax
    movl %eax, %edx
    shll $16, %edx
    orl %edx, %eax
    shrl $1, %ecx                       # the count's low bit into the carry
    rep stosl %eax, %es:(%edi)
    jnc 1f
    stosw %ax, %es:(%edi)
1:  popl %edi
    retl
)");
    __asm__(END_FUNCTION("[fill_slots]") : : [fill_slots] "i"(fill_slots));
}

static_assert(sizeof(BitBuffer) == 4 && sizeof(void *) == 4, "the loops are written for 32-bit registers");
static_assert(CRC16_SLICES == 4, "fold_crc16 folds 4 bytes a round");
