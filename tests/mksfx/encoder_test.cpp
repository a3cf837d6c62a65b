// The encoder's streams checked against two decoders: Debian's lhasa (through a
// .lzh wrapper) and the stub's own decoder on the host platform.
#include <gtest/gtest.h>

#include <sched.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "bench/compress/corpus.h"
#include "decoder/decoder.h"
#include "encoder/lh5_encoder.h"
#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tests/lzh/host_tools.h"
#include "tests/lzh/lzh_archive.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each value 0..255 once, then a fixed permutation of them, repeated.
Bytes all_byte_values()
{
    Bytes out;
    for (int round = 0; round < 40; ++round)
        for (int i = 0; i < 256; ++i)
            out.push_back((uint8_t)(round == 0 ? i : (i * 167 + round * 31) & 0xFF));
    return out;
}

// Runs of every length from 1 to 700 of changing bytes: matches at distance 1
// of every length, cut at 256 and continued.
Bytes long_runs()
{
    Bytes out;
    for (int length = 1; length <= 700; length += 3)
        out.insert(out.end(), (size_t)length, (uint8_t)(length * 7));
    return out;
}

// Byte i occurs Fibonacci(i) times in a scrambled order: an unlimited Huffman
// code would need words far longer than 16 bits.
Bytes fibonacci_symbols()
{
    Bytes out;
    uint32_t a = 1, b = 1;
    for (int symbol = 0; symbol < 28; ++symbol) {
        out.insert(out.end(), a, (uint8_t)(symbol * 10 + 1));
        uint32_t next = a + b;
        a = b;
        b = next;
    }
    uint32_t state = 99;
    for (size_t i = out.size() - 1; i > 0; --i) {
        state = state * 1103515245u + 12345u;
        std::swap(out[i], out[(state >> 8) % (i + 1)]);
    }
    return out;
}

// Literals whose frequencies need code words over 16 bits: bytes 0 to 199
// 150 times each, bytes 200 to 217 Fibonacci(i) times, in an order where no
// three bytes recur within the window. No parse can take a match, so the
// literal code does not depend on how well the encoder searches.
Bytes deep_code_literals()
{
    Bytes pool;
    for (int value = 0; value < 200; ++value)
        pool.insert(pool.end(), 150, (uint8_t)value);
    uint32_t a = 1, b = 1;
    for (int symbol = 0; symbol < 18; ++symbol) {
        pool.insert(pool.end(), a, (uint8_t)(200 + symbol));
        uint32_t next = a + b;
        a = b;
        b = next;
    }
    uint32_t state = 7;
    auto below = [&](size_t limit) {
        state = state * 1103515245u + 12345u;
        return (size_t)(state >> 8) % limit;
    };
    std::unordered_map<uint32_t, size_t> last_start;   // three bytes -> where they last began
    Bytes out;
    while (!pool.empty()) {
        size_t pick = below(pool.size());
        if (out.size() >= 2) {
            size_t start = out.size() - 2;
            auto key = [&](size_t at) { return (uint32_t)out[start] << 16 | out[start + 1] << 8 | pool[at]; };
            for (int attempt = 0; attempt < 1000; ++attempt) {
                auto seen = last_start.find(key(pick));
                if (seen == last_start.end() || start - seen->second > 8192)
                    break;
                pick = below(pool.size());
            }
            last_start[key(pick)] = start;
        }
        out.push_back(pool[pick]);
        pool[pick] = pool.back();
        pool.pop_back();
    }
    return out;
}

// Noise of exactly one window, three times over: every match reaches back
// the window's whole length, the farthest distance the format has.
Bytes window_edge_repeats()
{
    Bytes window = corpus::noise(8192, 16);
    Bytes out;
    for (int i = 0; i < 3; ++i)
        out.insert(out.end(), window.begin(), window.end());
    return out;
}

