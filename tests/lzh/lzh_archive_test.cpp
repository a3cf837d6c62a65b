/*
 * Checks the archive reader and writer against jlha and lhasa, and the reader alone against
 * damaged headers. Corpus puts three known files on disk and keeps their contents in memory; jlha
 * packs them, read_archive takes the archive apart, and the members are compared with those
 * contents or written out again for lhasa to judge. The tests that use Corpus need both archivers
 * installed.
 */
#include "tests/lzh/host_tools.h"
#include "tests/lzh/lzh_archive.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

using lzh::Member;

std::vector<uint8_t> text_bytes(const char *text) { return std::vector<uint8_t>(text, text + strlen(text)); }

// A text that compresses, a tiny file and an incompressible one, so the
// archive holds both -lh5- and -lh0- members.
struct Corpus {
    // The archives are put in this directory too; they stay out of each other because jlha is
    // given the three names explicitly.
    lzh::TempDir dir;
    std::vector<std::string> names{"notes.txt", "one.bin", "noise.bin"};
    std::vector<std::vector<uint8_t>> contents;
    Corpus() {
        std::string text;
        for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i % 37) + " of the sample text\n";
        contents.push_back(text_bytes(text.c_str()));
        contents.push_back({0x5A});
        std::vector<uint8_t> noise(5000);
        uint32_t state = 12345;
        for (uint8_t &b : noise) {
            // A fixed seed gives the same noise in each run. The byte is taken from bit 16 up
            // because the low bits of such a generator repeat after short periods.
            state = state * 1103515245u + 12345u;
            b = uint8_t(state >> 16);
        }
        contents.push_back(noise);
        // names and contents run in parallel: the tests use one index for both, and for the
        // archive members as well.
        for (size_t i = 0; i < names.size(); ++i) lzh::write_file(dir.file(names[i]), contents[i]);
    }
};

// 0xBB3D is the standard check value of CRC-16/ARC for these nine digits. The other tests take
// their expected CRCs from this function, so it is tested by itself.
TEST(LzhArchive, CrcCheckValue) {
    std::vector<uint8_t> digits = text_bytes("123456789");
    EXPECT_EQ(lzh::reference_crc16(digits.data(), digits.size()), 0xBB3D);
}

TEST(LzhArchive, ReadsEveryHeaderLevelAlike) {
    Corpus corpus;
    std::vector<Member> by_level[3];
    for (int level = 0; level < 3; ++level) {
        std::string archive = corpus.dir.file("level" + std::to_string(level) + ".lzh");
        ASSERT_TRUE(lzh::archive_with_jlha(corpus.dir.path, archive, corpus.names, level));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(lzh::read_file(archive, &bytes));
        std::string error;
        ASSERT_TRUE(lzh::read_archive(bytes, &by_level[level], &error)) << error;
        // A fatal check, since the indexing in the loop and after it needs all three members at
        // each level.
        ASSERT_EQ(by_level[level].size(), corpus.names.size());
        for (size_t i = 0; i < corpus.names.size(); ++i) {
            const Member &m = by_level[level][i];
            EXPECT_EQ(m.level, level);
            EXPECT_EQ(m.name, corpus.names[i]);
            EXPECT_EQ(m.original_size, corpus.contents[i].size());
            EXPECT_EQ(m.crc, lzh::reference_crc16(corpus.contents[i].data(), corpus.contents[i].size()));
        }
    }
    EXPECT_EQ(by_level[0][0].method, "-lh5-");
    EXPECT_LT(by_level[0][0].stream.size(), corpus.contents[0].size());
    // Stored members carry the file itself.
    EXPECT_EQ(by_level[0][2].method, "-lh0-");
    EXPECT_EQ(by_level[0][2].stream, corpus.contents[2]);
    // The stream must not depend on the header level. If the reader left extended headers in the
    // packed size at level 1, extra bytes would show up here.
    for (int level = 1; level < 3; ++level)
        for (size_t i = 0; i < corpus.names.size(); ++i)
            EXPECT_EQ(by_level[level][i].stream, by_level[0][i].stream) << "level " << level << " member " << i;
    // Level 2 is left out because its Unix time is converted as UTC, which can fall on another day
    // than the DOS stamp.
    EXPECT_EQ(by_level[1][0].dos_date, by_level[0][0].dos_date);
}

