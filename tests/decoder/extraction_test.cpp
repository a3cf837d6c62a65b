// Entry extraction: blocks, progress, the window across blocks, CRC-16 and
// failures of the target file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <thread>

#include "decoder/decoder.h"
#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tests/decoder/harness.h"
#include "tests/decoder/stream_writer.h"
#include "tests/lzh/lzh_archive.h"
#include "tui/progress.h"

namespace {

using lh5::Block;
using lh5::literal;
using lh5::match;
using lh5::Token;

std::vector<uint8_t> varied_bytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    for (uint8_t &b : out) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return out;
}

// The bytes as one block of literals, or several when there are more than
// one block holds.
std::vector<uint8_t> literal_entry(const std::vector<uint8_t> &bytes) {
    std::vector<Block> blocks;
    for (size_t at = 0; at < bytes.size(); at += 65536) {
        Block b;
        size_t end = std::min(bytes.size(), at + 65536);
        b.tokens = lh5::literals(std::vector<uint8_t>(bytes.begin() + long(at), bytes.begin() + long(end)));
        blocks.push_back(b);
    }
    std::vector<uint8_t> expected;
    return lh5::entry_data(blocks, &expected);
}

uint16_t crc_of(const std::vector<uint8_t> &bytes) { return lzh::reference_crc16(bytes.data(), bytes.size()); }

TEST(Extraction, CrcIsArcOverTheBytesWritten) {
    DecoderHarness harness;
    prepare_extractor();
    int16_t handle = create_file("C:\\CRC.BIN");
    ASSERT_GE(handle, 0);
    entry_extractor.entry_crc = 0;
    const char *digits = "123456789";
    write_block(handle, 9, reinterpret_cast<const uint8_t *>(digits));
    close_file(handle);
    EXPECT_EQ(entry_extractor.entry_crc, 0xBB3D);
    std::vector<uint8_t> written;
    ASSERT_TRUE(lzh::read_file(harness.host_file("CRC.BIN"), &written));
    EXPECT_EQ(std::string(written.begin(), written.end()), digits);
}

TEST(Extraction, CrcFoldsAnyLengthFromAnyStartAsTheBytewiseDefinition) {
    // Lengths across the word-wise steps and the 16- and 64-byte pieces of
    // the carry-less fold, odd starts, and CRCs carried in.
    prepare_extractor();
    std::vector<uint8_t> bytes = varied_bytes(8192 + 2, 21);
    for (size_t length : {0, 1, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 200, 1000, 8191, 8192})
        for (size_t start : {0, 1, 2})
            for (uint16_t carried : {0x0000, 0x8001, 0xFFFF})
                EXPECT_EQ(fold_crc16(carried, bytes.data() + start, uint16_t(length)),
                          lzh::reference_crc16(bytes.data() + start, length, carried))
                    << length << " bytes from " << start << ", CRC " << carried;
}

TEST(Extraction, EntrySizesAroundTheBlockSize) {
    struct Case {
        size_t size;
        int64_t write_budget;  // bytes the disk takes
        int16_t failed;
    } cases[] = {
        {0, 0, 0},
        {1, 1, 0},
        // One block of 8,192 is one write; 8,193 needs a second one.
        {8192, 8192, 0},
        {8193, 8192, 1},
        {32768, -1, 0},
        {70000, -1, 0},
    };
    for (const Case &c : cases) {
        DecoderHarness harness;
        std::vector<uint8_t> bytes = varied_bytes(c.size, uint32_t(c.size));
        // An older, longer file of that name is cut to the new length.
        ASSERT_TRUE(lzh::write_file(harness.host_file("OUT0.BIN"), std::vector<uint8_t>(100000, 0xEE)));
        host_set_write_budget(c.write_budget);
        progress_done = 12345;
        Extraction r = harness.extract(literal_entry(bytes));
        EXPECT_EQ(r.failed, c.failed) << c.size;
        if (c.failed) continue;
        EXPECT_TRUE(r.output == bytes) << c.size;
        EXPECT_EQ(r.crc, crc_of(bytes)) << c.size;
        // An empty entry draws no bar.
        EXPECT_EQ(progress_done, c.size ? c.size : 12345u) << c.size;
        EXPECT_EQ(screen_text(45, 12, 15), "Extracting     ") << c.size;
        // Each entry counts its blocks towards "Reading/Writing" afresh.
        EXPECT_EQ(entry_extractor.activity_count, (c.size + 8191) / 8192 % 4) << c.size;
    }
}

// The bar is redrawn from progress_done after a block, and not at all for
// an empty entry.
TEST(Extraction, BarShowsTheBytesWrittenAfterEachBlock) {
    DecoderHarness harness;
    auto page = [] { return std::vector<uint8_t>(host_video_page(), host_video_page() + 4000); };
    auto bar_at = [&](uint32_t done) {
        progress_done = done;
        update_bar();
        return page();
    };
    progress_total = 100;
    show_activity(1);
    const std::vector<uint8_t> empty = bar_at(0);
    const std::vector<uint8_t> half = bar_at(50);
    ASSERT_NE(half, empty);
    harness.extract(literal_entry({}));
    EXPECT_EQ(page(), half) << "an empty entry redrew the bar";
    bar_at(0);
    harness.extract(literal_entry(varied_bytes(50, 9)));
    EXPECT_EQ(page(), half);
}

