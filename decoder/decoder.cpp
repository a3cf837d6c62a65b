#include "decoder/decoder.h"

#include <stddef.h>
#include <string.h>

#include "platform/platform.h"
#include "tui/progress.h"

InputBuffer input_buffer;
BitReader bit_reader;
HuffmanTables huffman_tables;
EntryExtractor entry_extractor;
Crc16 crc16;

enum {
    READING_WRITING_EVERY = 4,   // "Reading/Writing" while every 4th block is written
    LENGTH_FIELD_BITS = 3,       // a length field of 7 goes on in unary
    LITLEN_COUNT_BITS = 9,
    CODE_LENGTH_COUNT_BITS = 5,
    DISTANCE_COUNT_BITS = 4,
    BLOCK_COUNT_BITS = 16,
    CRC16_POLYNOMIAL = 0xA001,
    CRC16_TABLE_ENTRIES = 256,
};

// --- Bit input ------------------------------------------------------------------

int16_t next_byte()
{
    InputBuffer &in = input_buffer;
    if (in.pos == in.fill) {
        // After a short refill the data is used up; an entry's set-up puts
        // pos and fill at FORCE_REFILL, which always lands here.
        if (in.fill < INPUT_CHUNK_BYTES)
            return -1;
        uint16_t ask = in.unread < INPUT_CHUNK_BYTES ? (uint16_t)in.unread : (uint16_t)INPUT_CHUNK_BYTES;
        int32_t got = read_bytes(in.handle, in.data, ask);
        // A failed or empty read counts as a short one of 0 bytes.
        in.fill = got > 0 ? (uint16_t)got : 0;
        in.unread -= INPUT_CHUNK_BYTES;
        in.pos = 0;
        if (in.fill == 0)
            return -1;
    }
    return in.data[in.pos++];
}

// Inlined into the decoding loop even where the core is built for size.
#define HOT_INLINE inline __attribute__((always_inline))
// A short loop of a fixed count made straight code, but where the code is
// built for size (the stubs), which also leave out a few of the fast paths;
// a stub with the room for them takes them (SFX_DECODER_FAST_PATHS).
#define PRAGMA(text) _Pragma(#text)
#if defined(__OPTIMIZE_SIZE__) && !defined(SFX_DECODER_FAST_PATHS)
static const bool BUILT_FOR_SIZE = true;
#define UNROLLED(count)
#else
static const bool BUILT_FOR_SIZE = false;
#define UNROLLED(count) PRAGMA(GCC unroll count)
#endif

enum {
    BIT_BUFFER_BITS = sizeof(BitBuffer) * 8,
    BIT_BUFFER_BYTES = sizeof(BitBuffer),
};

// The stream's next byte within the budget: an archive byte (0xFF once the
// data is used up), or 0 once the budget is spent. The budget counts the
// 4-byte output count too, so a stream may read that many bytes ahead of its
// end, into the next header or, behind the last entry, past the file's end.
// Data that ends sooner than that (a cut file, a failed read) leaves only the
// read-ahead in the budget: a stream that needs more is cut short.
static uint8_t budget_byte()
{
    BitReader &b = bit_reader;
    if (b.byte_budget == 0)
        return 0;
    --b.byte_budget;
    int16_t byte = next_byte();
    if (byte < 0 && b.byte_budget >= ENTRY_COUNT_BYTES)
        b.byte_budget = ENTRY_COUNT_BYTES - 1;
    return (uint8_t)byte;
}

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

// Fills the bit buffer byte by byte with as many whole bytes as fit: at the
// edges of the chunk and of the budget.
void refill_bytewise()
{
    BitReader &b = bit_reader;
    for (uint8_t room = byte_room(b.bit_count); room != 0; --room) {
        if (b.byte_budget == 0)
            b.zero_bits += 8;
        b.bits |= (BitBuffer)budget_byte() << (BIT_BUFFER_BITS - 8 - b.bit_count);
        b.bit_count = (uint8_t)(b.bit_count + 8);
    }
}

