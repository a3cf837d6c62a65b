// -lh5- entry decoder: bit input, Huffman code tables, window copy and CRC-16.
//
// An entry's compressed data is a 4-byte output count followed by a bit
// stream of blocks, each a symbol count, three canonical Huffman codes sent as
// code lengths, and the block's symbols. Every buffer is taken once per run by
// prepare_extractor; all state lives in the single static instances below.
#ifndef DECODER_DECODER_H
#define DECODER_DECODER_H

#include <stdint.h>

// Sizes fixed by the format and by the buffer layout.
enum {
    INPUT_CHUNK_BYTES = 16000,     // one refill of InputBuffer::data
    FORCE_REFILL = 32000,          // pos and fill at entry set-up: the first byte refills
    WINDOW_BYTES = 8192,           // sliding window; an output block at most
    WINDOW_MASK = WINDOW_BYTES - 1,
#ifdef SFX_DECODER_LOOPS_IN_ASSEMBLY
    // The DOS loops use the window as a ring that is the output block too.
    BLOCK_OFFSET = 0,
    WINDOW_BUFFER_BYTES = WINDOW_BYTES,
    CRC16_SLICES = 4,              // bytes folded into the CRC-16 per step: one word
#else
    // Elsewhere the block follows the window's 8,192 bytes of history, so no
    // match source wraps; behind it the slack takes the rest of a match that
    // runs past the block's end and the last 8-byte word of a word-wise copy.
    BLOCK_OFFSET = WINDOW_BYTES,
    WINDOW_SLACK = 256 + 8,
    WINDOW_BUFFER_BYTES = 2 * WINDOW_BYTES + WINDOW_SLACK,
#if defined(__OPTIMIZE_SIZE__) && (defined(__aarch64__) || defined(__riscv))
    // The arm64 and riscv64 stubs fold two bytes a step, 256 and 344 bytes
    // of code less than sixteen: no benchmark times them, and under qemu,
    // where they run here, the code's layout moves their speed by more
    // than the step does. The 32-bit stubs keep eight slices (a fifth of a
    // check's time on i386), and x86-64's sixteen are benchmarked.
    CRC16_SLICES = 2,
#else
    CRC16_SLICES = 2 * sizeof(uintptr_t),  // two words
#endif
#endif
    LITLEN_SYMBOLS = 510,          // bytes 0-255, match lengths 3-256
    DISTANCE_SYMBOLS = 14,         // distance classes 0-13
    CODE_LENGTH_SYMBOLS = 19,      // the code that codes the literal/length lengths
    AUX_LENGTH_ENTRIES = 19,       // aux_lengths serves the code-length and distance codes
    LITLEN_TABLE_BITS = 12,
    AUX_TABLE_BITS = 8,
    LITLEN_TABLE_ENTRIES = 1 << LITLEN_TABLE_BITS,
    AUX_TABLE_ENTRIES = 1 << AUX_TABLE_BITS,
    TREE_NODES = 2 * LITLEN_SYMBOLS - 1,
    MAX_CODE_LENGTH = 16,
    MIN_MATCH = 3,                 // symbol s >= 256 copies s - 253 bytes
    CODE_LENGTH_ZERO_RUN_AT = 3,   // the 2-bit zero-run field follows the third length
    ENTRY_COUNT_BYTES = 4,         // the output count in front of an entry's stream
    CRC16_TABLE_BYTES = CRC16_SLICES * 512,
    // The buffers of prepare_extractor, one block: 39,549 bytes on DOS, 54,141 on
    // a 64-bit host.
    DECODER_BUFFER_BYTES = 29309 + WINDOW_BUFFER_BYTES + CRC16_TABLE_BYTES,
};

// Hands out the archive's bytes from 16,000-byte chunks.
struct InputBuffer {
    uint8_t *data;    // the chunk read last
    uint16_t fill;    // bytes the last refill placed in data
    uint16_t pos;     // index of the next byte to hand out
    uint32_t unread;  // bytes later refills may still ask for; less 16,000 per refill
    int16_t handle;   // the archive
};

// The bit buffer is the machine word: 64 bits on the host, 32 on DOS, where
// the 386 shifts and loads 32 bits as cheaply as 16.
typedef uintptr_t BitBuffer;

// The next bits of the stream, most significant bit first.
struct BitReader {
    BitBuffer bits;        // the next bit_count bits from the top; below them the
                           // stream's next bits or 0
    uint8_t bit_count;     // 16 to BIT_BUFFER_BITS - 1 between calls
    uint32_t byte_budget;  // bytes still to take from InputBuffer; then zero bytes
    uint32_t zero_bits;    // zero bits brought in once the budget was spent
};

// Code lengths, direct lookup tables and tree nodes of the current block. A
// table or child value below its code's symbol count is a symbol, any other
// is a node index into children.
struct HuffmanTables {
    uint8_t *litlen_lengths;   // LITLEN_SYMBOLS entries
    uint16_t *litlen_table;    // by the 12 leading bits of bit_word()
    uint8_t *aux_lengths;      // code-length code, then distance code lengths
    uint16_t *aux_table;       // by the 8 leading bits, for the code in aux_lengths
    uint16_t *children;        // 2 * TREE_NODES entries: the next node on a 0 bit, then
                               // TREE_NODES on, the next node on a 1 bit
    uint16_t block_remaining;  // literal/length symbols still to come in the block
    uint16_t only_literal;     // the byte every symbol of the block is, taking no bits
                               // (a one-symbol literal code), else 256
};

