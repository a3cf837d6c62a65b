// The decoder's Huffman code tables: a block's header read into the code
// lengths, direct tables and tree nodes of its three codes.
#include "decoder/decoder.h"

#include <string.h>

#include "decoder/decoder_internal.h"

enum {
    LENGTH_FIELD_BITS = 3,       // a length field of 7 goes on in unary
    LITLEN_COUNT_BITS = 9,
    CODE_LENGTH_COUNT_BITS = 5,
    DISTANCE_COUNT_BITS = 4,
    BLOCK_COUNT_BITS = 16,
};

// Of the bit input, but here with the block header's reads, its only
// callers, which have it inlined where built for speed.
uint16_t read_bits(uint8_t n)
{
    uint16_t value = n == 0 ? 0 : (uint16_t)(bit_reader.bits >> (BIT_BUFFER_BITS - n));
    shift_bits(n);
    return value;
}

void start_decoder()
{
    start_bits();
    huffman_tables.block_remaining = 0;
}

// The entry of value for a code of symbols symbols and these lengths.
static uint16_t entry_of(uint16_t value, uint16_t symbols, const uint8_t *lengths)
{
    return value < symbols ? symbol_entry(value, lengths[value]) : node_entry(value);
}

// One symbol of a code, its bits consumed.
static HOT_INLINE uint16_t decode_symbol(const uint16_t *table, uint8_t table_bits, uint16_t symbols,
                                         const uint8_t *lengths)
{
    Decoded d = look_up(table, table_bits, symbols, lengths, bit_word());
    shift_bits(d.length);
    return d.symbol;
}

void build_table(uint16_t symbols, uint16_t used, const uint8_t *lengths, uint8_t table_bits, uint16_t *table)
{
    // Indices 1 to 16 (start also 17) are used, as in the format's tables;
    // all arithmetic is modulo 2^16.
    uint16_t count[MAX_CODE_LENGTH + 1];
    uint16_t start[MAX_CODE_LENGTH + 2];
    uint16_t table_entries = (uint16_t)(1u << table_bits);
    uint8_t unused_bits = (uint8_t)(MAX_CODE_LENGTH - table_bits);

    memset(count, 0, sizeof count);
    for (uint16_t s = 0; s < used; ++s)
        if (lengths[s] <= MAX_CODE_LENGTH)
            ++count[lengths[s]];
    start[1] = 0;
    for (uint8_t length = 1; length <= MAX_CODE_LENGTH; ++length)
        start[length + 1] = (uint16_t)(start[length] + (uint16_t)(count[length] << (MAX_CODE_LENGTH - length)));
    uint16_t short_codes = 0;
    for (uint8_t length = 1; length <= table_bits; ++length) {
        start[length] = (uint16_t)(start[length] >> unused_bits);
        short_codes = (uint16_t)(short_codes | count[length]);
    }

    // Entries no short code word covers decode as symbol 0 or lead into the tree.
    uint16_t first_free = (uint16_t)(start[table_bits + 1] >> unused_bits);
    if (first_free != 0) {
        fill_slots(table + first_free, (uint16_t)(table_entries - first_free), symbol_entry(0, lengths[0]));
    } else if (PACKED_ENTRIES && short_codes == 0) {
        // Without a code word of table_bits or fewer the table keeps the
        // values the last build left, which this code reads its own way.
        for (uint16_t i = 0; i < table_entries; ++i)
            table[i] = entry_of(entry_value(table[i]), symbols, lengths);
    }

    uint16_t next_node = symbols;
    uint16_t mask = (uint16_t)(1u << (MAX_CODE_LENGTH - 1 - table_bits));
    for (uint16_t s = 0; s < used; ++s) {
        uint8_t length = lengths[s];
        // Lengths above 16 come only from malformed streams: no code word.
        if (length == 0 || length > MAX_CODE_LENGTH)
            continue;
        // A code word's span: table entries when it fits the table, else
        // tree positions of 16 bits.
        uint16_t end = (uint16_t)(start[length] + (1u << (length <= table_bits ? table_bits - length
                                                                                : MAX_CODE_LENGTH - length)));
        if (length <= table_bits) {
            // An over-subscribed code would run past the table.
            uint16_t stop = end < table_entries ? end : table_entries;
            if (start[length] < stop)
                fill_slots(table + start[length], (uint16_t)(stop - start[length]), symbol_entry(s, length));
        } else {
            uint16_t k = start[length];
            uint16_t *entry = &table[k >> unused_bits];
            // Where entries are packed the walk takes the entry's value
            // plain, as the tree's children hold theirs, and a node it adds
            // there goes back packed. A value of 0 is no node yet; any
            // other, even a symbol's, is taken for one.
            uint16_t plain = entry_value(*entry);
            uint16_t *slot = PACKED_ENTRIES ? &plain : entry;
            uint8_t steps = (uint8_t)(length - table_bits);
            while (steps != 0) {
                if (*slot == 0) {
                    // An over-subscribed code runs out of nodes: the symbol gets no code word.
                    if (next_node >= TREE_NODES)
                        break;
                    huffman_tables.children[next_node] = 0;
                    huffman_tables.children[TREE_NODES + next_node] = 0;
                    *slot = next_node++;
                }
                slot = &huffman_tables.children[(k & mask ? TREE_NODES : 0) + *slot];
                k = (uint16_t)(k << 1);
                --steps;
            }
            if (steps == 0)
                *slot = s;
            if (PACKED_ENTRIES && plain != entry_value(*entry))
                *entry = node_entry(plain);
        }
        start[length] = end;
    }
}

