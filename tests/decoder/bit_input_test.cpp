// InputBuffer and BitReader against a file of known bytes, set up as the
// extractor does for an entry.
#include <gtest/gtest.h>

#include <algorithm>

#include "decoder/decoder.h"
#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tests/decoder/stream_writer.h"
#include "tests/lzh/host_tools.h"

namespace {

uint8_t pattern_byte(size_t i) { return uint8_t(i * 13 + (i >> 8) + 7); }

class BitInput : public ::testing::Test {
protected:
    void open_file(const std::vector<uint8_t> &bytes) {
        host_start("C:\\SFX.EXE");
        host_map_drive('C', dir_.path.c_str());
        ASSERT_TRUE(lzh::write_file(dir_.file("ARCHIVE.BIN"), bytes));
        handle_ = open_read("C:\\ARCHIVE.BIN");
        ASSERT_GE(handle_, 0);
        prepare_extractor();
    }
    void open_pattern(size_t size) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = pattern_byte(i);
        open_file(bytes);
    }
    // The entry set-up of the extractor, without the 4-byte count.
    void set_up_entry(uint32_t compressed_size) {
        input_buffer.handle = handle_;
        input_buffer.unread = compressed_size;
        bit_reader.byte_budget = compressed_size;
        input_buffer.pos = FORCE_REFILL;
        input_buffer.fill = FORCE_REFILL;
    }
    int32_t file_position() { return seek_file(handle_, 0, SEEK_FROM_CURRENT); }
    void TearDown() override {
        if (handle_ >= 0) close_file(handle_);
        host_start("C:\\SFX.EXE");
    }

    lzh::TempDir dir_;
    int16_t handle_ = -1;
};

TEST_F(BitInput, ReadBitsTakesLeadingBitsMostSignificantFirst) {
    open_file({0xA5, 0x3C, 0xF0, 0x0F, 0x12, 0x34, 0x56, 0x78, 0x9A});
    set_up_entry(9);
    start_bits();
    EXPECT_EQ(bit_word(), 0xA53C);
    shift_bits(0);
    EXPECT_EQ(bit_word(), 0xA53C);
    struct Step {
        uint8_t width;
        uint16_t value;
    } steps[] = {
        {0, 0},      {16, 0xA53C}, {0, 0},    {4, 0xF},  {1, 0},     {3, 0},   {4, 0},
        {4, 0xF},    {16, 0x1234}, {7, 0x2B}, {9, 0x78}, {16, 0x9A00},
    };
    for (const Step &s : steps) {
        uint16_t word_before = bit_word();
        EXPECT_EQ(read_bits(s.width), s.value) << "width " << int(s.width);
        if (s.width == 0) {
            EXPECT_EQ(bit_word(), word_before);
        }
    }
}

TEST_F(BitInput, RefillsAskForChunksWithinCompressedSize) {
    // The file is longer than every entry, so each refill's size shows in
    // the file position. Each row: bytes taken so far -> file position after
    // the next byte is taken (0: that byte is -1, the data is used up).
    struct Case {
        uint32_t compressed_size;
        std::vector<std::pair<uint32_t, int32_t>> checkpoints;
    } cases[] = {
        {100, {{0, 100}, {99, 100}, {100, 0}}},
        {16000, {{0, 16000}, {15999, 16000}, {16000, 0}}},
        {40000, {{0, 16000}, {15999, 16000}, {16000, 32000}, {31999, 32000}, {32000, 40000}, {39999, 40000}, {40000, 0}}},
    };
    for (const Case &c : cases) {
        open_pattern(50000);
        set_up_entry(c.compressed_size);
        uint32_t taken = 0;
        for (const auto &[at, position] : c.checkpoints) {
            for (; taken < at; ++taken) ASSERT_EQ(next_byte(), pattern_byte(taken)) << taken;
            int16_t b = next_byte();
            if (position == 0) {
                EXPECT_EQ(b, -1) << c.compressed_size << " at " << at;
                EXPECT_EQ(next_byte(), -1);
            } else {
                EXPECT_EQ(b, pattern_byte(taken)) << c.compressed_size << " at " << at;
                EXPECT_EQ(file_position(), position) << c.compressed_size << " at " << at;
                ++taken;
            }
        }
        close_file(handle_);
        handle_ = -1;
    }
}

TEST_F(BitInput, ShortDataGivesOnesThenTheSpentBudgetZeros) {
    // Two bytes in the file, a budget of five: 0xFF for the missing three.
    open_file({0x12, 0x34});
    set_up_entry(5);
    start_bits();
    EXPECT_EQ(read_bits(16), 0x1234);
    EXPECT_EQ(read_bits(16), 0xFFFF);
    EXPECT_EQ(read_bits(16), 0xFF00);
    EXPECT_EQ(read_bits(16), 0x0000);
}

TEST_F(BitInput, SpentBudgetStopsTakingBytes) {
    open_pattern(100);
    set_up_entry(3);
    start_bits();
    EXPECT_EQ(read_bits(16), uint16_t(pattern_byte(0) << 8 | pattern_byte(1)));
    EXPECT_EQ(read_bits(8), pattern_byte(2));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(read_bits(16), 0);
    EXPECT_EQ(bit_reader.byte_budget, 0u);
    EXPECT_EQ(input_buffer.pos, 3) << "bytes were taken past the budget";
}

