#include "decoder/decoder.h"

#include <string.h>

#include "platform/platform.h"
#include "tui/progress.h"

InputBuffer input_buffer;
BitReader bit_reader;
HuffmanTables huffman_tables;
EntryExtractor entry_extractor;
Crc16 crc16;

enum {
    ACTIVITY_EXTRACTING = 1,
    ACTIVITY_READING_WRITING = 2,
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

void shift_bits(uint8_t n)
{
    BitReader &b = bit_reader;
    // Only a malformed length field asks for more than 16 bits.
    while (n > MAX_CODE_LENGTH) {
        shift_bits(MAX_CODE_LENGTH);
        n = (uint8_t)(n - MAX_CODE_LENGTH);
    }
    b.bit_word = n == MAX_CODE_LENGTH ? 0 : (uint16_t)(b.bit_word << n);
    while (n > b.pending_bits) {
        n = (uint8_t)(n - b.pending_bits);
        // The byte's unused bits land at the bottom of the gap; the shift
        // stays below 16 so it is defined where int has 16 bits.
        if (n < MAX_CODE_LENGTH)
            b.bit_word |= (uint16_t)((uint16_t)b.pending_byte << n);
        if (b.byte_budget != 0) {
            --b.byte_budget;
            b.pending_byte = (uint8_t)next_byte();
        } else {
            b.pending_byte = 0;
        }
        b.pending_bits = 8;
    }
    b.pending_bits = (uint8_t)(b.pending_bits - n);
    b.bit_word |= (uint16_t)(b.pending_byte >> b.pending_bits);
}

uint16_t read_bits(uint8_t n)
{
    uint16_t value = n == 0 ? 0 : (uint16_t)(bit_reader.bit_word >> (MAX_CODE_LENGTH - n));
    shift_bits(n);
    return value;
}

void start_bits()
{
    bit_reader.bit_word = 0;
    bit_reader.pending_byte = 0;
    bit_reader.pending_bits = 0;
    shift_bits(MAX_CODE_LENGTH);
}

// --- Huffman code tables ----------------------------------------------------------

void start_decoder()
{
    start_bits();
    huffman_tables.block_remaining = 0;
}

// One symbol of a code: a direct lookup by the table_bits leading bits, then
// tree steps for longer code words. A pattern no code word covers gives
// symbol 0, and a walk that a malformed code sends deeper than 16 bits
// (or round a loop) stops there too.
static uint16_t decode_symbol(const uint16_t *table, uint8_t table_bits, uint16_t symbols,
                              const uint8_t *lengths)
{
    uint16_t word = bit_reader.bit_word;
    uint16_t x = table[word >> (MAX_CODE_LENGTH - table_bits)];
    if (x >= symbols) {
        uint16_t mask = (uint16_t)(1u << (MAX_CODE_LENGTH - 1 - table_bits));
        do {
            if (mask == 0) {
                x = 0;
                break;
            }
            x = (word & mask) ? huffman_tables.right_child[x] : huffman_tables.left_child[x];
            mask >>= 1;
        } while (x >= symbols);
    }
    shift_bits(lengths[x]);
    return x;
}

void build_table(uint16_t symbols, const uint8_t *lengths, uint8_t table_bits, uint16_t *table)
{
    // Indices 1 to 16 (start also 17) are used, as in the format's tables;
    // all arithmetic is modulo 2^16.
    uint16_t count[MAX_CODE_LENGTH + 1];
    uint16_t start[MAX_CODE_LENGTH + 2];
    uint16_t weight[MAX_CODE_LENGTH + 1];
    uint16_t table_entries = (uint16_t)(1u << table_bits);
    uint8_t unused_bits = (uint8_t)(MAX_CODE_LENGTH - table_bits);

    memset(count, 0, sizeof count);
    for (uint16_t s = 0; s < symbols; ++s)
        if (lengths[s] <= MAX_CODE_LENGTH)
            ++count[lengths[s]];
    start[1] = 0;
    for (uint8_t length = 1; length <= MAX_CODE_LENGTH; ++length)
        start[length + 1] = (uint16_t)(start[length] + (uint16_t)(count[length] << (MAX_CODE_LENGTH - length)));
    for (uint8_t length = 1; length <= table_bits; ++length) {
        start[length] = (uint16_t)(start[length] >> unused_bits);
        weight[length] = (uint16_t)(1u << (table_bits - length));
    }
    for (uint8_t length = (uint8_t)(table_bits + 1); length <= MAX_CODE_LENGTH; ++length)
        weight[length] = (uint16_t)(1u << (MAX_CODE_LENGTH - length));

    // Entries no short code word covers decode as symbol 0 or lead into the tree.
    uint16_t first_free = (uint16_t)(start[table_bits + 1] >> unused_bits);
    if (first_free != 0)
        memset(table + first_free, 0, (size_t)(table_entries - first_free) * sizeof *table);

    uint16_t next_node = symbols;
    uint16_t mask = (uint16_t)(1u << (MAX_CODE_LENGTH - 1 - table_bits));
    for (uint16_t s = 0; s < symbols; ++s) {
        uint8_t length = lengths[s];
        // Lengths above 16 come only from malformed streams: no code word.
        if (length == 0 || length > MAX_CODE_LENGTH)
            continue;
        uint16_t end = (uint16_t)(start[length] + weight[length]);
        if (length <= table_bits) {
            // An over-subscribed code would run past the table.
            for (uint16_t i = start[length]; i < end && i < table_entries; ++i)
                table[i] = s;
        } else {
            uint16_t k = start[length];
            uint16_t *slot = &table[k >> unused_bits];
            uint8_t steps = (uint8_t)(length - table_bits);
            while (steps != 0) {
                if (*slot == 0) {
                    // An over-subscribed code runs out of nodes: the symbol gets no code word.
                    if (next_node >= TREE_NODES)
                        break;
                    huffman_tables.left_child[next_node] = 0;
                    huffman_tables.right_child[next_node] = 0;
                    *slot = next_node++;
                }
                slot = (k & mask) ? &huffman_tables.right_child[*slot] : &huffman_tables.left_child[*slot];
                k = (uint16_t)(k << 1);
                --steps;
            }
            if (steps == 0)
                *slot = s;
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
    for (uint16_t i = 0; i < table_entries; ++i)
        table[i] = only;
}

// A zero run of run lengths from index i; the part of a malformed run past
// the array's entries is counted but not written. Gives the index behind it.
static uint16_t zero_lengths(uint8_t *lengths, uint16_t i, uint16_t run, uint16_t entries)
{
    for (; run != 0; --run, ++i)
        if (i < entries)
            lengths[i] = 0;
    return i;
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
        uint8_t q = (uint8_t)(bit_reader.bit_word >> (MAX_CODE_LENGTH - LENGTH_FIELD_BITS));
        if (q == 7) {
            for (uint16_t bit = 1u << 12; bit != 0 && (bit_reader.bit_word & bit); bit >>= 1)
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
    for (; i < symbols; ++i)
        lengths[i] = 0;
    build_table(symbols, lengths, AUX_TABLE_BITS, huffman_tables.aux_table);
}

void read_litlen_lengths()
{
    uint8_t *lengths = huffman_tables.litlen_lengths;
    uint16_t n = read_bits(LITLEN_COUNT_BITS);
    if (n == 0) {
        set_one_symbol(read_bits(LITLEN_COUNT_BITS), lengths, LITLEN_SYMBOLS, huffman_tables.litlen_table,
                       LITLEN_TABLE_ENTRIES);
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
    for (; i < LITLEN_SYMBOLS; ++i)
        lengths[i] = 0;
    build_table(LITLEN_SYMBOLS, lengths, LITLEN_TABLE_BITS, huffman_tables.litlen_table);
}

uint16_t decode_litlen()
{
    HuffmanTables &h = huffman_tables;
    if (h.block_remaining == 0) {
        h.block_remaining = read_bits(BLOCK_COUNT_BITS);
        read_aux_lengths(CODE_LENGTH_SYMBOLS, CODE_LENGTH_COUNT_BITS, CODE_LENGTH_ZERO_RUN_AT);
        read_litlen_lengths();
        read_aux_lengths(DISTANCE_SYMBOLS, DISTANCE_COUNT_BITS, 0);
    }
    // A count of 0 wraps to 65,535 here: that block holds 65,536 symbols.
    --h.block_remaining;
    return decode_symbol(h.litlen_table, LITLEN_TABLE_BITS, LITLEN_SYMBOLS, h.litlen_lengths);
}

uint16_t decode_distance()
{
    uint16_t s = decode_symbol(huffman_tables.aux_table, AUX_TABLE_BITS, DISTANCE_SYMBOLS,
                               huffman_tables.aux_lengths);
    if (s == 0)
        return 0;
    uint8_t extra = (uint8_t)(s - 1);
    return (uint16_t)((1u << extra) + read_bits(extra));
}

// --- Entry extraction -----------------------------------------------------------

void prepare_extractor()
{
    HuffmanTables &h = huffman_tables;
    if (h.litlen_table)
        return;
    // Taken in this order and never given back. If one is refused, the rest
    // are given back so that a later call can try again.
    enum { BUFFERS = 9 };
    static const uint16_t sizes[BUFFERS] = {
        INPUT_CHUNK_BYTES,         // data
        LITLEN_TABLE_ENTRIES * 2,  // litlen_table
        AUX_TABLE_ENTRIES * 2,     // aux_table
        WINDOW_BYTES,              // window
        TREE_NODES * 2,            // left_child
        TREE_NODES * 2,            // right_child
        LITLEN_SYMBOLS,            // litlen_lengths
        AUX_LENGTH_ENTRIES,        // aux_lengths
        CRC16_TABLE_ENTRIES * 2,   // crc16_table
    };
    static_assert(INPUT_CHUNK_BYTES + LITLEN_TABLE_ENTRIES * 2 + AUX_TABLE_ENTRIES * 2 + WINDOW_BYTES +
                          TREE_NODES * 4 + LITLEN_SYMBOLS + AUX_LENGTH_ENTRIES + CRC16_TABLE_ENTRIES * 2 ==
                      DECODER_BUFFER_BYTES,
                  "the decoder's buffers");
    void *blocks[BUFFERS];
    for (uint16_t i = 0; i < BUFFERS; ++i) {
        blocks[i] = allocate_block(sizes[i]);
        if (!blocks[i]) {
            while (i != 0)
                free_block(blocks[--i]);
            return;
        }
        // Nothing is ever read before it is written in a sound stream; a
        // malformed one then meets zeros, never stale heap contents.
        memset(blocks[i], 0, sizes[i]);
    }
    input_buffer.data = (uint8_t *)blocks[0];
    entry_extractor.window = (uint8_t *)blocks[3];
    h.left_child = (uint16_t *)blocks[4];
    h.right_child = (uint16_t *)blocks[5];
    h.litlen_lengths = (uint8_t *)blocks[6];
    h.aux_lengths = (uint8_t *)blocks[7];
    h.aux_table = (uint16_t *)blocks[2];
    crc16.crc16_table = (uint16_t *)blocks[8];
    for (uint16_t i = 0; i < CRC16_TABLE_ENTRIES; ++i) {
        uint16_t r = i;
        for (uint8_t bit = 0; bit < 8; ++bit)
            r = (r & 1) ? (uint16_t)((r >> 1) ^ CRC16_POLYNOMIAL) : (uint16_t)(r >> 1);
        crc16.crc16_table[i] = r;
    }
    // Set last: it marks the preparation as done.
    h.litlen_table = (uint16_t *)blocks[1];
}

// Copies the current match on from window position *r, one byte at a time,
// so a match longer than its distance repeats what it has just written.
// Stops when the block is full (true) with the rest left in pending_copy.
static bool copy_match(uint8_t *window, uint16_t *r, uint16_t count)
{
    EntryExtractor &x = entry_extractor;
    uint16_t at = *r;
    while (x.pending_copy != 0) {
        window[at++] = window[x.copy_pos];
        x.copy_pos = (uint16_t)((x.copy_pos + 1) & WINDOW_MASK);
        --x.pending_copy;
        if (at == count) {
            *r = at;
            return true;
        }
    }
    *r = at;
    return false;
}

void decode_block(uint16_t count, uint8_t *window)
{
    EntryExtractor &x = entry_extractor;
    uint16_t r = 0;
    // A match that the last block cut off goes on first.
    if (copy_match(window, &r, count))
        return;
    for (;;) {
        uint16_t s = decode_litlen();
        if (s <= 255) {
            window[r++] = (uint8_t)s;
            if (r == count)
                return;
            continue;
        }
        x.pending_copy = (uint16_t)(s - (256 - MIN_MATCH));
        uint16_t d = decode_distance();
        x.copy_pos = (uint16_t)((r - d - 1) & WINDOW_MASK);
        if (copy_match(window, &r, count))
            return;
    }
}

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
    if (x.failed || handle < 0 || write_bytes(handle, data, count) != (int32_t)count)
        x.failed = 1;
    const uint16_t *table = crc16.crc16_table;
    uint16_t crc = x.entry_crc;
    for (uint16_t i = 0; i < count; ++i)
        crc = (uint16_t)(table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
    x.entry_crc = crc;
    show_activity(ACTIVITY_EXTRACTING);
}

uint16_t extract_entry_to(int16_t archive, int16_t output, uint32_t compressed_size)
{
    EntryExtractor &x = entry_extractor;
    prepare_extractor();
    if (!huffman_tables.litlen_table) {
        x.failed = 1;
        return 0xFFFF;
    }
    x.failed = 0;
    x.activity_count = 0;
    show_activity(ACTIVITY_EXTRACTING);
    input_buffer.handle = archive;
    x.output_handle = output;
    if (output < 0)
        x.failed = 1;
    input_buffer.unread = compressed_size;
    bit_reader.byte_budget = compressed_size;
    // A count cut short keeps zeros in its missing high-order bytes.
    uint8_t count_bytes[4] = {0, 0, 0, 0};
    read_bytes(archive, count_bytes, 4);
    x.remaining = (uint32_t)count_bytes[0] | (uint32_t)count_bytes[1] << 8 | (uint32_t)count_bytes[2] << 16 |
                  (uint32_t)count_bytes[3] << 24;
    input_buffer.pos = FORCE_REFILL;
    input_buffer.fill = FORCE_REFILL;
    x.entry_crc = 0;
    start_decoder();
    x.pending_copy = 0;
    uint32_t total = x.remaining;
    while (x.remaining != 0) {
        uint16_t n = x.remaining < WINDOW_BYTES ? (uint16_t)x.remaining : (uint16_t)WINDOW_BYTES;
        decode_block(n, x.window);
        write_block(x.output_handle, n, x.window);
        x.remaining -= n;
        progress_done = total - x.remaining;
        update_bar();
    }
    return x.failed ? (uint16_t)(x.entry_crc ^ 0xFFFF) : x.entry_crc;
}

uint16_t extract_entry(int16_t archive, const char *target_path, uint32_t compressed_size)
{
    prepare_extractor();
    if (!huffman_tables.litlen_table) {
        entry_extractor.failed = 1;
        return 0xFFFF;
    }
    int16_t output = create_file(target_path);
    uint16_t crc = extract_entry_to(archive, output, compressed_size);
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
