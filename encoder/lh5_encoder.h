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
};

// Bytes of input encoded as one unit: inputs are read and encoded in
// sections of this size, on as many threads as there are sections at hand.
extern const size_t lh5_section_bytes;

// What the encoder did, for tests and benchmarks.
struct Lh5Stats {
    std::vector<uint32_t> block_symbols;   // symbols of each block, in order
    int longest_code = 0;                   // longest code word written, in bits
};

// One input: its size, and how to read length bytes of it at offset into
// buffer (false: the input cannot be read). Called from any thread, for
// ranges of a section and the window in front of it.
struct Lh5Input {
    uint64_t size;
    std::function<bool(uint64_t offset, uint8_t *buffer, size_t length)> read;
};

// Where the streams go. Every call comes on the thread that called
// lh5_encode_inputs, in the order of the inputs and of their bytes: consumed
// (if set) with the input bytes each section covers, write with the bytes of
// the input's stream as they are finished, then finish once the stream is
// complete. A false result from write or finish stops the work.
struct Lh5Sink {
    std::function<void(size_t input, const uint8_t *bytes, size_t length)> consumed;
    std::function<bool(size_t input, const uint8_t *bytes, size_t length)> write;
    std::function<bool(size_t input, const Lh5Stats &stats)> finish;
};

enum class Lh5Result { OK, READ_FAILED, WRITE_FAILED };

// Encodes each input into an -lh5- bit stream (without the 4-byte output
// count that precedes it in a payload); an empty input gives an empty
// stream. level runs from LH5_MIN_LEVEL (fastest) to LH5_MAX_LEVEL
// (smallest). Sections of all inputs are encoded on up to threads threads (0:
// as many as the process may run on, at most 8) with a bounded number of
// finished sections waiting; the streams do not depend on the number. What a
// worker thread throws (std::bad_alloc) comes out of this call.
Lh5Result lh5_encode_inputs(const std::vector<Lh5Input> &inputs, int level, int threads, const Lh5Sink &sink);

// Called now and then with the number of input bytes consumed so far.
using Lh5Progress = std::function<void(size_t done)>;

// One input held in memory, encoded into a stream held in memory.
std::vector<uint8_t> lh5_encode(const uint8_t *data, size_t size, int level,
                                const Lh5Progress &progress = nullptr, Lh5Stats *stats = nullptr,
                                int threads = 0);

// Threads the process may run on (its affinity mask), at least 1.
int lh5_available_cpus();

// Huffman code lengths for the frequencies, none above limit. Symbols of
// frequency 0 get 0; with two or more used symbols the code is complete; a
// single used symbol gets length 1. Codes of the format only: more than 510
// symbols, a limit outside 1 to 16 or more used symbols than 2^limit give an
// empty result.
std::vector<uint8_t> limited_code_lengths(const std::vector<uint32_t> &frequencies, int limit);

#endif