// Fills the bit buffer with as many whole bytes as fit (at least 16 bits
// then). When a whole word lies unread in the chunk and in the budget, one
// load takes them all; otherwise they go byte by byte, so no byte is taken
// that the byte-wise reader would not take.
static HOT_INLINE void refill_bits()
{
    BitReader &b = bit_reader;
    InputBuffer &in = input_buffer;
    if (in.fill - in.pos < BIT_BUFFER_BYTES || b.byte_budget < BIT_BUFFER_BYTES) {
        refill_bytewise();
        return;
    }
    uint8_t room = byte_room(b.bit_count);
    BitBuffer word = load_big_endian(in.data + in.pos) >> (BIT_BUFFER_BITS - 8 * room);
    b.bits |= word << (BIT_BUFFER_BITS - 8 * room - b.bit_count);
    in.pos = (uint16_t)(in.pos + room);
    b.byte_budget -= room;
    b.bit_count = (uint8_t)(b.bit_count + 8 * room);
}

// Drops n (0 to 16) bits, which the buffer always holds between calls.
static HOT_INLINE void drop_bits(uint8_t n)
{
    bit_reader.bits <<= n;
    bit_reader.bit_count = (uint8_t)(bit_reader.bit_count - n);
    if (bit_reader.bit_count < MAX_CODE_LENGTH)
        refill_bits();
}

// The block headers' reads all drop their bits here, through one copy of
// the refill: a copy in each cost the stubs 200 to 430 bytes, for a speed
// that the block's symbols, decoded by the loop below, never notice.
void shift_bits(uint8_t n)
{
    // Only a malformed length field asks for more than 16 bits.
    do {
        uint8_t step = n > MAX_CODE_LENGTH ? (uint8_t)MAX_CODE_LENGTH : n;
        drop_bits(step);
        n = (uint8_t)(n - step);
    } while (n != 0);
}

uint16_t read_bits(uint8_t n)
{
    uint16_t value = n == 0 ? 0 : (uint16_t)(bit_reader.bits >> (BIT_BUFFER_BITS - n));
    shift_bits(n);
    return value;
}

void start_bits()
{
    bit_reader.bits = 0;
    bit_reader.bit_count = 0;
    bit_reader.zero_bits = 0;
    refill_bits();
}

// 1 once the decoding has taken any of the zero bits behind the budget:
// they are the last ones brought in, so fewer bits are left than were added.
static int16_t read_past_budget()
{
    return bit_reader.bit_count < bit_reader.zero_bits;
}

// --- Huffman code tables ----------------------------------------------------------

void start_decoder()
{
    start_bits();
    huffman_tables.block_remaining = 0;
}