TEST_F(BitInput, BitsEndAtTheBudgetWhereverTheBufferRefills) {
    // Budgets around the bit buffer's word sizes and the chunk's end, read
    // in steps that put refills at every offset: the bits are the file's
    // first budget bytes, then zeros, though the file goes on with ones and
    // the input buffer is let read them.
    struct Case {
        uint32_t budget;
        uint8_t step;
    } cases[] = {
        {1, 16}, {2, 3}, {3, 13}, {4, 16}, {5, 7}, {7, 1}, {8, 5}, {9, 16}, {11, 9}, {16, 11}, {17, 15},
        {15998, 13}, {16000, 16}, {16001, 12}, {16007, 7}, {32003, 16},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> file(c.budget + 64, 0xFF);
        for (uint32_t i = 0; i < c.budget; ++i) file[i] = pattern_byte(i);
        open_file(file);
        set_up_entry(c.budget);
        input_buffer.unread = uint32_t(file.size());
        start_bits();
        const size_t total_bits = size_t(c.budget) * 8 + 64;
        size_t first_wrong = total_bits;
        for (size_t bit = 0; bit < total_bits && first_wrong == total_bits; bit += c.step) {
            uint16_t got = read_bits(c.step);
            for (uint8_t k = 0; k < c.step; ++k) {
                size_t at = bit + k;
                int expected = at / 8 < c.budget ? file[at / 8] >> (7 - at % 8) & 1 : 0;
                if ((got >> (c.step - 1 - k) & 1) != expected) first_wrong = std::min(first_wrong, at);
            }
        }
        EXPECT_EQ(first_wrong, total_bits) << "budget " << c.budget << ", steps of " << int(c.step);
        EXPECT_EQ(bit_reader.byte_budget, 0u) << c.budget;
        close_file(handle_);
        handle_ = -1;
    }
}

TEST_F(BitInput, NewEntryRefillsWhateverThePreviousLeftInData) {
    open_pattern(1000);
    set_up_entry(500);
    start_bits();
    read_bits(16);
    ASSERT_LT(input_buffer.pos, input_buffer.fill);
    seek_file(handle_, 700, SEEK_FROM_START);
    set_up_entry(10);
    start_bits();
    EXPECT_EQ(read_bits(8), pattern_byte(700));
    EXPECT_EQ(read_bits(8), pattern_byte(701));
}

TEST_F(BitInput, EntryStreamReadsFourBytesIntoWhatFollowsAndNoFurther) {
    // compressed_size counts the 4-byte output count, which is read outside
    // the bit input, so the stream's bits go on with the next 4 bytes of the
    // file (0xFF bytes at its end). A code giving every byte an 8-bit code
    // word equal to it shows those bits as output. A stream that takes a bit
    // beyond them has run out: the entry is damaged, its block not written.
    lh5::Block bytes_as_is;
    bytes_as_is.litlen = lh5::lengths_code(std::vector<uint8_t>(256, 8));
    lh5::BitWriter w;
    lh5::put_block_header(w, bytes_as_is, 0);
    const size_t header_bits = w.bit_count();
    for (uint8_t b : {0x5A, 0xC3, 0x96}) w.put(b, 8);
    const std::vector<uint8_t> stream = w.bytes();
    const uint32_t in_stream = uint32_t(stream.size() * 8 - header_bits) / 8;
    struct Case {
        const char *what;
        std::vector<uint8_t> behind;  // in the file after the entry
        std::vector<uint8_t> taken;   // the bytes the bit reader takes there
    } cases[] = {
        {"next header behind", {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, {0x11, 0x22, 0x33, 0x44}},
        {"end of the file behind", {}, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        for (uint32_t beyond : {4u, 5u}) {
            const uint32_t count = in_stream + beyond;
            std::vector<uint8_t> entry = lh5::entry_data(stream, count);
            std::vector<uint8_t> file = entry;
            file.insert(file.end(), c.behind.begin(), c.behind.end());
            open_file(file);
            extract_entry(handle_, "C:\\OUT.BIN", uint32_t(entry.size()), count);
            std::vector<uint8_t> bits_source = stream;
            bits_source.insert(bits_source.end(), c.taken.begin(), c.taken.end());
            bits_source.push_back(0);
            std::vector<uint8_t> expected;
            for (size_t bit = header_bits; beyond == 4 && expected.size() < count; bit += 8)
                expected.push_back(uint8_t((bits_source[bit / 8] << (bit % 8) | bits_source[bit / 8 + 1] >> (8 - bit % 8))));
            std::vector<uint8_t> output;
            ASSERT_TRUE(lzh::read_file(dir_.file("OUT.BIN"), &output));
            EXPECT_EQ(output, expected) << c.what << ", " << beyond << " bytes beyond";
            EXPECT_EQ(extract_damaged(), beyond == 4 ? 0 : 1) << c.what << ", " << beyond << " bytes beyond";
            close_file(handle_);
            handle_ = -1;
        }
    }
}

TEST_F(BitInput, OverlongShiftConsumesEveryBitAsked) {
    // Only a malformed length field asks for this: 17 bits, then the next
    // bits follow on as usual.
    open_file({0xFF, 0xFF, 0x80, 0x00, 0x00});
    set_up_entry(5);
    start_bits();
    shift_bits(17);
    EXPECT_EQ(bit_word(), 0x0000);
    open_file({0xFF, 0xFF, 0x7F, 0xFF, 0xFF});
    set_up_entry(5);
    start_bits();
    shift_bits(17);
    EXPECT_EQ(bit_word(), 0xFFFF);
}

} // namespace
