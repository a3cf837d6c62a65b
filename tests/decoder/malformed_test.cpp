// Streams that break the format's limits: extraction ends, with the entry's
// output count of bytes or, for a stream that runs out of bits first, as a
// damaged entry with only the blocks before, and never touches memory outside
// its buffers (the fuzzing build runs the same streams under the address
// sanitizer).
#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "tests/decoder/harness.h"
#include "tests/decoder/malformed_streams.h"

namespace {

TEST(Malformed, StreamsEndWithTheirOutputCount) {
    DecoderHarness harness;
    for (const lh5::MalformedEntry &e : lh5::malformed_entries()) {
        uint32_t count = uint32_t(e.data[0] | e.data[1] << 8 | e.data[2] << 16 | e.data[3] << 24);
        Extraction r = harness.extract(e.data);
        EXPECT_EQ(r.damaged, e.runs_out) << e.what;
        if (e.runs_out) {
            EXPECT_LT(r.output.size(), count) << e.what;
            EXPECT_EQ(r.output.size() % 8192, 0u) << e.what;
        } else {
            EXPECT_EQ(r.output.size(), count) << e.what;
        }
        EXPECT_EQ(r.failed, 0) << e.what;
    }
}

} // namespace
