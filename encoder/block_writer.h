// Bit output and blocks: the symbol count, the three codes, then the tokens,
// most significant bit first as the decoder reads them.
#ifndef ENCODER_BLOCK_WRITER_H
#define ENCODER_BLOCK_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "encoder/lh5_encoder.h"
#include "encoder/lh5_format.h"

namespace lh5 {

struct BitWriter {
    std::vector<uint8_t> *bytes;
    uint64_t pending = 0;    // bits not yet forming a whole byte, low-aligned
    int pending_bits = 0;
};

// bits is 0 to 32.
void put_bits(BitWriter &writer, uint32_t value, int bits);
// Whole bytes behind the pending bits.
void put_bytes(BitWriter &writer, const uint8_t *bytes, size_t count);
// Zero bits up to the next byte boundary.
void flush_bits(BitWriter &writer);

// Writes tokens as blocks of at most MAX_BLOCK_SYMBOLS symbols each, each
// under its own code.
void write_blocks(BitWriter &writer, const Token *tokens, size_t count, Lh5Stats *stats);

} // namespace lh5

#endif