// Noise up to 3,000 bytes before a section's end, then its last 3,000 bytes
// four times: the repeats cross into the next section, whose matches reach
// back into the one before.
Bytes repeat_across_section_end()
{
    Bytes out = corpus::noise(lh5_section_bytes - 3000, 17);
    Bytes tail(out.end() - 3000, out.end());
    for (int i = 0; i < 4; ++i)
        out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Short patterns repeated far beyond their period, so that matches copy the
// bytes they are producing: periods 1 to 9 with runs longer than a match.
Bytes self_overlapping_periods()
{
    Bytes out;
    for (int period = 1; period <= 9; ++period) {
        Bytes pattern = corpus::noise((size_t)period, 20 + period);
        for (int i = 0; i < 700 / period; ++i)
            out.insert(out.end(), pattern.begin(), pattern.end());
        out.push_back((uint8_t)period);
    }
    return out;
}

struct Case {
    std::string name;
    Bytes bytes;
    int level;
};

std::vector<Case> conformance_cases()
{
    std::vector<Case> cases;
    for (corpus::Sample &sample : corpus::standard_corpus())
        cases.push_back({sample.name, sample.bytes, LH5_DEFAULT_LEVEL});
    cases.push_back({"text-fastest", corpus::prose(100000, 8), LH5_MIN_LEVEL});
    cases.push_back({"mixed-smallest", corpus::mixed(300000, 9), LH5_MAX_LEVEL});
    // Sections are encoded apart and joined at bit offsets.
    cases.push_back({"mixed-sections", corpus::mixed(1100000, 14), LH5_DEFAULT_LEVEL});
    // The lazy and the optimal parse, each at the edges of a section and of the window.
    for (int level : {LH5_MIN_LEVEL, LH5_MAX_LEVEL}) {
        std::string at = "-level" + std::to_string(level);
        cases.push_back({"one-section" + at, corpus::mixed(lh5_section_bytes, 15), level});
        cases.push_back({"one-section-and-a-byte" + at, corpus::mixed(lh5_section_bytes + 1, 15), level});
        cases.push_back({"window-edge" + at, window_edge_repeats(), level});
        cases.push_back({"repeat-across-sections" + at, repeat_across_section_end(), level});
        cases.push_back({"self-overlapping" + at, self_overlapping_periods(), level});
    }
    cases.push_back({"all-byte-values", all_byte_values(), LH5_DEFAULT_LEVEL});
    cases.push_back({"long-runs", long_runs(), LH5_DEFAULT_LEVEL});
    cases.push_back({"fibonacci", fibonacci_symbols(), LH5_DEFAULT_LEVEL});
    cases.push_back({"deep-code-literals", deep_code_literals(), LH5_DEFAULT_LEVEL});
    // Literals only, and more of them than one block may hold.
    cases.push_back({"many-literals", corpus::noise(200000, 10), LH5_MIN_LEVEL});
    return cases;
}

// Decodes a stream with the stub's decoder; returns the file it wrote.
bool decode_with_stub_decoder(const lzh::TempDir &dir, const Bytes &original, const Bytes &stream, Bytes *decoded,
                              uint16_t *crc)
{
    uint32_t size = (uint32_t)original.size();
    Bytes data(4 + stream.size());
    for (int i = 0; i < 4; ++i)
        data[i] = (uint8_t)(size >> (8 * i));
    std::copy(stream.begin(), stream.end(), data.begin() + 4);
    std::string archive_path = dir.file("entry.bin");
    if (!lzh::write_file(archive_path, data))
        return false;
    host_start(archive_path.c_str());
    host_set_presenter(0);
    host_map_drive('C', dir.path.c_str());
    int16_t archive = open_read(program_path());
    if (archive < 0)
        return false;
    *crc = extract_entry(archive, "C:\\OUT.BIN", (uint32_t)data.size(), size);
    close_file(archive);
    host_finish();
    return lzh::read_file(dir.file("OUT.BIN"), decoded);
}

TEST(EncoderConformance, PeerAndStubDecoderRestoreEveryInput)
{
    for (const Case &c : conformance_cases()) {
        SCOPED_TRACE(c.name);
        Lh5Stats stats;
        Bytes stream = lh5_encode(c.bytes.data(), c.bytes.size(), c.level, nullptr, &stats);
        uint16_t crc = lzh::reference_crc16(c.bytes.data(), c.bytes.size());
        if (c.bytes.empty()) {
            EXPECT_TRUE(stream.empty());
        }
        for (uint32_t symbols : stats.block_symbols)
            EXPECT_LE(symbols, 65535u);

        lzh::TempDir dir;
        lzh::Member member;
        member.name = "data.bin";   // lhasa shows upper-case DOS names in lower case
        member.method = "-lh5-";
        member.original_size = (uint32_t)c.bytes.size();
        member.crc = crc;
        member.dos_date = (uint16_t)(44 << 9 | 6 << 5 | 15);
        member.stream = stream;
        std::string archive = dir.file("data.lzh");
        ASSERT_TRUE(lzh::write_file(archive, lzh::write_archive({member})));
        EXPECT_TRUE(lzh::lhasa_accepts(archive));
        Bytes by_peer;
        ASSERT_TRUE(lzh::lhasa_extract(archive, "data.bin", &by_peer));
        EXPECT_TRUE(by_peer == c.bytes) << "lhasa restored " << by_peer.size() << " of " << c.bytes.size() << " bytes";

        Bytes by_stub;
        uint16_t stub_crc = 0;
        ASSERT_TRUE(decode_with_stub_decoder(dir, c.bytes, stream, &by_stub, &stub_crc));
        EXPECT_TRUE(by_stub == c.bytes);
        EXPECT_EQ(stub_crc, crc);
    }
}

TEST(EncoderConformance, AdversarialInputsReachTheFormatLimits)
{
    Lh5Stats stats;
    Bytes literals = deep_code_literals();
    lh5_encode(literals.data(), literals.size(), LH5_DEFAULT_LEVEL, nullptr, &stats);
    EXPECT_EQ(stats.block_symbols, std::vector<uint32_t>{(uint32_t)literals.size()});   // literals only, one block
    EXPECT_EQ(stats.longest_code, 16);

    // Literals that one code serves best: the encoder must cut the block at
    // the 16-bit count, never write 65,536 as 0 (the peer rejects that).
    Lh5Stats literal_stats;
    Bytes noise = corpus::noise(200000, 10);
    lh5_encode(noise.data(), noise.size(), LH5_MIN_LEVEL, nullptr, &literal_stats);
    uint32_t largest = 0;
    for (uint32_t symbols : literal_stats.block_symbols)
        largest = std::max(largest, symbols);
    EXPECT_LE(largest, 65535u);
    EXPECT_GT(largest, 60000u);
}

TEST(EncoderConformance, SameInputGivesSameStream)
{
    // Large enough for several sections, shared out among threads in an
    // order that varies from run to run; one thread gives the same bytes.
    Bytes input = corpus::mixed(1500000, 12);
    Bytes first = lh5_encode(input.data(), input.size(), LH5_DEFAULT_LEVEL, nullptr, nullptr, 4);
    Bytes second = lh5_encode(input.data(), input.size(), LH5_DEFAULT_LEVEL, nullptr, nullptr, 4);
    Bytes single = lh5_encode(input.data(), input.size(), LH5_DEFAULT_LEVEL, nullptr, nullptr, 1);
    EXPECT_TRUE(first == second);
    EXPECT_TRUE(first == single);
    EXPECT_LT(first.size(), input.size() / 2);
}

TEST(EncoderConformance, ProgressRisesToTheInputSize)
{
    Bytes input = corpus::prose(700000, 13);
    std::vector<size_t> reports;
    lh5_encode(input.data(), input.size(), LH5_MIN_LEVEL, [&](size_t done) { reports.push_back(done); });
    ASSERT_FALSE(reports.empty());
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GT(reports[i], reports[i - 1]);
    EXPECT_EQ(reports.back(), input.size());
}

// Each level's stream size for 64 KB of text and of binary records, pinned
// within 1%: a parse or block split that costs a few percent fails here,
// where every round trip still passes. A gain of more than 1% fails too, so
// that the figures follow it and the margin stays narrow. The inputs come
// from the corpus's fixed seeds: a change there moves the figures as well.
TEST(EncoderQuality, EachLevelKeepsItsCompressedSize)
{
    const Bytes text = corpus::prose(65536, 21);
    const Bytes binary = corpus::records(65536, 22);
    const size_t pinned[LH5_MAX_LEVEL][2] = {
        {21656, 17427}, {21506, 17432}, {21493, 17432}, {20861, 17123}, {20853, 17123},
        {20571, 17107}, {20344, 17090}, {20222, 17081}, {20221, 17079},
    };
    for (int level = LH5_MIN_LEVEL; level <= LH5_MAX_LEVEL; ++level) {
        const Bytes *inputs[] = {&text, &binary};
        for (int kind = 0; kind < 2; ++kind) {
            double size = (double)lh5_encode(inputs[kind]->data(), inputs[kind]->size(), level).size();
            double expected = (double)pinned[level - 1][kind];
            EXPECT_NEAR(size, expected, expected * 0.01) << (kind ? "binary" : "text") << " at level " << level;
        }
    }
}

// Inputs read by a reader over vectors, and every call of the sink, recorded.
struct Recorded {
    std::vector<Bytes> streams;
    std::vector<Bytes> consumed;
    std::vector<size_t> finished;
    std::vector<Lh5Stats> stats;
};

std::vector<Lh5Input> inputs_over(const std::vector<Bytes> &contents)
{
    std::vector<Lh5Input> inputs;
    for (const Bytes &content : contents)
        inputs.push_back({content.size(), [&content](uint64_t offset, uint8_t *buffer, size_t length) {
                              std::copy(content.begin() + offset, content.begin() + offset + length, buffer);
                              return true;
                          }});
    return inputs;
}

Lh5Sink recording_sink(Recorded *recorded, size_t inputs)
{
    recorded->streams.assign(inputs, {});
    recorded->consumed.assign(inputs, {});
    Lh5Sink sink;
    sink.consumed = [recorded](size_t input, const uint8_t *bytes, size_t length) {
        recorded->consumed[input].insert(recorded->consumed[input].end(), bytes, bytes + length);
    };
    sink.write = [recorded](size_t input, const uint8_t *bytes, size_t length) {
        recorded->streams[input].insert(recorded->streams[input].end(), bytes, bytes + length);
        return true;
    };
    sink.finish = [recorded](size_t input, const Lh5Stats &stats) {
        recorded->finished.push_back(input);
        recorded->stats.push_back(stats);
        return true;
    };
    return sink;
}

TEST(EncoderInputs, ManyInputsGiveTheSameStreamsOnAnyNumberOfThreads)
{
    std::vector<Bytes> contents = {corpus::prose(50000, 30), {}, {0x41}, corpus::mixed(lh5_section_bytes, 31),
                                   corpus::mixed(3 * lh5_section_bytes + 77, 32), corpus::source(9000, 33)};
    std::vector<Lh5Input> inputs = inputs_over(contents);
    for (int level : {LH5_MIN_LEVEL, LH5_DEFAULT_LEVEL}) {
        SCOPED_TRACE(level);
        Recorded single;
        ASSERT_EQ(lh5_encode_inputs(inputs, level, 1, recording_sink(&single, inputs.size())), Lh5Result::OK);
        EXPECT_EQ(single.finished, (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(single.consumed, contents);   // every byte once, in order
        EXPECT_TRUE(single.streams[1].empty());
        for (size_t i = 0; i < contents.size(); ++i)
            EXPECT_EQ(single.streams[i], lh5_encode(contents[i].data(), contents[i].size(), level, nullptr, nullptr, 1))
                << "input " << i;
        for (int threads : {2, 3, 8}) {
            Recorded many;
            ASSERT_EQ(lh5_encode_inputs(inputs, level, threads, recording_sink(&many, inputs.size())), Lh5Result::OK);
            EXPECT_EQ(many.streams, single.streams) << threads << " threads";
            EXPECT_EQ(many.finished, single.finished);
        }
    }
}

TEST(EncoderInputs, AFailedReadOrWriteStopsTheWork)
{
    std::vector<Bytes> contents = {corpus::prose(20000, 34), corpus::mixed(2 * lh5_section_bytes, 35),
                                   corpus::prose(20000, 36)};
    std::vector<Lh5Input> inputs = inputs_over(contents);
    // The second section of the second input cannot be read.
    inputs[1].read = [](uint64_t offset, uint8_t *buffer, size_t length) {
        memset(buffer, 0, length);
        return offset + length <= lh5_section_bytes;
    };
    Recorded recorded;
    EXPECT_EQ(lh5_encode_inputs(inputs, LH5_MIN_LEVEL, 4, recording_sink(&recorded, inputs.size())),
              Lh5Result::READ_FAILED);
    EXPECT_EQ(recorded.finished, std::vector<size_t>{0});
    EXPECT_EQ(recorded.consumed[1].size(), lh5_section_bytes);
    EXPECT_TRUE(recorded.consumed[2].empty());

    // A sink that refuses the first input's end hears of nothing after it.
    inputs = inputs_over(contents);
    Recorded refused;
    Lh5Sink sink = recording_sink(&refused, inputs.size());
    sink.finish = [&](size_t input, const Lh5Stats &) {
        refused.finished.push_back(input);
        return false;
    };
    EXPECT_EQ(lh5_encode_inputs(inputs, LH5_MIN_LEVEL, 4, sink), Lh5Result::WRITE_FAILED);
    EXPECT_EQ(refused.finished, std::vector<size_t>{0});
    EXPECT_TRUE(refused.consumed[1].empty());
}

TEST(EncoderInputs, ThreadsFollowTheAffinityMask)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(lh5_available_cpus(), CPU_COUNT(&all));
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    int counted = lh5_available_cpus();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(counted, 1);
}

// Kraft sum of a set of lengths, in units of 2^-16.
uint64_t kraft_sum(const std::vector<uint8_t> &lengths)
{
    uint64_t sum = 0;
    for (uint8_t length : lengths)
        if (length)
            sum += 1ull << (16 - length);
    return sum;
}

TEST(CodeLengths, LimitedCompleteAndZeroForUnused)
{
    std::vector<uint32_t> fibonacci;
    for (uint32_t a = 1, b = 1; fibonacci.size() < 30; std::swap(a, b), b += a)
        fibonacci.push_back(a);
    std::vector<uint32_t> skewed_with_gaps(510, 0);
    for (size_t s = 0; s < 510; s += 3)
        skewed_with_gaps[s] = (uint32_t)(1 + (s * s * s) % 100000);

    struct LengthCase {
        const char *name;
        std::vector<uint32_t> frequencies;
    };
    const LengthCase cases[] = {
        {"fibonacci", fibonacci},
        {"two symbols", {0, 5, 0, 9}},
        {"uniform", std::vector<uint32_t>(19, 7)},
        {"gaps", skewed_with_gaps},
    };
    for (const LengthCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> lengths = limited_code_lengths(c.frequencies, 16);
        ASSERT_EQ(lengths.size(), c.frequencies.size());
        EXPECT_EQ(kraft_sum(lengths), 1ull << 16);
        for (size_t s = 0; s < lengths.size(); ++s) {
            EXPECT_LE(lengths[s], 16);
            EXPECT_EQ(lengths[s] == 0, c.frequencies[s] == 0) << "symbol " << s;
        }
    }
    // The rarest Fibonacci symbols would need 29 bits unlimited.
    std::vector<uint8_t> limited = limited_code_lengths(fibonacci, 16);
    EXPECT_EQ(*std::max_element(limited.begin(), limited.end()), 16);
    EXPECT_EQ(limited_code_lengths({0, 0, 4}, 16), (std::vector<uint8_t>{0, 0, 1}));
    // Requests no code of the format can meet.
    EXPECT_TRUE(limited_code_lengths(std::vector<uint32_t>(511, 1), 16).empty());
    EXPECT_TRUE(limited_code_lengths({1, 1, 1}, 1).empty());
}

} // namespace
