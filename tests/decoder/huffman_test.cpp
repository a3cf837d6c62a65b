// Hand-made streams for each form of the block format, decoded through
// extract_entry and compared with what their tokens stand for.
#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "tests/decoder/harness.h"
#include "tests/decoder/stream_writer.h"
#include "tests/lzh/lzh_archive.h"

namespace {

using lh5::Block;
using lh5::literal;
using lh5::match;
using lh5::Token;

std::vector<Token> text_tokens(const char *text) {
    return lh5::literals(std::vector<uint8_t>(text, text + strlen(text)));
}

Block block_of(std::vector<Token> tokens) {
    Block b;
    b.tokens = std::move(tokens);
    return b;
}

std::vector<Token> repeat(Token t, size_t count) { return std::vector<Token>(count, t); }

// Literal/length code: 'A'..'O' of 1 to 15 bits, 'P' and the 6-byte match of
// 16 bits. Distance code: classes 0 to 11 of 1 to 12 bits, 12 and 13 of 13.
Block chain_block(std::vector<Token> tokens) {
    std::vector<uint8_t> litlen(510, 0);
    for (int i = 0; i < 15; ++i) litlen['A' + i] = uint8_t(i + 1);
    litlen['P'] = 16;
    litlen[256 + 3] = 16;
    std::vector<uint8_t> distance(14);
    for (int s = 0; s < 12; ++s) distance[s] = uint8_t(s + 1);
    distance[12] = distance[13] = 13;
    Block b = block_of(std::move(tokens));
    b.litlen = lh5::lengths_code(litlen);
    b.distance = lh5::lengths_code(distance);
    return b;
}

std::vector<Token> chain_tokens() {
    std::vector<Token> tokens;
    uint32_t state = 7;
    for (int i = 0; i < 9000; ++i) {
        state = state * 1103515245u + 12345u;
        tokens.push_back(literal(uint8_t('A' + (state >> 16) % 16)));
    }
    for (uint16_t d : {0, 1, 2, 5, 9, 17, 40, 100, 200, 500, 1000, 2000, 5000, 8191})
        tokens.push_back(match(6, d));
    for (char c = 'A'; c <= 'P'; ++c) tokens.push_back(literal(uint8_t(c)));
    return tokens;
}

struct FormCase {
    const char *what;
    std::vector<Block> blocks;
};

std::vector<FormCase> form_cases() {
    std::vector<FormCase> cases;
    {
        Block b = block_of(repeat(literal('A'), 100));
        b.litlen = lh5::one_symbol('A');
        cases.push_back({"one-symbol literal code", {b}});
    }
    {
        Block b = block_of({match(5, 0), match(5, 3), match(5, 7), match(5, 1)});
        b.litlen = lh5::one_symbol(256 + 5 - 3);
        cases.push_back({"one-symbol match code reads its distances", {block_of(text_tokens("abcdefgh")), b}});
    }
    {
        Block b = block_of({match(3, 4), match(4, 7), match(3, 5), match(9, 6)});
        b.distance = lh5::one_symbol(3);
        cases.push_back({"one-symbol distance code reads its extra bits",
                         {block_of(text_tokens("abcdefghijklmnop")), b}});
    }
    cases.push_back({"distance values 0 and 1",
                     {block_of({literal('x'), literal('y'), match(10, 0), match(6, 1), match(256, 0), literal('z')})}});
    {
        Block big = block_of(repeat(literal('Z'), 65536));
        big.litlen = lh5::one_symbol('Z');
        cases.push_back({"symbol count 0 holds 65,536 symbols", {big, block_of(text_tokens("end"))}});
    }
    cases.push_back({"12-bit code words from the table, longer ones through the tree",
                     {chain_block(chain_tokens()), block_of(text_tokens("next block"))}});
    {
        // A code without words of 12 bits or less leaves the table as the
        // block before left it. Here entry 0 leads to the first tree node,
        // numbered as many as there are symbols, and the third block's code
        // makes that node its own child: the walk for 'R' (14 bits) must take
        // it for a node, not a symbol. The other words of these incomplete
        // codes may decode wrongly.
        auto long_words = [](std::vector<std::pair<uint8_t, uint8_t>> words, std::vector<Token> tokens) {
            std::vector<uint8_t> lengths(510, 0);
            for (auto word : words) lengths[word.first] = word.second;
            Block b = block_of(std::move(tokens));
            b.litlen = lh5::lengths_code(lengths);
            return b;
        };
        cases.push_back({"a tree walk through the node it starts from",
                         {long_words({{0, 1}, {1, 1}}, {literal(0), literal(1)}),
                          long_words({{'X', 13}}, {literal('X')}),
                          long_words({{'P', 13}, {'R', 14}}, repeat(literal('R'), 3))}});
    }
    {
        // No zero-run field behind one or two code-length lengths; behind a
        // third it is read even when no length follows.
        for (std::vector<uint8_t> lengths : {std::vector<uint8_t>{1}, {1, 1}, {1, 2, 2}}) {
            Block b = block_of(repeat(literal('Q'), 9));
            b.code_length = lh5::lengths_code(lengths);
            b.code_length_zero_run = lengths.size() == 3 ? 2 : 0;
            b.litlen = lh5::one_symbol('Q');
            b.distance = lh5::one_symbol(0);
            cases.push_back({"short code-length lists", {b, block_of(text_tokens("after"))}});
        }
    }
    {
        std::vector<uint8_t> lengths(19, 4);
        lengths[3] = lengths[4] = lengths[5] = 0;
        Block b = block_of(text_tokens("zero run of three code-length symbols"));
        b.code_length = lh5::lengths_code(lengths);
        b.code_length_zero_run = 3;
        cases.push_back({"code-length zero run", {b}});
    }
    {
        Block b = block_of({literal('a'), literal('b'), match(20, 1), match(3, 21)});
        b.distance_extra_lengths = {2};
        cases.push_back({"15th distance length is read and ignored", {b}});
    }
    {
        // Long zero runs in the literal/length list (t = 1 and t = 2).
        std::vector<uint8_t> lengths(510, 0);
        lengths['a'] = lengths['z'] = 1;
        Block b = block_of(text_tokens("azzaazazzz"));
        b.litlen = lh5::lengths_code(lengths);
        cases.push_back({"literal/length zero runs", {b}});
    }
    return cases;
}

TEST(BlockForms, DecodeToTheirTokens) {
    DecoderHarness harness;
    for (const FormCase &c : form_cases()) {
        std::vector<uint8_t> expected;
        std::vector<uint8_t> entry = lh5::entry_data(c.blocks, &expected);
        Extraction r = harness.extract(entry);
        EXPECT_EQ(r.output.size(), expected.size()) << c.what;
        EXPECT_TRUE(r.output == expected) << c.what;
        EXPECT_EQ(r.crc, lzh::reference_crc16(expected.data(), expected.size())) << c.what;
    }
}

// The peer decoder agrees that the complete-code cases are sound -lh5-, so
// the stream writer is not merely agreeing with the decoder.
TEST(BlockForms, CompleteCodeCasesAreAcceptedByLhasa) {
    std::vector<lzh::Member> members;
    for (const FormCase &c : {form_cases()[3], form_cases()[5]}) {
        lh5::BitWriter w;
        std::vector<Token> all;
        for (const Block &b : c.blocks) {
            lh5::put_block(w, b);
            all.insert(all.end(), b.tokens.begin(), b.tokens.end());
        }
        std::vector<uint8_t> bytes = lh5::expand(all);
        lzh::Member m;
        m.name = "M" + std::to_string(members.size());
        m.method = "-lh5-";
        m.original_size = uint32_t(bytes.size());
        m.crc = lzh::reference_crc16(bytes.data(), bytes.size());
        m.stream = w.bytes();
        members.push_back(m);
    }
    lzh::TempDir dir;
    ASSERT_TRUE(lzh::write_file(dir.file("FORMS.LZH"), lzh::write_archive(members)));
    EXPECT_TRUE(lzh::lhasa_accepts(dir.file("FORMS.LZH")));
}

TEST(BlockForms, UncoveredPatternsDecodeAsSymbolZero) {
    struct Case {
        const char *what;
        std::vector<uint8_t> litlen_lengths;
        std::vector<std::pair<uint32_t, int>> symbol_bits;
        std::vector<uint8_t> expected;
    } cases[] = {
        // Symbol 0 and 'B' of 2 bits: "00" is 0, "01" is 'B', "1x" is 0 and takes 2 bits.
        {"symbol 0 of two bits", [] { std::vector<uint8_t> l(67, 0); l[0] = 2; l['B'] = 2; return l; }(),
         {{1, 2}, {2, 2}, {3, 2}, {1, 2}, {0, 2}}, {'B', 0, 0, 'B', 0}},
        // Only 'B', of 1 bit: "1" matches nothing and takes no bits, so it stays.
        {"symbol 0 without a code word", [] { std::vector<uint8_t> l(67, 0); l['B'] = 1; return l; }(),
         {{0, 1}, {0, 1}, {1, 1}}, {'B', 'B', 0, 0, 0, 0}},
    };
    DecoderHarness harness;
    for (const Case &c : cases) {
        Block b;
        b.litlen = lh5::lengths_code(c.litlen_lengths);
        lh5::BitWriter w;
        lh5::put_block_header(w, b, uint16_t(c.expected.size()));
        for (const auto &[bits, width] : c.symbol_bits) w.put(bits, width);
        Extraction r = harness.extract(lh5::entry_data(w.bytes(), uint32_t(c.expected.size())));
        EXPECT_EQ(r.output, c.expected) << c.what;
    }
}

} // namespace
