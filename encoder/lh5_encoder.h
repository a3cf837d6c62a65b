// -lh5- compressor: LZ77 over an 8,192-byte window with static Huffman codes
// per block, written in exactly the block format the stub's decoder reads.
// Host only; never linked into the stub.
#ifndef ENCODER_LH5_ENCODER_H
#define ENCODER_LH5_ENCODER_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

enum {
    LH5_MIN_LEVEL = 1,
    LH5_MAX_LEVEL = 9,
    LH5_DEFAULT_LEVEL = 6,
    LH5_MAX_CODE_BITS = 16,       // fixed by the format
};

// Largest number of literal/length symbols the encoder puts into one block.
extern const uint32_t lh5_max_block_symbols;

// What the encoder did, for tests and benchmarks.
struct Lh5Stats {
    std::vector<uint32_t> block_symbols;   // symbols of each block, in order
    int longest_code = 0;                   // longest code word written, in bits
};

// Called now and then with the number of input bytes consumed so far.
using Lh5Progress = std::function<void(size_t done)>;

// Compresses size bytes into an -lh5- bit stream (without the 4-byte output
// count that precedes it in a payload). Empty input gives an empty stream.
// level runs from LH5_MIN_LEVEL (fastest) to LH5_MAX_LEVEL (smallest).
// Sections of the input are encoded on up to threads threads (0: as many as
// the machine has, at most 8); the stream does not depend on the number.
std::vector<uint8_t> lh5_encode(const uint8_t *data, size_t size, int level,
                                const Lh5Progress &progress = nullptr, Lh5Stats *stats = nullptr,
                                int threads = 0);

// Huffman code lengths for the frequencies, none above limit. Symbols of
// frequency 0 get 0; with two or more used symbols the code is complete; a
// single used symbol gets length 1. Codes of the format only: more than 510
// symbols, a limit outside 1 to 16 or more used symbols than 2^limit give an
// empty result.
std::vector<uint8_t> limited_code_lengths(const std::vector<uint32_t> &frequencies, int limit);

#endif
