/*
 * Builds test data in memory from a small random generator that each generator function seeds for
 * itself, so no state passes between calls. The variable-length kinds append whole words,
 * functions, records or pieces until the requested size is reached and then cut the result to
 * exactly that size, so the last item may be incomplete. mixed strings together pieces made by the
 * four others, each with its own derived seed. standard_corpus calls them with fixed sizes and
 * seeds and adds a few hand-made edge cases.
 */
#include "bench/compress/corpus.h"

namespace corpus {

namespace {

// A linear congruential generator, with its arithmetic modulo 2^64. Changing a constant, or adding
// a draw anywhere in a generator function, changes the data that follows.
struct Random {
    uint64_t state;
    uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of such a generator repeat after short periods, so the top 31 bits are
        // given out.
        return (uint32_t)(state >> 33);
    }
    // Gives 0 to limit - 1; limit must not be 0.
    uint32_t below(uint32_t limit) { return next() % limit; }
};

const char *const words[] = {
    "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with", "be",
    "by", "on", "not", "he", "this", "are", "or", "his", "from", "at", "which", "but", "have",
    "an", "had", "they", "you", "were", "their", "one", "all", "we", "can", "her", "has",
    "there", "been", "if", "more", "when", "will", "would", "who", "so", "no", "installer",
    "directory", "archive", "window", "program", "disk", "drive", "screen", "keyboard",
    "message", "compressed", "configuration", "destination", "existing", "replace",
};
constexpr uint32_t word_count = sizeof words / sizeof words[0];

// Small indices far more often than large ones.
uint32_t skewed(Random &random, uint32_t limit)
{
    // The smaller of two draws leans towards 0. With a limit of 64, index 0 comes up in 127 of
    // 4,096 cases and index 63 in just one.
    uint32_t a = random.below(limit);
    uint32_t b = random.below(limit);
    return a < b ? a : b;
}

void append(std::vector<uint8_t> *out, const std::string &text)
{
    out->insert(out->end(), text.begin(), text.end());
}

} // namespace

