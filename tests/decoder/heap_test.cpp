// The decoder's block of buffers against a heap that refuses a request and hands out
// blocks full of old bytes. A process of its own: this file's allocate_block
// and free_block stand in for the host platform's, and the preparation is
// done once per process.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <map>

#include "decoder/decoder.h"
#include "platform/platform.h"
#include "tests/decoder/harness.h"
#include "tests/decoder/stream_writer.h"

namespace {

int requests_until_refusal = -1;  // -1: never refuse
std::vector<uint16_t> requested;
std::map<void *, uint16_t> outstanding;

} // namespace

void *allocate_block(uint16_t size) {
    requested.push_back(size);
    if (requests_until_refusal == 0) return nullptr;
    if (requests_until_refusal > 0) --requests_until_refusal;
    void *block = malloc(size);
    memset(block, 0xA5, size);
    outstanding[block] = size;
    return block;
}

void free_block(void *block) {
    EXPECT_EQ(outstanding.erase(block), 1u) << "a block that was not taken was given back";
    free(block);
}

namespace {

TEST(DecoderHeap, RefusedBlockFailsTheEntryAndALaterEntryTakesIt) {
    // One block for all the buffers.
    const std::vector<uint16_t> order = {DECODER_BUFFER_BYTES};
    // A match from 101 bytes back behind the entry's first byte: the window
    // was cleared when taken, so it reads zeros, not the heap's old bytes.
    lh5::Block b;
    b.tokens = {lh5::literal('a'), lh5::match(5, 100), lh5::literal('b')};
    lh5::BitWriter w;
    lh5::put_block(w, b);
    std::vector<uint8_t> entry = lh5::entry_data(w.bytes(), 7);
    const std::vector<uint8_t> expected = {'a', 0, 0, 0, 0, 0, 'b'};
    DecoderHarness harness;
    for (int refused = 0; refused < int(order.size()); ++refused) {
        requests_until_refusal = refused;
        requested.clear();
        Extraction r = harness.extract(entry);
        EXPECT_EQ(r.failed, 1) << "request " << refused + 1 << " refused";
        EXPECT_FALSE(r.created) << "request " << refused + 1 << " refused";
        EXPECT_TRUE(outstanding.empty()) << "request " << refused + 1 << " refused";
        EXPECT_EQ(requested, std::vector<uint16_t>(order.begin(), order.begin() + refused + 1));
    }
    requests_until_refusal = -1;
    requested.clear();
    Extraction r = harness.extract(entry);
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(r.output, expected);
    EXPECT_EQ(requested, order);
    // Taken once for the run: the next entry asks for nothing.
    requested.clear();
    lh5::Block next;
    next.tokens = lh5::literals({'n', 'e', 'x', 't'});
    std::vector<uint8_t> next_expected;
    EXPECT_EQ(harness.extract(lh5::entry_data({next}, &next_expected)).output, next_expected);
    EXPECT_TRUE(requested.empty());
    EXPECT_EQ(outstanding.size(), order.size());
}

} // namespace
