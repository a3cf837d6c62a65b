// Streams that break each limit of the format's arrays, for the decoder's
// robustness tests and as fuzzing seeds.
#ifndef TESTS_DECODER_MALFORMED_STREAMS_H
#define TESTS_DECODER_MALFORMED_STREAMS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace lh5 {

struct MalformedEntry {
    std::string what;
    std::vector<uint8_t> data; // 4-byte output count, then the stream
    bool runs_out;             // needs more bits than it holds for its count
};

std::vector<MalformedEntry> malformed_entries();

} // namespace lh5

#endif
