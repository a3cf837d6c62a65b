// The codes of a block: Huffman code lengths limited to 16 bits, the zero-run
// items that send the literal/length lengths, and the block's size in bits.
#ifndef ENCODER_CODE_LENGTHS_H
#define ENCODER_CODE_LENGTHS_H

#include <stddef.h>
#include <stdint.h>

#include "encoder/lh5_format.h"

namespace lh5 {

struct Frequencies {
    uint32_t litlen[LITLEN_SYMBOLS];
    uint32_t distance[DISTANCE_SYMBOLS];
};

void count_tokens(const Token *tokens, size_t count, Frequencies *frequencies);
void add_frequencies(Frequencies *into, const Frequencies &from);

// Huffman code lengths, none above limit (at most MAX_CODE_BITS), into
// lengths[0..count) for count up to LITLEN_SYMBOLS: 0 for an unused symbol, 1
// for a single used one.
void build_code_lengths(const uint32_t *frequencies, size_t count, int limit, uint8_t *lengths);

// The code-length items for run zeros in a row (none for 0) among the
// literal/length lengths, to emit(symbol, extra): items 0 (one zero), 1 (3
// to 18, extra: run - 3) and 2 (20 to 531, extra: run - 20).
template <typename Emit>
void for_each_zero_run_item(int run, Emit emit)
{
    while (run > 0) {
        if (run <= 2) {
            emit(0, 0);
            --run;
        } else if (run <= 18) {
            emit(1, run - 3);
            run = 0;
        } else if (run == 19) {
            emit(0, 0);
            emit(1, 15);
            run = 0;
        } else {
            int take = run < MAX_ZERO_RUN ? run : MAX_ZERO_RUN;
            emit(2, take - 20);
            run -= take;
        }
    }
}

// The literal/length lengths[0..count) as code-length items to emit(symbol,
// extra): a length l as item l + 2, runs of zeros as above.
template <typename Emit>
void for_each_length_item(const uint8_t *lengths, int count, Emit emit)
{
    int run = 0;
    for (int i = 0; i < count; ++i) {
        if (lengths[i] == 0) {
            ++run;
            continue;
        }
        for_each_zero_run_item(run, emit);
        run = 0;
        emit(lengths[i] + 2, 0);
    }
    for_each_zero_run_item(run, emit);
}

// The three codes of a block; a code with one symbol is sent in the
// one-symbol form, whose symbol takes no bits.
struct BlockCode {
    uint8_t litlen_lengths[LITLEN_SYMBOLS];
    uint8_t distance_lengths[DISTANCE_SYMBOLS];
    uint8_t code_length_lengths[CODE_LENGTH_SYMBOLS];
    int litlen_single;       // -1: full code
    int distance_single;
    int code_length_single;
    int litlen_count;        // symbols sent in the literal/length list
    uint32_t item_counts[CODE_LENGTH_SYMBOLS];   // of the items sending them
};

void make_code(const Frequencies &frequencies, BlockCode *code);

// Bits of a block with these symbol counts under code, header included.
uint64_t block_bits(const Frequencies &frequencies, const BlockCode &code);

// Bits of a block with these symbol counts under its own code.
uint64_t cost_of(const Frequencies &frequencies);

// Header fields shared by the cost and the writer.
int sent_count(const uint8_t *lengths, int count);   // lengths up to the last nonzero one
int code_length_zero_run(const uint8_t *lengths, int sent);
int longest_length(const uint8_t *lengths, int count);

inline int length_field_bits(int length)
{
    return length < 7 ? 3 : length - 3;
}

inline int item_extra_bits(int symbol)
{
    return symbol == 1 ? 4 : symbol == 2 ? 9 : 0;
}

} // namespace lh5

#endif
