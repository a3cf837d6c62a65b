#include <gtest/gtest.h>

#include "tests/decoder/harness.h"
#include "tests/decoder/stream_writer.h"

namespace {

TEST(FreshWindow, ReachingBeforeTheFirstByteReadsZeros) {
    // A match from 101 bytes back behind the entry's first byte.
    lh5::Block b;
    b.tokens = {lh5::literal('a'), lh5::match(5, 100), lh5::literal('b')};
    lh5::BitWriter w;
    lh5::put_block(w, b);
    DecoderHarness harness;
    Extraction r = harness.extract(lh5::entry_data(w.bytes(), 7));
    EXPECT_EQ(r.output, (std::vector<uint8_t>{'a', 0, 0, 0, 0, 0, 'b'}));
}

} // namespace
