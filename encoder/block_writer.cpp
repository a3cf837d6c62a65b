/*
 * Turns a token sequence into the bit stream of Huffman-coded blocks, most significant bit first.
 * write_blocks cuts the tokens into parts, counts each part's frequencies, derives a code from
 * them and emits header and symbols through put_bits. The shared state is the BitWriter: whole
 * bytes go to its vector, and fewer than 8 bits stay pending between calls. Blocks follow each
 * other without alignment, so flush_bits has to come after the last write or the final bits stay
 * behind.
 */
#include "encoder/block_writer.h"

#include <algorithm>

#include "encoder/code_lengths.h"

namespace lh5 {

// Bits of value above the lowest bits are masked off. With 101 pending, a 6-bit 011111 makes
// 101011111: byte 0xAF goes out and a single 1 stays pending. A width of 0 writes nothing.
void put_bits(BitWriter &writer, uint32_t value, int bits)
{
    writer.pending = writer.pending << bits | (value & ((1ull << bits) - 1));
    writer.pending_bits += bits;
    while (writer.pending_bits >= 8) {
        writer.pending_bits -= 8;
        writer.bytes->push_back((uint8_t)(writer.pending >> writer.pending_bits));
    }
    writer.pending &= (1ull << writer.pending_bits) - 1;
}

// Copied when the pending bits are byte-aligned, otherwise each byte split
// over two.
void put_bytes(BitWriter &writer, const uint8_t *bytes, size_t count)
{
    std::vector<uint8_t> &out = *writer.bytes;
    int shift = writer.pending_bits;
    if (shift == 0) {
        out.insert(out.end(), bytes, bytes + count);
        return;
    }
    // The pending count stays the same throughout, as each byte adds 8 bits and releases 8. With
    // 101 pending, byte 0xF0 gives 0xBE and leaves 000.
    uint32_t carry = (uint32_t)writer.pending;
    size_t at = out.size();
    out.resize(at + count);
    for (const uint8_t *end = bytes + count; bytes < end; ++bytes) {
        uint8_t byte = *bytes;
        out[at++] = (uint8_t)(carry << (8 - shift) | byte >> shift);
        carry = byte & ((1u << shift) - 1);
    }
    writer.pending = carry;
}

// Pads with zero bits up to the next byte; on a boundary it adds nothing.
void flush_bits(BitWriter &writer)
{
    if (writer.pending_bits)
        put_bits(writer, 0, 8 - writer.pending_bits);
}

namespace {

// Lengths 0 to 6 take 3 bits; longer ones are continued in unary. Length 7 is 1110, length 9 is
// 111110.
void put_length_field(BitWriter &writer, int length)
{
    if (length < 7) {
        put_bits(writer, length, 3);
        return;
    }
    put_bits(writer, 7, 3);
    // length - 7 one bits, then the zero that ends the field.
    put_bits(writer, ((1u << (length - 7)) - 1) << 1, length - 6);
}

// Canonical code words: consecutive within a length, in symbol order.
void canonical_codes(const uint8_t *lengths, int count, uint16_t *codes)
{
    // Zero lengths are not counted, so per_length[0] stays 0 and the first code word starts at 0.
    // Lengths 1, 2, 3, 3 give 0, 10, 110, 111.
    uint16_t per_length[MAX_CODE_BITS + 1] = {};
    for (int s = 0; s < count; ++s)
        if (lengths[s])
            ++per_length[lengths[s]];
    uint16_t next[MAX_CODE_BITS + 1] = {};
    uint32_t code = 0;
    for (int length = 1; length <= MAX_CODE_BITS; ++length) {
        code = (code + per_length[length - 1]) << 1;
        next[length] = (uint16_t)code;
    }
    for (int s = 0; s < count; ++s)
        codes[s] = lengths[s] ? next[lengths[s]]++ : 0;
}

// One block of count (1 to MAX_BLOCK_SYMBOLS) tokens under code.
void write_block(BitWriter &writer, const Token *tokens, size_t count, const BlockCode &code, Lh5Stats *stats)
{
    put_bits(writer, (uint32_t)count, 16);   // at most MAX_BLOCK_SYMBOLS
    // A zero count followed by a symbol stands for a code with one symbol; the code-length code is
    // then sent as empty too.
    if (code.litlen_single >= 0) {
        put_bits(writer, 0, 5);
        put_bits(writer, 0, 5);
        put_bits(writer, 0, 9);
        put_bits(writer, code.litlen_single, 9);
    } else {
        if (code.code_length_single >= 0) {
            put_bits(writer, 0, 5);
            put_bits(writer, code.code_length_single, 5);
        } else {
            int sent = sent_count(code.code_length_lengths, CODE_LENGTH_SYMBOLS);
            int skip = code_length_zero_run(code.code_length_lengths, sent);
            put_bits(writer, sent, 5);
            for (int s = 0; s < sent; ++s) {
                // Lengths 3 to 2 + skip are left out, because the 2-bit field after the third
                // length already tells the reader they are zero.
                if (s >= 3 && s < 3 + skip)
                    continue;
                put_length_field(writer, code.code_length_lengths[s]);
                if (s == 2)
                    put_bits(writer, skip, 2);
            }
        }
        uint16_t item_codes[CODE_LENGTH_SYMBOLS];
        canonical_codes(code.code_length_lengths, CODE_LENGTH_SYMBOLS, item_codes);
        put_bits(writer, code.litlen_count, 9);
        for_each_length_item(code.litlen_lengths, code.litlen_count, [&](int symbol, int extra) {
            put_bits(writer, item_codes[symbol], code.code_length_lengths[symbol]);
            put_bits(writer, (uint32_t)extra, item_extra_bits(symbol));
        });
    }
    if (code.distance_single >= 0) {
        put_bits(writer, 0, 4);
        put_bits(writer, code.distance_single, 4);
    } else {
        // Unlike the code-length code, this one has no zero-run field.
        int sent = sent_count(code.distance_lengths, DISTANCE_SYMBOLS);
        put_bits(writer, sent, 4);
        for (int s = 0; s < sent; ++s)
            put_length_field(writer, code.distance_lengths[s]);
    }

    uint16_t litlen_codes[LITLEN_SYMBOLS];
    uint16_t distance_codes[DISTANCE_SYMBOLS];
    canonical_codes(code.litlen_lengths, LITLEN_SYMBOLS, litlen_codes);
    canonical_codes(code.distance_lengths, DISTANCE_SYMBOLS, distance_codes);
    for (size_t i = 0; i < count; ++i) {
        Token token = tokens[i];
        put_bits(writer, litlen_codes[token.symbol], code.litlen_lengths[token.symbol]);
        if (token.symbol < 256)
            continue;
        int symbol = distance_class(token.distance);
        put_bits(writer, distance_codes[symbol], code.distance_lengths[symbol]);
        // The class implies the distance's top bit, so only the bits below it are sent: 100 in
        // class 7 goes out as 36 in 6 bits.
        if (symbol > 1)
            put_bits(writer, token.distance - (1u << (symbol - 1)), symbol - 1);
    }

    // stats may be null; longest_code keeps the maximum over all blocks written with it.
    if (stats) {
        stats->block_symbols.push_back((uint32_t)count);
        int longest = std::max({longest_length(code.litlen_lengths, LITLEN_SYMBOLS),
                                longest_length(code.distance_lengths, DISTANCE_SYMBOLS),
                                longest_length(code.code_length_lengths, CODE_LENGTH_SYMBOLS)});
        stats->longest_code = std::max(stats->longest_code, longest);
    }
}

} // namespace

// A count of 0 writes no block.
void write_blocks(BitWriter &writer, const Token *tokens, size_t count, Lh5Stats *stats)
{
    for (size_t first = 0; first < count; first += MAX_BLOCK_SYMBOLS) {
        size_t part = std::min<size_t>(MAX_BLOCK_SYMBOLS, count - first);
        Frequencies frequencies;
        BlockCode code;
        count_tokens(tokens + first, part, &frequencies);
        make_code(frequencies, &code);
        write_block(writer, tokens + first, part, code, stats);
    }
}

} // namespace lh5