TEST(Extraction, OutputCountDecidesTheLength) {
    // A count shorter than the stream ends the entry early, whatever is left.
    std::vector<uint8_t> bytes = varied_bytes(5000, 3);
    std::vector<uint8_t> entry = literal_entry(bytes);
    entry[0] = 0x10;
    entry[1] = 0x00;
    DecoderHarness harness;
    Extraction r = harness.extract(entry);
    EXPECT_EQ(r.output, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16));

    // Cut inside a match: the rest of the match does not open the next entry.
    Block cut_match;
    cut_match.tokens = {literal('a'), literal('b'), literal('c'), match(50, 2)};
    std::vector<uint8_t> unused;
    std::vector<uint8_t> first = lh5::entry_data({cut_match}, &unused);
    first[0] = 10;
    Block next;
    next.tokens = lh5::literals({'x', 'y', 'z'});
    std::vector<uint8_t> next_expected;
    std::vector<Extraction> both = harness.extract_all({first, lh5::entry_data({next}, &next_expected)});
    EXPECT_EQ(both[0].output, (std::vector<uint8_t>{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a'}));
    EXPECT_EQ(both[1].output, next_expected);
}

// An entry whose stream cannot give its header's size is damaged: nothing is
// decoded when the count says so, and a stream that runs out stops at the
// block that took bits it does not have (its own and the 4 bytes read ahead),
// with only the blocks before written. The entry behind is not touched.
TEST(Extraction, StreamsThatCannotGiveTheirSizeAreDamaged) {
    std::vector<uint8_t> bytes = varied_bytes(70000, 8);
    std::vector<uint8_t> sound = literal_entry(bytes);
    std::vector<uint8_t> cut(sound.begin(), sound.begin() + 30000);
    struct Case {
        const char *what;
        std::vector<uint8_t> data;
        uint32_t unpacked_size;
        bool last;             // nothing behind it in the file
        size_t written;        // bytes in the file afterwards
    } cases[] = {
        {"no room for the count", {}, 6, false, 0},
        {"three bytes of count", {0x06, 0x00, 0x00}, 6, false, 0},
        {"count above the size", sound, 69999, false, 0},
        {"count below the size", sound, 70001, false, 0},
        {"count alone, 0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF, false, 0},
        {"count alone, 0xFFFFFFFF, at the end of the file", {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF, true, 0},
        // 30,000 bytes of data hold three whole blocks of literals.
        {"stream cut short", cut, 70000, false, 3 * 8192},
        {"stream cut short, at the end of the file", cut, 70000, true, 3 * 8192},
    };
    for (const Case &c : cases) {
        DecoderHarness harness;
        std::vector<std::vector<uint8_t>> entries = {c.data};
        if (!c.last) entries.push_back(sound);
        std::vector<Extraction> r = harness.extract_all(entries, {}, {}, {c.unpacked_size, 70000});
        EXPECT_EQ(r[0].damaged, 1) << c.what;
        EXPECT_EQ(r[0].failed, 0) << c.what;
        EXPECT_TRUE(r[0].created) << c.what;
        EXPECT_EQ(r[0].output.size(), c.written) << c.what;
        EXPECT_TRUE(std::equal(r[0].output.begin(), r[0].output.end(), bytes.begin())) << c.what;
        if (c.last) continue;
        EXPECT_EQ(r[1].damaged, 0) << c.what;
        EXPECT_TRUE(r[1].output == bytes) << c.what;
    }

    // A file that ends inside an entry whose compressed_size is whole.
    DecoderHarness harness;
    ASSERT_TRUE(lzh::write_file(harness.host_file("CUT.BIN"), cut));
    int16_t archive = open_read("C:\\CUT.BIN");
    ASSERT_GE(archive, 0);
    extract_entry(archive, "C:\\OUT.BIN", uint32_t(sound.size()), 70000);
    close_file(archive);
    EXPECT_EQ(extract_damaged(), 1);
    std::vector<uint8_t> output;
    ASSERT_TRUE(lzh::read_file(harness.host_file("OUT.BIN"), &output));
    EXPECT_EQ(output, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3 * 8192));
}

TEST(Extraction, MatchesCarryAcrossBlocksAndEntriesKeepTheirWindow) {
    // A match starts two bytes before the end of the first 8,192-byte block
    // and ends in the second; the second entry's first match reaches back
    // before its own first byte and so reads what the first entry left.
    std::vector<Token> tokens = lh5::literals(varied_bytes(8190, 11));
    tokens.push_back(match(20, 100));
    tokens.push_back(match(256, 8000));
    for (Token t : lh5::literals(varied_bytes(100, 12))) tokens.push_back(t);
    Block first;
    first.tokens = tokens;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> first_entry = lh5::entry_data({first}, &expected);
    ASSERT_EQ(expected.size(), 8190u + 20 + 256 + 100);

    // The second entry opens with a match of 3 from distance value 4, from
    // window positions 8,187 to 8,189: what the first entry wrote last there.
    Block header_only;
    lh5::BitWriter w;
    lh5::put_block_header(w, header_only, 1);
    const std::vector<uint8_t> litlen_lengths = lh5::flat_litlen().lengths;
    const std::vector<uint8_t> distance_lengths = lh5::flat_distance().lengths;
    w.put(lh5::canonical_codes(litlen_lengths)[256], litlen_lengths[256]);
    w.put(lh5::canonical_codes(distance_lengths)[3], distance_lengths[3]);
    w.put(0, 2);
    DecoderHarness harness;
    std::vector<Extraction> r = harness.extract_all({first_entry, lh5::entry_data(w.bytes(), 3)});
    EXPECT_TRUE(r[0].output == expected);
    std::vector<uint8_t> from_window;
    for (size_t position = 8187; position < 8190; ++position) {
        size_t offset = position;
        while (offset + 8192 < expected.size()) offset += 8192;
        from_window.push_back(expected[offset]);
    }
    EXPECT_EQ(r[1].output, from_window);
}

TEST(Extraction, FailedTargetIsReportedAndItsCrcCannotMatch) {
    std::vector<uint8_t> bytes = varied_bytes(20000, 5);
    std::vector<uint8_t> entry = literal_entry(bytes);
    uint16_t good = crc_of(bytes);
    struct Case {
        const char *what;
        const char *target;
        int64_t write_budget;
        bool read_only_target;
    } cases[] = {
        {"directory missing", "NOSUCH\\OUT.BIN", -1, false},
        {"read-only file", "OUT.BIN", -1, true},
        {"disk full at once", "OUT.BIN", 0, false},
        {"disk full in the second block", "OUT.BIN", 10000, false},
        {"disk full in the last block", "OUT.BIN", 19999, false},
    };
    for (const Case &c : cases) {
        DecoderHarness harness;
        if (c.read_only_target) {
            ASSERT_TRUE(lzh::write_file(harness.host_file(c.target), {1, 2, 3}));
            chmod(harness.host_file(c.target).c_str(), 0444);
        }
        host_set_write_budget(c.write_budget);
        Extraction r = harness.extract_all({entry}, {}, {c.target})[0];
        EXPECT_EQ(r.failed, 1) << c.what;
        EXPECT_NE(r.crc, good) << c.what;
        EXPECT_EQ(r.crc, uint16_t(good ^ 0xFFFF)) << c.what;
        host_set_write_budget(-1);
        // The next entry starts with a clean slate.
        Extraction next = harness.extract_all({entry}, {}, {"NEXT.BIN"})[0];
        EXPECT_EQ(next.failed, 0) << c.what;
        EXPECT_EQ(next.crc, good) << c.what;
    }
}

// While every 4th block of an entry is written, the activity text reads
// "Reading/Writing". The blocks go into a pipe that holds half a block, so
// each write is caught in the middle and the screen read at that moment.
TEST(Extraction, ReadingWritingShowsWhileEveryFourthBlockIsWritten) {
    DecoderHarness harness;
    prepare_extractor();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    if (fcntl(ends[1], F_SETPIPE_SZ, 4096) != 4096) GTEST_SKIP() << "pipe size cannot be set";
    const int blocks = 9;
    std::array<std::string, blocks> during;
    std::thread reader([&] {
        std::vector<uint8_t> sink(8192);
        for (int b = 0; b < blocks; ++b) {
            // The pipe is full: the writer is stuck inside this block's write.
            int available = 0;
            while (ioctl(ends[0], FIONREAD, &available) == 0 && available < 4096) poll(nullptr, 0, 1);
            during[size_t(b)] = screen_text(45, 12, 15);
            size_t got = 0;
            while (got < sink.size()) {
                ssize_t n = read(ends[0], sink.data() + got, sink.size() - got);
                if (n <= 0) return;
                got += size_t(n);
            }
        }
    });
    show_activity(1);
    entry_extractor.activity_count = 0;
    std::vector<uint8_t> block(8192, 0x55);
    for (int b = 0; b < blocks; ++b) write_block(int16_t(ends[1]), 8192, block.data());
    reader.join();
    close(ends[0]);
    close(ends[1]);
    for (int b = 0; b < blocks; ++b)
        EXPECT_EQ(during[size_t(b)], (b + 1) % 4 == 0 ? "Reading/Writing" : "Extracting     ") << "block " << b + 1;
    EXPECT_EQ(screen_text(45, 12, 15), "Extracting     ");
}

} // namespace
