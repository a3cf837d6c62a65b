// Streams made by a real archiver decode byte for byte.
#include <gtest/gtest.h>

#include "tests/decoder/harness.h"
#include "tests/decoder/interop_samples.h"
#include "tests/decoder/stream_writer.h"
#include "tests/lzh/lzh_archive.h"

namespace {

TEST(Interop, JlhaStreamsDecodeByteForByte) {
    std::vector<lh5::Sample> samples = lh5::archiver_samples();
    lzh::TempDir corpus;
    std::vector<lzh::Member> members;
    std::string error;
    ASSERT_TRUE(lh5::pack_with_jlha(samples, corpus, &members, &error)) << error;
    std::vector<std::string> names;
    for (const lh5::Sample &s : samples) names.push_back(s.name);

    // All entries back to back in one file, as in a payload: each entry's
    // look-ahead reads into the next one, the last one's runs past the end.
    std::vector<std::vector<uint8_t>> entries;
    for (size_t i = 0; i < members.size(); ++i) {
        ASSERT_EQ(members[i].method, "-lh5-") << names[i];
        ASSERT_EQ(members[i].crc, lzh::reference_crc16(samples[i].bytes.data(), samples[i].bytes.size()));
        entries.push_back(lh5::entry_data(members[i].stream, members[i].original_size));
    }
    DecoderHarness harness;
    std::vector<Extraction> results = harness.extract_all(entries, {}, names);
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(results[i].failed, 0) << names[i];
        EXPECT_EQ(results[i].crc, members[i].crc) << names[i];
        EXPECT_TRUE(results[i].output == samples[i].bytes) << names[i];
    }
}

// The archiver stores these cases uncompressed, so they come as made here;
// lhasa checks that the streams are sound -lh5- before the decoder sees them.
TEST(Interop, StoredCasesAsHandMadeStreamsMatchLhasa) {
    std::vector<lh5::Sample> cases = lh5::stored_samples();
    std::vector<lzh::Member> members = lh5::hand_made_members(cases);
    std::vector<std::vector<uint8_t>> entries;
    for (const lzh::Member &m : members) entries.push_back(lh5::entry_data(m.stream, m.original_size));
    lzh::TempDir dir;
    std::string archive = dir.file("HAND.LZH");
    ASSERT_TRUE(lzh::write_file(archive, lzh::write_archive(members)));
    ASSERT_TRUE(lzh::lhasa_accepts(archive));

    DecoderHarness harness;
    std::vector<Extraction> results = harness.extract_all(entries);
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(results[i].crc, members[i].crc) << cases[i].name;
        EXPECT_EQ(results[i].output, cases[i].bytes) << cases[i].name;
    }
}

} // namespace
