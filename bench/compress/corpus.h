// Deterministic synthetic sample files for the encoder's conformance tests
// and the install benchmark: every byte comes from a fixed seed.
#ifndef BENCH_COMPRESS_CORPUS_H
#define BENCH_COMPRESS_CORPUS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace corpus {

struct Sample {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> prose(size_t size, uint32_t seed);      // words, Zipf-like, wrapped lines
std::vector<uint8_t> source(size_t size, uint32_t seed);     // C-like code
std::vector<uint8_t> records(size_t size, uint32_t seed);    // fixed-layout binary records
std::vector<uint8_t> noise(size_t size, uint32_t seed);      // incompressible bytes
std::vector<uint8_t> mixed(size_t size, uint32_t seed);      // the kinds above in turns

// The conformance files: each kind, one repeated byte, and the sizes around
// the decoder's block and window edges.
std::vector<Sample> standard_corpus();

} // namespace corpus

#endif
