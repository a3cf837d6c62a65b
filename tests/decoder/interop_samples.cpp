/*
 * Builds the inputs for the interop tests and turns them into members that carry -lh5- streams.
 * The sample bytes are computed from fixed seeds and counters, so each run gets the same files.
 * From there a sample list takes one of two paths: through jlha and back out of its archive, or
 * straight through the stream writer. Both paths give members in sample order, so a test can
 * compare member i with sample i.
 */
#include "tests/decoder/interop_samples.h"

#include "tests/decoder/stream_writer.h"

namespace lh5 {
namespace {

// State wraps modulo 2^32. The low bits of such a generator repeat after short periods, so the
// callers shift down and use the top ones.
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
        // The top four bits give an index from 0 to 15, which stays inside the array.
        text += words[rng.next() >> 28];
        text += (rng.next() >> 29) == 0 ? ".\r\n" : " ";
    }
    // The loop stops at or past size, usually in the middle of a word, so the surplus is cut off
    // here.
    return std::vector<uint8_t>(text.begin(), text.begin() + long(size));
}

std::vector<uint8_t> source_text() {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "static int handler_" + std::to_string(i) + "(struct state *s)\n{\n    return s->count[" +
                std::to_string(i % 17) + "] + " + std::to_string(i * 31 % 97) + ";\n}\n\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Writes 4,000 records of three little-endian words, 48,000 bytes: a counter, a value below 1,000
// and one of eight neighbouring constants. Bytes 12 apart are therefore often equal.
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

} // namespace

std::vector<Sample> archiver_samples() {
    std::vector<uint8_t> long_text = prose(150000, 6);
    std::vector<uint8_t> tail = noise(30000);
    // Appending the noise makes the data change character after 150,000 bytes, from repetitive
    // words to bytes with hardly any matches.
    long_text.insert(long_text.end(), tail.begin(), tail.end());
    return {
        {"PROSE.TXT", prose(20000, 1)},
        {"SOURCE.C", source_text()},
        {"TABLE.BIN", structured_binary()},
        {"SAME.BIN", std::vector<uint8_t>(30000, 0x41)},
        {"S8192.TXT", prose(8192, 2)},
        {"S8193.TXT", prose(8193, 3)},
        {"S32768.TXT", prose(32768, 4)},
        {"S65543.TXT", prose(65543, 5)},
        {"LONG.TXT", long_text},
    };
}

std::vector<Sample> stored_samples() {
    return {{"ONE.BIN", {0x7E}}, {"NOISE.BIN", noise(3000)}};
}

bool pack_with_jlha(const std::vector<Sample> &samples, const lzh::TempDir &dir, std::vector<lzh::Member> *members,
                    std::string *error) {
    std::vector<std::string> names;
    for (const Sample &s : samples) {
        if (!lzh::write_file(dir.file(s.name), s.bytes)) {
            *error = s.name + " cannot be written";
            return false;
        }
        names.push_back(s.name);
    }
    std::string archive = dir.file("CORPUS.LZH");
    std::vector<uint8_t> archive_bytes;
    // The short circuit matters: the archive is read only after jlha has reported success.
    if (!lzh::archive_with_jlha(dir.path, archive, names) || !lzh::read_file(archive, &archive_bytes)) {
        *error = "jlha made no archive";
        return false;
    }
    if (!lzh::read_archive(archive_bytes, members, error))
        return false;
    // Callers index members and samples side by side, so a differing count has to fail here. Names
    // and order are not compared.
    if (members->size() != samples.size()) {
        *error = "the archive holds " + std::to_string(members->size()) + " members";
        return false;
    }
    return true;
}

// Each sample becomes a single block with the default flat codes, so put_block throws for an empty
// sample or one above 65,536 bytes. Every literal costs 9 bits: 3,000 bytes take 27,000 bits plus
// the header.
std::vector<lzh::Member> hand_made_members(const std::vector<Sample> &samples) {
    std::vector<lzh::Member> members;
    for (const Sample &s : samples) {
        Block block;
        block.tokens = literals(s.bytes);
        BitWriter w;
        put_block(w, block);
        lzh::Member m;
        m.name = s.name;
        m.method = "-lh5-";
        m.original_size = uint32_t(s.bytes.size());
        m.crc = lzh::reference_crc16(s.bytes.data(), s.bytes.size());
        m.stream = w.bytes();
        members.push_back(m);
    }
    return members;
}

} // namespace lh5
