// Hand-made -lh5- streams for tests: a bit writer, canonical code words and
// writers for each part of a block, so a test can state exactly which form
// of the format it sends.
#ifndef TESTS_DECODER_STREAM_WRITER_H
#define TESTS_DECODER_STREAM_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace lh5 {

// Most significant bit first, as the decoder reads.
class BitWriter {
public:
    void put(uint32_t value, int width);
    // The bytes so far, the last one padded with zero bits.
    std::vector<uint8_t> bytes() const;
    size_t bit_count() const { return bits_; }

private:
    std::vector<uint8_t> out_;
    size_t bits_ = 0;
};

// One literal/length symbol; distance is the distance value (0 to 8,191,
// copying from distance + 1 bytes back) behind a match symbol.
struct Token {
    uint16_t symbol;
    uint16_t distance;
};
Token literal(uint8_t byte);
Token match(uint16_t length, uint16_t distance); // length 3 to 256

// The bytes that a token list stands for.
std::vector<uint8_t> expand(const std::vector<Token> &tokens);
// Every byte as a literal.
std::vector<Token> literals(const std::vector<uint8_t> &bytes);

// Canonical code words of a set of lengths (0: no code word).
std::vector<uint16_t> canonical_codes(const std::vector<uint8_t> &lengths);

// A code as the block sends it: a list of lengths (trailing zeros may be
// left out), or the one-symbol form when single is set.
struct Code {
    std::vector<uint8_t> lengths;
    bool single = false;
    uint16_t only = 0;
};
Code one_symbol(uint16_t symbol);
Code lengths_code(std::vector<uint8_t> lengths);

// Complete codes used by most tests: literal/length symbols of 9 bits (the
// last two of 8), distance classes of 4 bits (0 and 1 of 3), a code-length
// code of 4 and 5 bits.
Code flat_litlen();
Code flat_distance();
Code flat_code_length();

struct Block {
    Code code_length = flat_code_length();
    Code litlen = flat_litlen();
    Code distance = flat_distance();
    // Up to 65,536; the symbol count field sends 65,536 as 0.
    std::vector<Token> tokens;
    // The zero-run field after the third code-length length.
    uint8_t code_length_zero_run = 0;
    // Extra distance lengths sent past the 14th (they must be ignored).
    std::vector<uint8_t> distance_extra_lengths;
};

// A length field: 3 bits, or 7 followed by one 1 bit per step above 7 and a 0.
void put_length_field(BitWriter &w, uint8_t q);
// The symbol count field and the three codes; the tokens are not looked at.
void put_block_header(BitWriter &w, const Block &block, uint16_t count_field);
// The whole block, header and symbols.
void put_block(BitWriter &w, const Block &block);

// A stream of the blocks, with a 4-byte output count of the expanded size
// in front: the compressed data of one payload entry.
std::vector<uint8_t> entry_data(const std::vector<Block> &blocks, std::vector<uint8_t> *expected);
// The entry's compressed data for a raw bit stream and an output count.
std::vector<uint8_t> entry_data(const std::vector<uint8_t> &stream, uint32_t output_count);

// The compressed data of an entry of 4 GiB - 1 zero bytes in about a
// kilobyte: 256 block headers, each for 65,536 matches of 256 zero bytes
// whose codes take no bits, behind the output count 0xFFFFFFFF.
std::vector<uint8_t> four_gib_of_zeros();

} // namespace lh5

#endif