// The one-symbol form of a code: every lookup gives only, and no symbol
// has a length, so decoding it takes no bits.
static void set_one_symbol(uint16_t only, uint8_t *lengths, uint16_t symbols, uint16_t *table,
                           uint16_t table_entries)
{
    memset(lengths, 0, symbols);
    uint16_t entry = entry_of(only, symbols, lengths);
    for (uint16_t i = 0; i < table_entries; ++i)
        table[i] = entry;
}

// A zero run of run lengths from index i; the part of a malformed run past
// the array's entries is counted but not written. Gives the index behind it.
static uint16_t zero_lengths(uint8_t *lengths, uint16_t i, uint16_t run, uint16_t entries)
{
    if (i < entries)
        memset(lengths + i, 0, entries - i < run ? entries - i : run);
    return (uint16_t)(i + run);
}

void read_aux_lengths(uint16_t symbols, uint8_t count_bits, uint8_t zero_run_at)
{
    uint8_t *lengths = huffman_tables.aux_lengths;
    uint16_t n = read_bits(count_bits);
    if (n == 0) {
        set_one_symbol(read_bits(count_bits), lengths, symbols, huffman_tables.aux_table, AUX_TABLE_ENTRIES);
        return;
    }
    // Fields beyond the 19 entries (a count of up to 31) are read and dropped.
    uint16_t i = 0;
    while (i < n) {
        uint8_t q = (uint8_t)(bit_word() >> (MAX_CODE_LENGTH - LENGTH_FIELD_BITS));
        if (q == 7) {
            for (uint16_t bit = 1u << 12; bit != 0 && (bit_word() & bit); bit >>= 1)
                ++q;
            shift_bits((uint8_t)(q - 3));
        } else {
            shift_bits(LENGTH_FIELD_BITS);
        }
        if (i < AUX_LENGTH_ENTRIES)
            lengths[i] = q;
        ++i;
        if (i == zero_run_at)
            i = zero_lengths(lengths, i, read_bits(2), AUX_LENGTH_ENTRIES);
    }
    uint16_t used = i < symbols ? i : symbols;
    zero_lengths(lengths, used, (uint16_t)(symbols - used), symbols);
    build_table(symbols, used, lengths, AUX_TABLE_BITS, huffman_tables.aux_table);
}

void read_litlen_lengths()
{
    uint8_t *lengths = huffman_tables.litlen_lengths;
    uint16_t n = read_bits(LITLEN_COUNT_BITS);
    huffman_tables.only_literal = 256;
    if (n == 0) {
        uint16_t only = read_bits(LITLEN_COUNT_BITS);
        set_one_symbol(only, lengths, LITLEN_SYMBOLS, huffman_tables.litlen_table, LITLEN_TABLE_ENTRIES);
        if (only <= 255)
            huffman_tables.only_literal = only;
        return;
    }
    // A count of 510 or 511 and zero runs past the alphabet write nothing
    // beyond its end.
    uint16_t i = 0;
    while (i < n) {
        uint16_t t = decode_symbol(huffman_tables.aux_table, AUX_TABLE_BITS, CODE_LENGTH_SYMBOLS,
                                   huffman_tables.aux_lengths);
        if (t <= 2) {
            uint16_t run = t == 0 ? 1 : t == 1 ? (uint16_t)(read_bits(4) + 3) : (uint16_t)(read_bits(9) + 20);
            i = zero_lengths(lengths, i, run, LITLEN_SYMBOLS);
        } else {
            if (i < LITLEN_SYMBOLS)
                lengths[i] = (uint8_t)(t - 2);
            ++i;
        }
    }
    uint16_t used = i < LITLEN_SYMBOLS ? i : (uint16_t)LITLEN_SYMBOLS;
    zero_lengths(lengths, used, (uint16_t)(LITLEN_SYMBOLS - used), LITLEN_SYMBOLS);
    build_table(LITLEN_SYMBOLS, used, lengths, LITLEN_TABLE_BITS, huffman_tables.litlen_table);
}

void read_block_header()
{
    huffman_tables.block_remaining = read_bits(BLOCK_COUNT_BITS);
    read_aux_lengths(CODE_LENGTH_SYMBOLS, CODE_LENGTH_COUNT_BITS, CODE_LENGTH_ZERO_RUN_AT);
    read_litlen_lengths();
    read_aux_lengths(DISTANCE_SYMBOLS, DISTANCE_COUNT_BITS, 0);
}

// The DOS build has it by hand (platform/dos/decoder_loops.cpp).
#ifndef SFX_DECODER_LOOPS_IN_ASSEMBLY

void fill_slots(uint16_t *slots, uint16_t count, uint16_t value)
{
#ifndef __OPTIMIZE_SIZE__
    // Four slots a store while four or more are left.
    uint64_t four = value * (uint64_t)0x0001000100010001u;
    for (; count >= 4; count = (uint16_t)(count - 4), slots += 4)
        memcpy(slots, &four, sizeof four);
#endif
    for (; count != 0; --count)
        *slots++ = value;
}

#endif