std::vector<uint8_t> prose(size_t size, uint32_t seed)
{
    Random random{seed};
    std::vector<uint8_t> out;
    size_t column = 0;
    bool sentence_start = true;
    while (out.size() < size) {
        std::string word = words[skewed(random, word_count)];
        // This arithmetic needs each entry of words to start with a lower-case ASCII letter.
        if (sentence_start)
            word[0] = (char)(word[0] - 'a' + 'A');
        // The flag serves twice: it puts a mark behind this word now and a capital on the next
        // word in the following round. About one word in twelve sets it.
        sentence_start = random.below(12) == 0;
        if (sentence_start)
            word += random.below(4) ? "." : ",";
        // At column 70 a word of 3 would reach 73, so it starts a new line.
        if (column + word.size() > 72) {
            append(&out, "\r\n");
            column = 0;
        } else if (column) {
            append(&out, " ");
            ++column;
        }
        append(&out, word);
        column += word.size();
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> source(size_t size, uint32_t seed)
{
    Random random{seed};
    const char *const types[] = {"int", "uint16_t", "char *", "long", "uint8_t"};
    const char *const names[] = {"count", "offset", "length", "handle", "entry", "buffer", "total", "index"};
    std::vector<uint8_t> out;
    int function = 0;
    while (out.size() < size) {
        // The name is kept because the closing return statement uses it again. The running number
        // behind it makes each function's name distinct.
        std::string name = names[random.below(8)];
        append(&out, "static " + std::string(types[random.below(5)]) + " " + name + "_" +
                         std::to_string(function++) + "(int " + names[random.below(8)] + ")\n{\n");
        // Between 2 and 7 statements.
        uint32_t statements = 2 + random.below(6);
        for (uint32_t i = 0; i < statements; ++i) {
            std::string a = names[random.below(8)];
            std::string b = names[random.below(8)];
            switch (random.below(4)) {
            case 0: append(&out, "    " + a + " = " + b + " + " + std::to_string(random.below(256)) + ";\n"); break;
            case 1: append(&out, "    if (" + a + " < " + b + ")\n        return -1;\n"); break;
            case 2: append(&out, "    for (int i = 0; i < " + a + "; ++i)\n        " + b + "[i] = 0;\n"); break;
            default: append(&out, "    // " + a + " follows " + b + "\n"); break;
            }
        }
        append(&out, "    return " + name + ";\n}\n\n");
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> records(size_t size, uint32_t seed)
{
    Random random{seed};
    std::vector<uint8_t> out;
    uint32_t id = 1000;
    uint32_t stamp = 0x5A3C0000;
    while (out.size() < size) {
        // 32-byte record: id, stamp, flags, a small measurement, a name tag, padding.
        id += 1 + random.below(3);
        stamp += random.below(600);
        // The range is 1900 to 2099, so the high byte is always 7 or 8 while the low byte varies.
        // 2099 is 0x0833 and is stored as 33 08.
        uint16_t measure = (uint16_t)(2000 + random.below(200) - 100);
        // Zeroed for each record, since byte 9 and the bytes behind the tag are never written.
        uint8_t record[32] = {};
        for (int i = 0; i < 4; ++i) {
            record[i] = (uint8_t)(id >> (8 * i));
            record[4 + i] = (uint8_t)(stamp >> (8 * i));
        }
        record[8] = (uint8_t)(random.below(4) << 4);
        record[10] = (uint8_t)measure;
        record[11] = (uint8_t)(measure >> 8);
        const char *const tags[] = {"SETUP", "README", "DRIVER", "FONT"};
        const char *tag = tags[random.below(4)];
        for (int i = 0; tag[i] && i < 12; ++i)
            record[12 + i] = (uint8_t)tag[i];
        out.insert(out.end(), record, record + sizeof record);
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> noise(size_t size, uint32_t seed)
{
    Random random{seed};
    std::vector<uint8_t> out(size);
    for (uint8_t &byte : out)
        byte = (uint8_t)random.next();
    return out;
}

std::vector<uint8_t> mixed(size_t size, uint32_t seed)
{
    Random random{seed};
    std::vector<uint8_t> out;
    uint32_t part = 0;
    while (out.size() < size) {
        // The loop runs only when size is above 0, so the limit is never 0. For a size of 8,192 a
        // piece is 1,000 to 9,191 bytes long.
        size_t length = 1000 + random.below(size < 200000 ? (uint32_t)size : 200000);
        // Each piece gets another seed, or two pieces of one kind would begin alike. With seed 5
        // the first piece gets 7,924.
        uint32_t part_seed = seed + 7919 * ++part;
        std::vector<uint8_t> piece;
        // Out of eight equal chances prose has three, source and records two each, and noise one.
        switch (random.below(8)) {
        case 0: case 1: case 2: piece = prose(length, part_seed); break;
        case 3: case 4: piece = source(length, part_seed); break;
        case 5: case 6: piece = records(length, part_seed); break;
        // Noise pieces are a quarter as long, which holds down the share of incompressible data.
        // They still have at least 250 bytes, so the loop always moves on.
        default: piece = noise(length / 4, part_seed); break;
        }
        out.insert(out.end(), piece.begin(), piece.end());
    }
    out.resize(size);
    return out;
}

std::vector<Sample> standard_corpus()
{
    // "8192" and "8193" share a seed, but the size also sets the limit for the piece lengths, so
    // the longer one need not be the shorter one plus a byte.
    std::vector<Sample> samples = {
        {"text", prose(200000, 1)},
        {"source", source(150000, 2)},
        {"records", records(200000, 3)},
        {"random", noise(100000, 4)},
        {"same-byte", std::vector<uint8_t>(100000, 0x41)},
        {"empty", {}},
        {"1-byte", {0x41}},
        {"8192", mixed(8192, 5)},
        {"8193", mixed(8193, 5)},
        {"32768", mixed(32768, 6)},
        {"65543", mixed(65543, 7)},
    };
    return samples;
}

} // namespace corpus
