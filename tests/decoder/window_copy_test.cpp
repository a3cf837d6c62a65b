// Match copies through extract_entry against the byte-by-byte meaning of
// each token: copies that overlap their own output, sources that wrap round
// the window's end and copies cut by the end of an output block.
#include <gtest/gtest.h>

#include "tests/decoder/harness.h"
#include "tests/decoder/stream_writer.h"
#include "tests/lzh/lzh_archive.h"

namespace {

using lh5::match;
using lh5::Token;

// count literals of varied bytes, so every copied byte tells where it came from.
std::vector<Token> filler(size_t count, uint32_t seed) {
    std::vector<Token> tokens;
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        tokens.push_back(lh5::literal(uint8_t(seed >> 16)));
    }
    return tokens;
}

void expect_decodes_to_tokens(const std::vector<Token> &tokens, const std::string &what) {
    lh5::Block block;
    block.tokens = tokens;
    std::vector<uint8_t> expected;
    DecoderHarness harness;
    Extraction r = harness.extract(lh5::entry_data({block}, &expected));
    EXPECT_EQ(r.failed, 0) << what;
    EXPECT_TRUE(r.output == expected) << what;
    EXPECT_EQ(r.crc, lzh::reference_crc16(expected.data(), expected.size())) << what;
}

TEST(WindowCopy, MatchesOverlappingTheirOwnOutputRepeatIt) {
    // Distances below, at and above a word of 4 and of 8 bytes, each with
    // lengths that end inside, at and past a whole word.
    std::vector<Token> tokens = filler(300, 1);
    for (uint16_t distance : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 100})
        for (uint16_t length : {3, 4, 7, 8, 9, 15, 16, 17, 31, 64, 255, 256}) {
            tokens.push_back(match(length, distance));
            tokens.push_back(lh5::literal(uint8_t(distance * 16 + length)));
        }
    expect_decodes_to_tokens(tokens, "overlapping matches");
}

TEST(WindowCopy, SourcesWrappingRoundTheWindowAndCopiesCutByTheBlockEnd) {
    // Output position of the match, its length and distance value; the
    // window and each output block are 8,192 bytes.
    struct Case {
        size_t at;
        uint16_t length;
        uint16_t distance;
        const char *what;
    } cases[] = {
        {8192 + 5, 40, 20, "source wraps from the window's end to its start"},
        {8192 + 5, 256, 8190, "source one byte ahead of the target, wrapping"},
        {8192 + 5, 256, 8191, "source at the target: the bytes of a window ago"},
        {8192 + 100, 200, 8100, "source ahead of the target, overlapping, no wrap"},
        {8192 - 10, 100, 3, "overlapping copy cut by the block end"},
        {8192 - 10, 256, 5000, "far copy cut by the block end"},
        {8192 - 1, 3, 0, "run cut one byte into the block"},
        {2 * 8192 - 200, 256, 8191 - 100, "source wraps and the copy is cut by the block end"},
    };
    for (const Case &c : cases) {
        std::vector<Token> tokens = filler(c.at, uint32_t(c.at + c.distance));
        tokens.push_back(match(c.length, c.distance));
        std::vector<Token> tail = filler(50, 7);
        tokens.insert(tokens.end(), tail.begin(), tail.end());
        tokens.push_back(match(256, 8191));
        expect_decodes_to_tokens(tokens, c.what);
    }
}

TEST(WindowCopy, ACountEndingInsideAMatchCutByTheBlockEndLeavesTheRingForTheNextEntry) {
    // The first entry's match runs from 2 bytes before its first block's end
    // 254 bytes into the second block, but the count ends 50 bytes in. The
    // window then holds, as a ring of 8,192 positions, the second block's
    // 50 bytes at positions 0 to 49 and the first block's bytes behind them.
    std::vector<Token> tokens = filler(8190, 5);
    tokens.push_back(match(256, 100));
    lh5::Block first;
    first.tokens = tokens;
    std::vector<uint8_t> all;
    std::vector<uint8_t> first_entry = lh5::entry_data({first}, &all);
    const uint32_t count = 8192 + 50;
    for (int i = 0; i < 4; ++i)
        first_entry[size_t(i)] = uint8_t(count >> (8 * i));

    // The second entry opens with a match of 20 bytes from distance value
    // 8,151, window positions 40 to 59: across the short block's end.
    lh5::Block header_only;
    lh5::BitWriter w;
    lh5::put_block_header(w, header_only, 1);
    const std::vector<uint8_t> litlen_lengths = lh5::flat_litlen().lengths;
    const std::vector<uint8_t> distance_lengths = lh5::flat_distance().lengths;
    w.put(lh5::canonical_codes(litlen_lengths)[20 + 253], litlen_lengths[20 + 253]);
    w.put(lh5::canonical_codes(distance_lengths)[13], distance_lengths[13]);
    w.put(8151 - 4096, 12);
    DecoderHarness harness;
    std::vector<Extraction> r = harness.extract_all({first_entry, lh5::entry_data(w.bytes(), 20)});
    EXPECT_EQ(r[0].output, std::vector<uint8_t>(all.begin(), all.begin() + count));
    std::vector<uint8_t> ring(all.begin() + 40 + 8192, all.begin() + count);
    ring.insert(ring.end(), all.begin() + 50, all.begin() + 60);
    EXPECT_EQ(r[1].output, ring);
}

} // namespace