// The tree steps of a code word longer than the direct table's table_bits,
// from node x, on the bits of word below them. A walk that a malformed code
// sends deeper than 16 bits (or round a loop) gives symbol 0.
uint16_t walk_tree(uint16_t x, uint16_t word, uint8_t table_bits, uint16_t symbols)
{
    for (uint16_t mask = (uint16_t)(1u << (MAX_CODE_LENGTH - 1 - table_bits)); mask != 0; mask >>= 1) {
        x = huffman_tables.children[(word & mask ? TREE_NODES : 0) + x];
        if (x < symbols)
            return x;
    }
    return 0;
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

// The entry of value for a code of symbols symbols and these lengths.
static uint16_t entry_of(uint16_t value, uint16_t symbols, const uint8_t *lengths)
{
    return value < symbols ? symbol_entry(value, lengths[value]) : node_entry(value);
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

// --- Entry extraction -----------------------------------------------------------

int16_t prepare_extractor()
{
    HuffmanTables &h = huffman_tables;
    if (h.litlen_table)
        return 0;
    // One block, taken once and never given back; refused, a later call
    // can try again. The 16-bit arrays come first, at even offsets.
    static_assert(INPUT_CHUNK_BYTES + LITLEN_TABLE_ENTRIES * 2 + AUX_TABLE_ENTRIES * 2 + WINDOW_BUFFER_BYTES +
                          TREE_NODES * 4 + CRC16_TABLE_BYTES + LITLEN_SYMBOLS + AUX_LENGTH_ENTRIES ==
                      DECODER_BUFFER_BYTES && WINDOW_BUFFER_BYTES % 2 == 0,
                  "the decoder's buffers");
    uint8_t *at = (uint8_t *)allocate_block(DECODER_BUFFER_BYTES);
    if (!at)
        return -1;
    // Nothing is ever read before it is written in a sound stream; a
    // malformed one then meets zeros, never stale heap contents.
    memset(at, 0, DECODER_BUFFER_BYTES);
    input_buffer.data = at;
    uint16_t *litlen_table = (uint16_t *)(at += INPUT_CHUNK_BYTES);
    h.aux_table = (uint16_t *)(at += LITLEN_TABLE_ENTRIES * 2);
    entry_extractor.window = at += AUX_TABLE_ENTRIES * 2;
    h.children = (uint16_t *)(at += WINDOW_BUFFER_BYTES);
    uint16_t *t = (uint16_t *)(at += TREE_NODES * 4);
    crc16.crc16_table = t;
    h.litlen_lengths = at += CRC16_TABLE_BYTES;
    h.aux_lengths = at += LITLEN_SYMBOLS;
    for (uint16_t i = 0; i < CRC16_TABLE_ENTRIES; ++i) {
        uint16_t r = i;
        for (uint8_t bit = 0; bit < 8; ++bit)
            r = (r & 1) ? (uint16_t)((r >> 1) ^ CRC16_POLYNOMIAL) : (uint16_t)(r >> 1);
        t[i] = r;
    }
    // One zero byte more behind each slice than behind the one before it.
    for (uint16_t i = CRC16_TABLE_ENTRIES; i < CRC16_SLICES * CRC16_TABLE_ENTRIES; ++i) {
        uint16_t r = t[i - CRC16_TABLE_ENTRIES];
        t[i] = (uint16_t)(t[r & 0xFF] ^ (r >> 8));
    }
    // Set last: it marks the preparation as done.
    h.litlen_table = litlen_table;
    return 0;
}

// --- The innermost loops ---------------------------------------------------------
// The DOS build has these by hand for the 16-bit code (platform/dos/
// decoder_loops.cpp), doing just what the code below does.
#ifndef SFX_DECODER_LOOPS_IN_ASSEMBLY

// The bit reader and the input position held in registers while a block is
// decoded; bit_reader and input_buffer hold them again around every call
// into the code above.
struct LoopBits {
    BitBuffer bits;       // as bit_reader.bits
    uint8_t count;        // as bit_reader.bit_count
    const uint8_t *next;  // input_buffer.data + pos
    const uint8_t *end;   // where the chunk's fill or the budget ends, the nearer
    const uint8_t *first; // next when taken up: what was taken since comes off the budget
};

// Without measure, end is next: the first refill then takes the byte-wise
// reader's path, which takes the bits up again, measured.
static HOT_INLINE void take_up_bits(LoopBits &s, bool measure = true)
{
    InputBuffer &in = input_buffer;
    s.bits = bit_reader.bits;
    s.count = bit_reader.bit_count;
    s.next = s.first = s.end = in.data + in.pos;
    uint32_t left = (uint32_t)(in.fill - in.pos);
    if (measure)
        s.end = s.next + (left < bit_reader.byte_budget ? left : bit_reader.byte_budget);
}

static HOT_INLINE void put_back_bits(const LoopBits &s)
{
    bit_reader.bits = s.bits;
    bit_reader.bit_count = s.count;
    input_buffer.pos = (uint16_t)(s.next - input_buffer.data);
    bit_reader.byte_budget -= (uint32_t)(s.next - s.first);
}

// Fills the buffer to at least BIT_BUFFER_BITS - 8 bits. Where a whole word
// lies before end, one load takes all the whole bytes that fit, without a
// branch on how many: the word's bits go in below the count, and the byte
// cut off at the bottom stays there as bits beyond the count, the very bits
// the next refill puts in again (every byte before end is the stream's own).
// Nearer end the byte-wise reader takes over, which then finds those bits
// below the count as well and ORs in the same. The count grows by 8 times
// byte_room: to BIT_BUFFER_BITS - 8 plus its bits below 8. With header set
// the next block's header is read first, outside the loop's registers, from
// a buffer filled for it (the loop may have left fewer than the 16 bits the
// header's reads expect), and the byte-wise reader then brings in what the
// word would.
static HOT_INLINE void refill_loop_bits(LoopBits &s, bool header = false)
{
    if (!header && s.end - s.next >= (ptrdiff_t)BIT_BUFFER_BYTES) {
        s.bits |= load_big_endian(s.next) >> s.count;
        s.next += byte_room(s.count);
        s.count |= BIT_BUFFER_BITS - 8;
    } else {
        put_back_bits(s);
        if (header) {
            refill_bytewise();
            read_block_header();
        }
        refill_bytewise();
        take_up_bits(s);
    }
}

static HOT_INLINE void drop_loop_bits(LoopBits &s, uint8_t n)
{
    s.bits <<= n;
    s.count = (uint8_t)(s.count - n);
}

// Bits a symbol may take with its distance: a literal/length code word, a
// distance code word (a malformed one of up to 20 bits) and 12 extra bits.
// A round of the decoding loop takes them all from one refill where the
// buffer holds them, else a code word a refill.
enum {
    MATCH_BITS = MAX_CODE_LENGTH + 20 + 12,
    ROUND_BITS = BIT_BUFFER_BITS - 8 >= MATCH_BITS ? (int)MATCH_BITS : (int)MAX_CODE_LENGTH,
};

enum {
    COPY_WORD = 8,          // bytes a step of a match copy
    COPY_WORDS_ALWAYS = 5,  // steps taken whatever the length, but where built for size
};

static HOT_INLINE void copy_word(uint8_t *target, const uint8_t *source)
{
    uint64_t word;
    memcpy(&word, source, sizeof word);
    memcpy(target, &word, sizeof word);
}

// Copies a match of length bytes from offset (1 to 8,192) bytes back to
// target, as a loop of single bytes would: a match longer than its offset
// repeats what it has just written. Word by word, each word from a word or
// more behind its target, so that it holds bytes written before. Below a
// word's offset the match repeats a pattern of offset bytes: bytes until the
// pattern fills a word, then words from whole patterns back (where built
// for size, bytes to the end, or one fill for an offset of 1). The first words are copied whatever the
// length: most matches are that short, and a test would be mispredicted on
// many. The copy so writes up to a word past the match, or up to 48 bytes
// from its start, which a match starting before the block's end keeps
// within WINDOW_SLACK; whatever lands past the match is written over by the
// bytes that follow before anything reads it.
static HOT_INLINE void copy_match(uint8_t *target, uint16_t offset, uint16_t length)
{
    // The smallest multiple of the offset that is a word or more, for offsets below a word.
    static const uint8_t whole_patterns[COPY_WORD] = {0, 8, 8, 9, 8, 10, 12, 14};
    static_assert(COPY_WORD * (COPY_WORDS_ALWAYS + 1) <= WINDOW_SLACK, "the words copied always");
    const uint8_t *source = target - offset;
    uint8_t *stop = target + length;
    if (offset < COPY_WORD) {
        if (BUILT_FOR_SIZE) {
            // A run of one byte, the most common of these (zeros), as one fill.
            if (offset == 1) {
                memset(target, *source, length);
                return;
            }
            do
                *target++ = *source++;
            while (target < stop);
            return;
        }
        UNROLLED(8)
        for (unsigned i = 0; i < COPY_WORD; ++i)
            target[i] = source[i];
        target += COPY_WORD;
        source = target - whole_patterns[offset];
    }
    UNROLLED(8)
    for (unsigned i = 0; i < (BUILT_FOR_SIZE ? 0 : COPY_WORDS_ALWAYS); ++i, target += COPY_WORD, source += COPY_WORD)
        copy_word(target, source);
    for (; target < stop; target += COPY_WORD, source += COPY_WORD)
        copy_word(target, source);
}

void decode_block(uint16_t count, uint8_t *window)
{
    EntryExtractor &x = entry_extractor;
    HuffmanTables &h = huffman_tables;
    // The bytes of a match that the last block cut off are there already.
    uint8_t *out = window + BLOCK_OFFSET + x.pending_copy;
    uint8_t *end = window + BLOCK_OFFSET + count;
    if (out < end) {
        const uint16_t *litlen_table = h.litlen_table, *aux_table = h.aux_table;
        const uint8_t *litlen_lengths = h.litlen_lengths, *aux_lengths = h.aux_lengths;
        uint16_t symbols_left = h.block_remaining;
        uint16_t only_literal = h.only_literal;
        LoopBits s;
        // Where built for size with a 64-bit buffer, one measure of the
        // end, the refill's, and a block's header read by the one copy of
        // the refill. The 32-bit stubs keep the loop as it is elsewhere:
        // the x86's few registers lose a twentieth of its speed to the
        // shared copy.
        const bool ONE_REFILL = BUILT_FOR_SIZE && BIT_BUFFER_BITS == 64;
        take_up_bits(s, !ONE_REFILL);
        // A round a symbol, from a refill: a 64-bit buffer then holds at
        // least 56 bits, enough for a whole match; a 32-bit one refills
        // again before the distance and before its extra bits. Where built
        // for size the refill waits until the round may need it: the
        // branch costs less there than the refill's wait on the count.
        while (out < end) {
            bool header = symbols_left == 0;
            if (ONE_REFILL) {
                if (header || s.count < ROUND_BITS)
                    refill_loop_bits(s, header);
            } else {
                if (!BUILT_FOR_SIZE || s.count < ROUND_BITS)
                    refill_loop_bits(s);
                if (header) {
                    put_back_bits(s);
                    read_block_header();
                    take_up_bits(s);
                    refill_loop_bits(s);
                }
            }
            if (header) {
                symbols_left = h.block_remaining;
                only_literal = h.only_literal;
            }
            // A block of one literal (a run of one byte, as an encoder
            // sends it) is that byte over and over, each symbol taking no
            // bits: one fill up to the block's end or the output block's,
            // the nearer. A count of 0, 65,536 symbols, the subtraction
            // wraps round.
            if (only_literal <= 255) {
                uint32_t run = symbols_left == 0 ? 65536u : symbols_left;
                if (run > (uint32_t)(end - out))
                    run = (uint32_t)(end - out);
                memset(out, only_literal, run);
                out += run;
                symbols_left = (uint16_t)(symbols_left - run);
                continue;
            }
            // A count of 0 wraps to 65,535 here: that block holds 65,536 symbols.
            --symbols_left;
            Decoded litlen = look_up(litlen_table, LITLEN_TABLE_BITS, LITLEN_SYMBOLS, litlen_lengths,
                                     (uint16_t)(s.bits >> (BIT_BUFFER_BITS - 16)));
            // Literal/length code words are never longer than 16 bits.
            drop_loop_bits(s, litlen.length);
            if (litlen.symbol <= 255) {
                *out++ = (uint8_t)litlen.symbol;
                // A second literal from the bits left, 40 or more.
                if (!BUILT_FOR_SIZE && BIT_BUFFER_BITS == 64 && out < end && symbols_left != 0) {
                    litlen = look_up(litlen_table, LITLEN_TABLE_BITS, LITLEN_SYMBOLS, litlen_lengths,
                                     (uint16_t)(s.bits >> (BIT_BUFFER_BITS - 16)));
                    if (litlen.symbol <= 255) {
                        --symbols_left;
                        drop_loop_bits(s, litlen.length);
                        *out++ = (uint8_t)litlen.symbol;
                    }
                }
                continue;
            }
            uint16_t length = (uint16_t)(litlen.symbol - (256 - MIN_MATCH));
            if (ROUND_BITS < MATCH_BITS)
                refill_loop_bits(s);
            Decoded distance_class = look_up(aux_table, AUX_TABLE_BITS, DISTANCE_SYMBOLS, aux_lengths,
                                             (uint16_t)(s.bits >> (BIT_BUFFER_BITS - 16)));
            uint8_t d = (uint8_t)distance_class.symbol;
            uint8_t code_bits = distance_class.length;
            if (ROUND_BITS < MATCH_BITS) {
                // The extra bits may lie past what a 32-bit buffer holds.
                drop_loop_bits(s, code_bits);
                refill_loop_bits(s);
                code_bits = 0;
            }
            // Class d: distance 0 for d = 0, else 2^(d - 1) plus the d - 1
            // bits behind the code word. A 1 put in above those bits makes
            // one shift give both; the shift in two steps gives 0 for d = 0.
            BitBuffer marked = (s.bits << code_bits) >> 1 | (BitBuffer)1 << (BIT_BUFFER_BITS - 1);
            uint16_t distance = (uint16_t)(marked >> (BIT_BUFFER_BITS - 1 - d) >> 1);
            drop_loop_bits(s, (uint8_t)(code_bits + d - (d != 0)));
            copy_match(out, (uint16_t)(distance + 1), length);
            out += length;
        }
        h.block_remaining = symbols_left;
        put_back_bits(s);
    }
    x.pending_copy = (uint16_t)(out - end);
}

// Moves the block just decoded into the history, where it stands as the
// ring of the DOS build holds it: position p of the history has the latest
// byte whose offset in the entry is p modulo 8,192, so a short last block
// leaves the positions behind it as they were, for the next entry. A match
// that ran past the block's end moves down to the next block's start. The
// block goes word by word, then its last bytes, none past count: the stubs'
// own memcpy takes a byte at a time.
static void keep_block(uint16_t count, uint8_t *window)
{
    uint16_t i = 0;
    for (; i + COPY_WORD <= count; i = (uint16_t)(i + COPY_WORD))
        copy_word(window + i, window + BLOCK_OFFSET + i);
    for (; i < count; ++i)
        window[i] = window[BLOCK_OFFSET + i];
    memmove(window + BLOCK_OFFSET, window + BLOCK_OFFSET + count, entry_extractor.pending_copy);
}

// A step of CRC16_SLICES bytes (slicing: the two bytes under the CRC and
// the ones behind them each look up the table of their count of bytes
// following).
static HOT_INLINE uint16_t fold_crc16_slices(uint16_t crc, const uint8_t *data)
{
    const uint16_t *t = crc16.crc16_table;
    uint16_t low = (uint16_t)(crc ^ (data[0] | data[1] << 8));
    crc = (uint16_t)(t[(CRC16_SLICES - 1) * CRC16_TABLE_ENTRIES + (low & 0xFF)] ^
                     t[(CRC16_SLICES - 2) * CRC16_TABLE_ENTRIES + (low >> 8)]);
    // Unrolled even where built for size: as a loop it would cost the
    // stubs a fifth of their speed on already compressed data.
    PRAGMA(GCC unroll 16)
    for (uint8_t i = 2; i < CRC16_SLICES; ++i)
        crc = (uint16_t)(crc ^ t[(CRC16_SLICES - 1 - i) * CRC16_TABLE_ENTRIES + data[i]]);
    return crc;
}

#if defined(__x86_64__) && !defined(__OPTIMIZE_SIZE__)
// --- The CRC-16 by carry-less multiplication ---------------------------------
// Read as a polynomial over GF(2), the first byte's low bit the highest
// power (the order in which the CRC takes the bits), 16 bytes are one of
// degree below 128, and the CRC of a message M is M x^16 mod P, P = x^16 +
// x^15 + x^2 + 1. Four running values take every fourth 16 bytes: S x^512
// plus the next 16 bytes keeps each value congruent to what it took, and
// S x^512 mod P comes from S's halves H x^64 + L as H (x^576 mod P) + L
// (x^512 mod P), two carry-less products of 64 by 16 bits (the product of
// two operands in this order comes out one power higher: hence x^575 and
// x^511). The four fold into one the same way over 128 bits, and the CRC of
// the whole is the CRC of that value's 16 bytes.

// x^n mod P, bit i the coefficient of x^i.
static constexpr uint16_t x_power_mod(uint16_t n)
{
    uint32_t r = 1;
    for (; n != 0; --n) {
        r <<= 1;
        if (r & 0x10000)
            r ^= 0x18005;
    }
    return (uint16_t)r;
}

// A polynomial of degree below 16 as a 64-bit operand in the CRC's order: x^i at bit 63 - i.
static constexpr long long reflected(uint16_t r)
{
    unsigned long long operand = 0;
    for (uint8_t i = 0; i < 16; ++i)
        if (r >> i & 1)
            operand |= 1ull << (63 - i);
    return (long long)operand;
}

// The operands of the folds over 512 and over 128 bits, for H and for L.
static constexpr long long FOLD_512_HIGH = reflected(x_power_mod(512 + 64 - 1));
static constexpr long long FOLD_512_LOW = reflected(x_power_mod(512 - 1));
static constexpr long long FOLD_128_HIGH = reflected(x_power_mod(128 + 64 - 1));
static constexpr long long FOLD_128_LOW = reflected(x_power_mod(128 - 1));

typedef long long Lanes __attribute__((vector_size(16)));

// A value congruent to S x^n mod P, of degree below 80; keys hold the
// operands for the halves, H's in the lower lane.
__attribute__((target("pclmul"))) static inline Lanes fold_lanes(Lanes s, Lanes keys)
{
    return __builtin_ia32_pclmulqdq128(s, keys, 0x00) ^ __builtin_ia32_pclmulqdq128(s, keys, 0x11);
}

static inline Lanes load_lanes(const uint8_t *p)
{
    Lanes lanes;
    memcpy(&lanes, p, sizeof lanes);
    return lanes;
}

// The CRC of the 16-byte pieces of the count bytes at data (64 or more),
// folded into crc; data and count are left at the bytes behind them.
__attribute__((target("pclmul"))) static uint16_t fold_crc16_carryless(uint16_t crc, const uint8_t *&data,
                                                                       uint16_t &count)
{
    const Lanes by_four = {FOLD_512_HIGH, FOLD_512_LOW};
    const Lanes by_one = {FOLD_128_HIGH, FOLD_128_LOW};
    Lanes s[4];
    for (int i = 0; i < 4; ++i)
        s[i] = load_lanes(data + 16 * i);
    // The CRC so far stands for the message before: XORed into the first
    // two bytes, as the bytewise fold would take it.
    s[0][0] ^= crc;
    for (data += 64, count = (uint16_t)(count - 64); count >= 64; data += 64, count = (uint16_t)(count - 64))
        for (int i = 0; i < 4; ++i)
            s[i] = fold_lanes(s[i], by_four) ^ load_lanes(data + 16 * i);
    Lanes one = s[0];
    for (int i = 1; i < 4; ++i)
        one = fold_lanes(one, by_one) ^ s[i];
    for (; count >= 16; data += 16, count = (uint16_t)(count - 16))
        one = fold_lanes(one, by_one) ^ load_lanes(data);
    uint8_t bytes[16];
    memcpy(bytes, &one, sizeof bytes);
    return fold_crc16_slices(0, bytes);
}
#endif

// The CRC-16 of data folded into crc: CRC16_SLICES bytes per step where
// they are there, 64 and more by carry-less multiplication where the
// processor has it, then one at a time.
uint16_t fold_crc16(uint16_t crc, const uint8_t *data, uint16_t count)
{
#if defined(__x86_64__) && !defined(__OPTIMIZE_SIZE__)
    if (count >= 64 && __builtin_cpu_supports("pclmul"))
        crc = fold_crc16_carryless(crc, data, count);
#endif
    for (; count >= CRC16_SLICES; count = (uint16_t)(count - CRC16_SLICES), data += CRC16_SLICES)
        crc = fold_crc16_slices(crc, data);
    const uint16_t *t = crc16.crc16_table;
    for (; count != 0; --count, ++data)
        crc = (uint16_t)(t[(crc ^ *data) & 0xFF] ^ (crc >> 8));
    return crc;
}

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

#else

// The DOS loops decode into the window itself, which is the ring.
static void keep_block(uint16_t, uint8_t *)
{
}

#endif

void write_block(int16_t handle, uint16_t count, const uint8_t *data)
{
    EntryExtractor &x = entry_extractor;
    if (x.activity_count == READING_WRITING_EVERY - 1) {
        show_activity(ACTIVITY_READING_WRITING);
        x.activity_count = 0;
    } else {
        ++x.activity_count;
    }
    // After a failed write nothing more is written: the file is lost anyway.
    if (handle != CRC_ONLY_OUTPUT && (x.failed || handle < 0 || write_bytes(handle, data, count) != (int32_t)count))
        x.failed = 1;
    x.entry_crc = fold_crc16(x.entry_crc, data, count);
    show_activity(ACTIVITY_EXTRACTING);
}

uint16_t extract_entry_to(int16_t archive, int16_t output, uint32_t compressed_size, uint32_t unpacked_size)
{
    EntryExtractor &x = entry_extractor;
    if (prepare_extractor() != 0) {
        x.failed = 1;
        return 0xFFFF;
    }
    x.failed = 0;
    x.activity_count = 0;
    input_buffer.handle = archive;
    x.output_handle = output;
    if (output < 0 && output != CRC_ONLY_OUTPUT)
        x.failed = 1;
    input_buffer.unread = compressed_size;
    bit_reader.byte_budget = compressed_size;
    // The count lies whole inside the entry's data and is the header's size,
    // or the entry is damaged and nothing of it is decoded, however many
    // bytes its stream would give.
    uint8_t count[ENTRY_COUNT_BYTES];
    x.damaged = compressed_size < ENTRY_COUNT_BYTES ||
                read_bytes(archive, count, ENTRY_COUNT_BYTES) != ENTRY_COUNT_BYTES ||
                ((uint32_t)count[0] | (uint32_t)count[1] << 8 | (uint32_t)count[2] << 16 | (uint32_t)count[3] << 24) !=
                    unpacked_size;
    x.remaining = x.damaged ? 0 : unpacked_size;
    input_buffer.pos = FORCE_REFILL;
    input_buffer.fill = FORCE_REFILL;
    x.entry_crc = 0;
    start_decoder();
    x.pending_copy = 0;
    uint32_t total = x.remaining;
    while (x.remaining != 0) {
        uint16_t n = x.remaining < WINDOW_BYTES ? (uint16_t)x.remaining : (uint16_t)WINDOW_BYTES;
        decode_block(n, x.window);
        x.damaged = (uint8_t)read_past_budget();
        if (!x.damaged)
            write_block(x.output_handle, n, x.window + BLOCK_OFFSET);
        // A block cut short enters the window too, as the ring has it.
        keep_block(n, x.window);
        if (x.damaged)
            break;
        x.remaining -= n;
        progress_done = total - x.remaining;
        update_bar();
    }
    return x.failed ? (uint16_t)(x.entry_crc ^ 0xFFFF) : x.entry_crc;
}

uint16_t extract_entry(int16_t archive, const char *target_path, uint32_t compressed_size, uint32_t unpacked_size)
{
    if (prepare_extractor() != 0) {
        entry_extractor.failed = 1;
        return 0xFFFF;
    }
    show_activity(ACTIVITY_EXTRACTING);
    int16_t output = create_file(target_path);
    uint16_t crc = extract_entry_to(archive, output, compressed_size, unpacked_size);
    if (output >= 0 && close_file(output) != 0) {
        entry_extractor.failed = 1;
        crc = (uint16_t)(entry_extractor.entry_crc ^ 0xFFFF);
    }
    return crc;
}

int16_t extract_failed()
{
    return entry_extractor.failed;
}

int16_t extract_damaged()
{
    return entry_extractor.damaged;
}
