// The decoder's entry extraction and its innermost loop, the decoding of a
// block's symbols with the match copy.
#include "decoder/decoder.h"

#include <stddef.h>
#include <string.h>

#include "decoder/decoder_internal.h"
#include "platform/platform.h"
#include "tui/progress.h"

InputBuffer input_buffer;
BitReader bit_reader;
HuffmanTables huffman_tables;
EntryExtractor entry_extractor;
Crc16 crc16;

enum {
    READING_WRITING_EVERY = 4,   // "Reading/Writing" while every 4th block is written
    CRC16_POLYNOMIAL = 0xA001,
};

// A short loop of a fixed count made straight code, but where the code is
// built for size (the stubs), which also leave out a few of the fast paths;
// a stub with the room for them takes them (SFX_DECODER_FAST_PATHS).
#if defined(__OPTIMIZE_SIZE__) && !defined(SFX_DECODER_FAST_PATHS)
static const bool BUILT_FOR_SIZE = true;
#define UNROLLED(count)
#else
static const bool BUILT_FOR_SIZE = false;
#define UNROLLED(count) PRAGMA(GCC unroll count)
#endif

// The tree steps of a code word longer than the direct table's table_bits,
// from node x, on the bits of word below them. A walk that a malformed code
// sends deeper than 16 bits (or round a loop) gives symbol 0. Here, beside
// the decoding loop, which has it inlined where built for speed.
uint16_t walk_tree(uint16_t x, uint16_t word, uint8_t table_bits, uint16_t symbols)
{
    for (uint16_t mask = (uint16_t)(1u << (MAX_CODE_LENGTH - 1 - table_bits)); mask != 0; mask >>= 1) {
        x = huffman_tables.children[(word & mask ? TREE_NODES : 0) + x];
        if (x < symbols)
            return x;
    }
    return 0;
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
// out of the loop.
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


#else

// The DOS loops decode into the window itself, which is the ring.
static void keep_block(uint16_t, uint8_t *)
{
}

#endif

// 1 once the decoding has taken any of the zero bits behind the budget:
// they are the last ones brought in, so fewer bits are left than were added.
static int16_t read_past_budget()
{
    return bit_reader.bit_count < bit_reader.zero_bits;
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
