// The decoder's bit input: the archive's bytes, within the entry's budget,
// into the bit reader.
#include "decoder/decoder.h"

#include "decoder/decoder_internal.h"
#include "platform/platform.h"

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
// that the block's symbols, decoded by the loop in decoder.cpp, never
// notice.
void shift_bits(uint8_t n)
{
    // Only a malformed length field asks for more than 16 bits.
    do {
        uint8_t step = n > MAX_CODE_LENGTH ? (uint8_t)MAX_CODE_LENGTH : n;
        drop_bits(step);
        n = (uint8_t)(n - step);
    } while (n != 0);
}

void start_bits()
{
    bit_reader.bits = 0;
    bit_reader.bit_count = 0;
    bit_reader.zero_bits = 0;
    refill_bits();
}
