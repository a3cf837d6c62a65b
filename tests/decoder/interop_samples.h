// The files whose -lh5- streams the decoder must turn back byte for byte, on
// every build: those a real archiver packs, and those it would store
// uncompressed, as hand-made streams.
#ifndef TESTS_DECODER_INTEROP_SAMPLES_H
#define TESTS_DECODER_INTEROP_SAMPLES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/lzh/host_tools.h"
#include "tests/lzh/lzh_archive.h"

namespace lh5 {

struct Sample {
    std::string name;   // a DOS 8.3 name
    std::vector<uint8_t> bytes;
};

// Prose, program text, a binary table, one byte repeated, sizes around the
// 8,192-byte block, and one long enough for several of the archiver's blocks
// and for the 16,000-byte input refills to split its stream.
std::vector<Sample> archiver_samples();
// One byte, and incompressible bytes: the archiver stores these as they are.
std::vector<Sample> stored_samples();

// The samples written into dir, packed by jlha and read back, one member a
// sample in their order; false with a reason when that fails.
bool pack_with_jlha(const std::vector<Sample> &samples, const lzh::TempDir &dir, std::vector<lzh::Member> *members,
                    std::string *error);
// Members of one block of literals each, as the stream writer makes them.
std::vector<lzh::Member> hand_made_members(const std::vector<Sample> &samples);

} // namespace lh5

#endif
