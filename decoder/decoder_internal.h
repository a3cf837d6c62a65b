// What the decoder's sources share beside decoder.h: the bit buffer's
// measures, the layout of the code tables' entries and the lookup of a
// symbol. It is inline code, which the decoding loop (decoder.cpp) must
// have in its own translation unit: called across one, the loop loses 4 to
// 10% of its speed.
#ifndef DECODER_DECODER_INTERNAL_H
#define DECODER_DECODER_INTERNAL_H

#include <stdint.h>

#include "decoder/decoder.h"

// Inlined into the decoding loop even where the core is built for size.
#define HOT_INLINE inline __attribute__((always_inline))
// A pragma from a macro's expansion.
#define PRAGMA(text) _Pragma(#text)

enum {
    BIT_BUFFER_BITS = sizeof(BitBuffer) * 8,
    BIT_BUFFER_BYTES = sizeof(BitBuffer),
    CRC16_TABLE_ENTRIES = 256,
};

// The BIT_BUFFER_BYTES bytes at p as one number, the first byte on top;
// written out so that the compiler makes it one load and a byte swap.
static HOT_INLINE BitBuffer load_big_endian(const uint8_t *p)
{
    uint32_t high = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    if (BIT_BUFFER_BYTES == 4)
        return high;
    uint32_t low = (uint32_t)p[4] << 24 | (uint32_t)p[5] << 16 | (uint32_t)p[6] << 8 | p[7];
    return (BitBuffer)((uint64_t)high << 32 | low);
}

// Whole bytes that fit into the bit buffer below its top bit. It is never
// filled to its full width, so that the decoding loop's refill can shift a
// word in by the count.
static HOT_INLINE uint8_t byte_room(uint8_t bit_count)
{
    return (uint8_t)((unsigned)(BIT_BUFFER_BITS - 1 - bit_count) / 8);
}

// Table entries. A direct table's entry stands for a value, a symbol when
// it is below its code's symbol count and a node index otherwise. Where the
// decoder is built for speed an entry holds its value above
// TABLE_LENGTH_BITS and, for a symbol, the symbol's code length below, so
// that the decoding loop takes both from one load; a node's entry has
// TABLE_NODE set as well. An entry then always stands for its value as the
// code of the last build reads it, with that code's symbol count and
// lengths. The DOS loops read plain values, and so do the stubs, built for
// size: the packing costs code in the builder.
#if defined(SFX_DECODER_LOOPS_IN_ASSEMBLY) || defined(__OPTIMIZE_SIZE__)
static const bool PACKED_ENTRIES = false;
enum { TABLE_LENGTH_BITS = 0, TABLE_NODE = 0 };
#else
static const bool PACKED_ENTRIES = true;
enum { TABLE_LENGTH_BITS = 5, TABLE_NODE = 0x8000 };
#endif
enum { TABLE_LENGTH_MASK = (1 << TABLE_LENGTH_BITS) - 1, TABLE_VALUE_MASK = 0x3FF };

static HOT_INLINE uint16_t symbol_entry(uint16_t symbol, uint8_t length)
{
    return (uint16_t)(symbol << TABLE_LENGTH_BITS | (length & TABLE_LENGTH_MASK));
}

static HOT_INLINE uint16_t node_entry(uint16_t node)
{
    return (uint16_t)(TABLE_NODE | node << TABLE_LENGTH_BITS);
}

static HOT_INLINE uint16_t entry_value(uint16_t entry)
{
    return PACKED_ENTRIES ? (uint16_t)(entry >> TABLE_LENGTH_BITS & TABLE_VALUE_MASK) : entry;
}

struct Decoded {
    uint16_t symbol;
    uint8_t length;  // of its code word: the bits it takes
};

// The symbol of a code that the stream's next 16 bits, word, begin with: a
// direct lookup by the table_bits leading bits, then tree steps for longer
// code words. A pattern no code word covers gives symbol 0. Only a
// malformed code-length or distance code has lengths above 16.
static HOT_INLINE Decoded look_up(const uint16_t *table, uint8_t table_bits, uint16_t symbols, const uint8_t *lengths,
                                  uint16_t word)
{
    uint16_t entry = table[word >> (MAX_CODE_LENGTH - table_bits)];
    Decoded d;
    if (PACKED_ENTRIES ? (entry & TABLE_NODE) != 0 : entry >= symbols) {
        d.symbol = walk_tree(entry_value(entry), word, table_bits, symbols);
        d.length = lengths[d.symbol];
    } else {
        d.symbol = entry_value(entry);
        d.length = PACKED_ENTRIES ? (uint8_t)(entry & TABLE_LENGTH_MASK) : lengths[d.symbol];
    }
    return d;
}

#endif
