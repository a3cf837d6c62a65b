// Streams made by a real archiver decode byte for byte.
#include <gtest/gtest.h>

#include "tests/decoder/harness.h"
#include "tests/decoder/stream_writer.h"
#include "tests/lzh/lzh_archive.h"

namespace {

struct Lcg {
    uint32_t state;
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
};

std::vector<uint8_t> prose(size_t size, uint32_t seed) {
    static const char *words[] = {"the", "installer", "reads", "its", "own", "file", "and", "finds", "a",
                                  "payload", "behind", "image", "window", "of", "bytes", "copies", "match"};
    Lcg rng{seed};
    std::string text;
    while (text.size() < size) {
        text += words[rng.next() >> 28];
        text += (rng.next() >> 29) == 0 ? ".\r\n" : " ";
    }
    return std::vector<uint8_t>(text.begin(), text.begin() + long(size));
}

std::vector<uint8_t> source_text() {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "static int handler_" + std::to_string(i) + "(struct state *s)\n{\n    return s->count[" +
                std::to_string(i % 17) + "] + " + std::to_string(i * 31 % 97) + ";\n}\n\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> structured_binary() {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < 4000; ++i) {
        uint32_t fields[3] = {i, i * i % 1000, 0x40490FDBu + (i & 7)};
        for (uint32_t f : fields)
            for (int b = 0; b < 4; ++b) out.push_back(uint8_t(f >> (8 * b)));
    }
    return out;
}

std::vector<uint8_t> noise(size_t size) {
    Lcg rng{99};
    std::vector<uint8_t> out(size);
    for (uint8_t &b : out) b = uint8_t(rng.next() >> 24);
    return out;
}

TEST(Interop, JlhaStreamsDecodeByteForByte) {
    struct Sample {
        const char *name;
        std::vector<uint8_t> bytes;
    } samples[] = {
        {"PROSE.TXT", prose(20000, 1)},
        {"SOURCE.C", source_text()},
        {"TABLE.BIN", structured_binary()},
        {"SAME.BIN", std::vector<uint8_t>(30000, 0x41)},
        {"S8192.TXT", prose(8192, 2)},
        {"S8193.TXT", prose(8193, 3)},
        {"S32768.TXT", prose(32768, 4)},
        {"S65543.TXT", prose(65543, 5)},
        // Long enough for several of the archiver's blocks, and for refills
        // of 16,000 bytes to split its stream.
        {"LONG.TXT", [] {
             std::vector<uint8_t> mixed = prose(150000, 6);
             std::vector<uint8_t> tail = noise(30000);
             mixed.insert(mixed.end(), tail.begin(), tail.end());
             return mixed;
         }()},
    };
    lzh::TempDir corpus;
    std::vector<std::string> names;
    for (const Sample &s : samples) {
        ASSERT_TRUE(lzh::write_file(corpus.file(s.name), s.bytes));
        names.push_back(s.name);
    }
    std::string archive = corpus.file("CORPUS.LZH");
    ASSERT_TRUE(lzh::archive_with_jlha(corpus.path, archive, names));
    std::vector<uint8_t> archive_bytes;
    ASSERT_TRUE(lzh::read_file(archive, &archive_bytes));
    std::vector<lzh::Member> members;
    std::string error;
    ASSERT_TRUE(lzh::read_archive(archive_bytes, &members, &error)) << error;
    ASSERT_EQ(members.size(), names.size());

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
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"ONE.BIN", {0x7E}},
        {"NOISE.BIN", noise(3000)},
    };
    std::vector<lzh::Member> members;
    std::vector<std::vector<uint8_t>> entries;
    for (const Case &c : cases) {
        lh5::Block block;
        block.tokens = lh5::literals(c.bytes);
        lh5::BitWriter w;
        lh5::put_block(w, block);
        lzh::Member m;
        m.name = c.name;
        m.method = "-lh5-";
        m.original_size = uint32_t(c.bytes.size());
        m.crc = lzh::reference_crc16(c.bytes.data(), c.bytes.size());
        m.stream = w.bytes();
        members.push_back(m);
        entries.push_back(lh5::entry_data(m.stream, m.original_size));
    }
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