TEST(LzhArchive, RewrittenArchiveExtractsWithLhasa) {
    Corpus corpus;
    std::string original = corpus.dir.file("original.lzh");
    ASSERT_TRUE(lzh::archive_with_jlha(corpus.dir.path, original, corpus.names));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(lzh::read_file(original, &bytes));
    std::vector<Member> members;
    std::string error;
    ASSERT_TRUE(lzh::read_archive(bytes, &members, &error)) << error;

    // The jlha archive carries nothing the writer leaves out, so the rewrite
    // is byte for byte the same.
    std::vector<uint8_t> rewritten = lzh::write_archive(members);
    EXPECT_EQ(rewritten, bytes);
    std::string copy = corpus.dir.file("copy.lzh");
    ASSERT_TRUE(lzh::write_file(copy, rewritten));
    EXPECT_TRUE(lzh::lhasa_accepts(copy));
    for (size_t i = 0; i < corpus.names.size(); ++i) {
        std::vector<uint8_t> extracted;
        ASSERT_TRUE(lzh::lhasa_extract(copy, corpus.names[i], &extracted));
        EXPECT_EQ(extracted, corpus.contents[i]) << corpus.names[i];
    }

    // A member renamed by hand still passes, a damaged stream does not.
    members[0].name = "RENAMED.TXT";
    // write_archive computes the header checksum anew for the changed name, and the CRC covers
    // only the contents, so both still match.
    ASSERT_TRUE(lzh::write_file(copy, lzh::write_archive(members)));
    EXPECT_TRUE(lzh::lhasa_accepts(copy));
    // One flipped bit in the middle of the stream. The header is still valid, so lhasa can notice
    // the damage only by decoding the data and checking the result.
    members[0].stream[members[0].stream.size() / 2] ^= 0x10;
    ASSERT_TRUE(lzh::write_file(copy, lzh::write_archive(members)));
    EXPECT_FALSE(lzh::lhasa_accepts(copy));
}

TEST(LzhArchive, RejectsDamagedHeaders) {
    Member m;
    m.name = "A.TXT";
    m.method = "-lh0-";
    m.original_size = 3;
    m.stream = text_bytes("abc");
    m.crc = lzh::reference_crc16(m.stream.data(), 3);
    // This archive has 33 bytes: a 29-byte header (2 + 20 + 5 for the name + 2 for the CRC), 3
    // bytes of data and the end mark. The offsets in the cases below count from its start.
    const std::vector<uint8_t> good = lzh::write_archive({m});
    std::vector<Member> members;
    std::string error;
    ASSERT_TRUE(lzh::read_archive(good, &members, &error)) << error;
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].stream, m.stream);

    // Each case overwrites one byte of the valid archive and then drops cut bytes from its end.
    // Level 7 is refused before a checksum is computed, since the level decides how the header is
    // read.
    struct Case {
        const char *what;
        size_t offset;
        uint8_t value;
        size_t cut;  // bytes removed from the end
    } cases[] = {
        {"checksum", 1, uint8_t(good[1] + 1), 0},
        {"header size beyond the file", 0, 0xF0, 0},
        {"packed size beyond the file", 7, 0x40, 0},
        {"unknown level", 20, 7, 0},
        {"stream cut short", 0, good[0], 3},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bad = good;
        bad[c.offset] = c.value;
        // For the last case the byte written is the one already there, so only the cut matters: 30
        // bytes remain, the header is whole, but the data would end at 32.
        bad.resize(bad.size() - c.cut);
        // Without this, a reason left by the case before would satisfy the check that an error was
        // reported.
        error.clear();
        EXPECT_FALSE(lzh::read_archive(bad, &members, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

} // namespace