struct EntryExtractor {
    uint8_t *window;         // the window, then (but on DOS) the output block
    uint16_t pending_copy;   // bytes of the current match still to copy (elsewhere: copied
                             // already, past the block's end)
    uint16_t copy_pos;       // window index of the next byte to copy (DOS)
    uint32_t remaining;      // bytes still to produce for the entry
    int16_t output_handle;   // the target file
    uint8_t activity_count;  // blocks written since "Reading/Writing" was shown
    uint16_t entry_crc;      // CRC-16 of the bytes produced so far
    uint8_t failed;          // the target could not be created, written or closed
    uint8_t damaged;         // the stream does not hold the entry's bytes
};

struct Crc16 {
    // CRC-16/ARC (reflected 0xA001) of byte i followed by k zero bytes at
    // k * 256 + i, k 0 to CRC16_SLICES - 1: CRC16_SLICES bytes fold in one step.
    uint16_t *crc16_table;
};

extern InputBuffer input_buffer;
extern BitReader bit_reader;
extern HuffmanTables huffman_tables;
extern EntryExtractor entry_extractor;
extern Crc16 crc16;

// --- Bit input --------------------------------------------------------------
// The next archive byte, or -1 once a refill came back short (or empty, or
// failed): the data is then used up for the rest of the entry.
int16_t next_byte();
// The next 16 bits of the stream, bit 15 first.
inline uint16_t bit_word()
{
    return (uint16_t)(bit_reader.bits >> (sizeof(BitBuffer) * 8 - 16));
}
// Drops the n leading bits of the stream. A malformed stream may ask for
// more than 16; the bits are then consumed alike.
void shift_bits(uint8_t n);
// The n (0 to 16) leading bits as a number, then consumed.
uint16_t read_bits(uint8_t n);
// Clears the bit reader and brings in the stream's first bits.
void start_bits();

// --- Huffman code tables --------------------------------------------------------
// Primes the bit reader; the first decode_litlen then reads a block header.
void start_decoder();
// Lengths of a small code of symbols symbols, its count field count_bits
// wide, with the zero-run field after length zero_run_at (0: none).
void read_aux_lengths(uint16_t symbols, uint8_t count_bits, uint8_t zero_run_at);
void read_litlen_lengths();
// Builds the canonical code of lengths[0 .. symbols - 1] into a direct table
// of table_bits and, for longer code words, the tree nodes from symbols up.
// The lengths from used on are 0 and are not looked at.
void build_table(uint16_t symbols, uint16_t used, const uint8_t *lengths, uint8_t table_bits, uint16_t *table);
// The symbol count and the three codes of the next block.
void read_block_header();

// --- Entry extraction -----------------------------------------------------------
// Takes every decoder buffer once per run, in a fixed order, clears the
// window and tables and fills the CRC-16 table. Does nothing once done.
// 0, or -1 when the heap refused a buffer (none is then held).
int16_t prepare_extractor();

// Decodes the entry whose compressed data (4-byte output count, then the bit
// stream) starts at the archive's current position into target_path, and
// returns the CRC-16 of the bytes written. "Extracting     " is shown before
// the target is created. The archive is left somewhere past the count; the
// caller seeks to the next header.
//
// When the target cannot be created, written or closed, or the decoder's
// buffers could not be taken, extract_failed() gives 1 afterwards: check it
// beside the CRC. A failed target still has its stream decoded, and the CRC
// returned is then the decoded bytes' CRC inverted, so a sound stream never
// compares equal to its header's crc. Without buffers nothing is created or
// decoded and 0xFFFF is returned: only extract_failed() tells that for sure.
//
// When the stream cannot give the entry's unpacked_size bytes, extract_damaged()
// gives 1 afterwards: the count is not in the file or not unpacked_size
// (nothing is decoded then), or the stream runs out (the decoding stops at the
// block that took bits beyond the entry's data and the 4 bytes it may read
// ahead, and that block is not written). The file holds only the blocks
// before, and the CRC returned is theirs.
uint16_t extract_entry(int16_t archive, const char *target_path, uint32_t compressed_size, uint32_t unpacked_size);
// The same into output, a file open for writing that is left open (-1 counts
// as a target that cannot be written), or CRC_ONLY_OUTPUT, which takes no
// bytes: the entry is decoded for its CRC alone. Whoever made output has
// shown "Extracting     " before.
enum { CRC_ONLY_OUTPUT = -2 };
uint16_t extract_entry_to(int16_t archive, int16_t output, uint32_t compressed_size, uint32_t unpacked_size);

// 1 when the last extraction did not produce its file in full, else 0.
int16_t extract_failed();
// 1 when the last extraction found its stream damaged, else 0.
int16_t extract_damaged();

// Fills window positions BLOCK_OFFSET to BLOCK_OFFSET + count - 1 (count 1
// to 8,192) with the entry's next bytes; a match cut by the block end
// carries on in the next block.
void decode_block(uint16_t count, uint8_t *window);
// Writes a block, folds it into entry_crc and switches the activity text.
void write_block(int16_t handle, uint16_t count, const uint8_t *data);

// The CRC-16 of count bytes of data folded into crc.
uint16_t fold_crc16(uint16_t crc, const uint8_t *data, uint16_t count);
// Stores value into the count (1 or more) entries from slots on.
void fill_slots(uint16_t *slots, uint16_t count, uint16_t value);

// --- What an assembly decode_block leaves to the C++ -------------------------
// Fills the bit buffer byte by byte, at the edges of the chunk and the budget.
void refill_bytewise();
// The symbol of a code word longer than the direct table's table_bits bits,
// from the table's value x, a node, and the stream's next 16 bits, word.
uint16_t walk_tree(uint16_t x, uint16_t word, uint8_t table_bits, uint16_t symbols);

#endif
