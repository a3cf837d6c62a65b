/*
 * Writes -lh5- streams bit by bit, from tokens and code lengths chosen by the caller. A block goes
 * out as symbol count, code-length code, literal/length lengths and distance lengths, then the
 * tokens; each part is needed to read the next. put_block_header sends what it is given, while
 * put_block checks that the tokens fit the codes. The Coder built from the same lengths as the
 * header supplies the code words, which keeps the two in step. expand gives the bytes that the
 * decoder's output is compared with.
 */
#include "tests/decoder/stream_writer.h"

#include <algorithm>
#include <stdexcept>

namespace lh5 {

// Takes the low width bits of value and ignores higher ones; a width of 0 writes nothing. On an
// empty writer put(5, 3) leaves the byte 0xA0.
void BitWriter::put(uint32_t value, int width) {
    for (int bit = width - 1; bit >= 0; --bit) {
        // A new byte starts as zero, so only 1 bits need setting and the unused end of the last
        // byte is zero padding.
        if (bits_ % 8 == 0) out_.push_back(0);
        if ((value >> bit) & 1) out_.back() |= uint8_t(0x80 >> (bits_ % 8));
        ++bits_;
    }
}

std::vector<uint8_t> BitWriter::bytes() const { return out_; }

Token literal(uint8_t byte) { return Token{byte, 0}; }

// Lengths 3 to 256 become symbols 256 to 509, directly behind the 256 literals.
Token match(uint16_t length, uint16_t distance) {
    if (length < 3 || length > 256 || distance > 8191) throw std::invalid_argument("match out of range");
    return Token{uint16_t(length + 253), distance};
}

std::vector<uint8_t> expand(const std::vector<Token> &tokens) {
    std::vector<uint8_t> out;
    for (const Token &t : tokens) {
        if (t.symbol < 256) {
            out.push_back(uint8_t(t.symbol));
            continue;
        }
        // A distance of 0 means the byte just written, so even that needs one byte of output.
        if (t.distance + 1u > out.size()) throw std::invalid_argument("match reaches before the first byte");
        // The size is read again for each byte, so the source moves along with the output. A match
        // may thus overlap itself: distance 0 and length 5 repeat the last byte five times.
        for (int i = 0; i < t.symbol - 253; ++i) out.push_back(out[out.size() - t.distance - 1]);
    }
    return out;
}

std::vector<Token> literals(const std::vector<uint8_t> &bytes) {
    std::vector<Token> tokens;
    for (uint8_t b : bytes) tokens.push_back(literal(b));
    return tokens;
}

// Shorter code words come first, and symbols of equal length follow in symbol order. Lengths 1, 2,
// 2 give 0, 10 and 11. Only lengths above 16 are rejected; whether the set is complete is not
// checked.
std::vector<uint16_t> canonical_codes(const std::vector<uint8_t> &lengths) {
    uint32_t count[17] = {0};
    for (uint8_t l : lengths) {
        if (l > 16) throw std::invalid_argument("code length above 16");
        if (l) ++count[l];
    }
    // The loop below also writes the entry after length 16, hence 18 places.
    uint32_t next[18] = {0};
    for (int l = 1; l <= 16; ++l) next[l + 1] = (next[l] + count[l]) << 1;
    std::vector<uint16_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = uint16_t(next[lengths[s]]++);
    return codes;
}

Code one_symbol(uint16_t symbol) {
    Code c;
    c.single = true;
    c.only = symbol;
    return c;
}

Code lengths_code(std::vector<uint8_t> lengths) {
    Code c;
    c.lengths = std::move(lengths);
    return c;
}

// Complete codes: the peer decoder rejects streams with incomplete ones.
Code flat_litlen() {
    std::vector<uint8_t> lengths(510, 9);
    // Two words of 8 bits complete the code: 508/512 + 2/256 = 1.
    lengths[508] = lengths[509] = 8;
    return lengths_code(lengths);
}
Code flat_distance() {
    std::vector<uint8_t> lengths(14, 4);
    // 2/8 + 12/16 = 1, so this code is complete too.
    lengths[0] = lengths[1] = 3;
    return lengths_code(lengths);
}
Code flat_code_length() {
    std::vector<uint8_t> lengths(19, 4);
    // Symbols 0 to 12 keep 4 bits and the other six get 5: 13/16 + 6/32 = 1.
    for (int s = 13; s < 19; ++s) lengths[s] = 5;
    return lengths_code(lengths);
}

void put_length_field(BitWriter &w, uint8_t q) {
    if (q < 7) {
        w.put(q, 3);
        return;
    }
    w.put(7, 3);
    // A length of 9 becomes 111, 11 and 0, six bits in all, and 7 itself becomes 1110.
    for (int i = 7; i < q; ++i) w.put(1, 1);
    w.put(0, 1);
}

namespace {

size_t used_length(const std::vector<uint8_t> &lengths) {
    size_t n = lengths.size();
    while (n > 0 && lengths[n - 1] == 0) --n;
    return n;
}

void put_small_code(BitWriter &w, const Code &code, int count_bits, bool has_zero_run, uint8_t zero_run,
                    const std::vector<uint8_t> &extra) {
    // A count of 0 marks the one-symbol form; the symbol follows in a field as wide as the count.
    if (code.single) {
        w.put(0, count_bits);
        w.put(code.only, count_bits);
        return;
    }
    // With extra lengths the trailing zeros must be sent as well, or the extras would slide into
    // places of the alphabet.
    size_t n = extra.empty() ? used_length(code.lengths) : code.lengths.size();
    w.put(uint32_t(n + extra.size()), count_bits);
    for (size_t i = 0; i < n;) {
        put_length_field(w, code.lengths[i]);
        ++i;
        // The zero-run field is sent only when at least three lengths are. The lengths it covers
        // are skipped: a run of 2 leaves out indices 3 and 4, and index 5 is sent next. A non-zero
        // length there would be lost, so it throws.
        if (has_zero_run && i == 3) {
            w.put(zero_run, 2);
            for (int r = 0; r < zero_run; ++r, ++i)
                if (i < code.lengths.size() && code.lengths[i] != 0)
                    throw std::invalid_argument("zero run over a non-zero length");
        }
    }
    for (uint8_t q : extra) put_length_field(w, q);
}

struct Coder {
    std::vector<uint8_t> lengths;
    std::vector<uint16_t> codes;
    bool single;
    explicit Coder(const Code &c, size_t symbols)
        : lengths(c.lengths), single(c.single) {
        // Symbols past the end of a shortened list get length 0, so put refuses them instead of
        // reading outside the vectors.
        lengths.resize(symbols, 0);
        codes = canonical_codes(lengths);
    }
    void put(BitWriter &w, uint16_t s) const {
        // The reader knows the only symbol from the header, so it takes no bits.
        if (single) return;
        if (s >= lengths.size() || lengths[s] == 0) throw std::invalid_argument("symbol has no code word");
        w.put(codes[s], lengths[s]);
    }
};

void put_litlen_lengths(BitWriter &w, const Code &code, const Coder &code_length) {
    if (code.single) {
        w.put(0, 9);
        w.put(code.only, 9);
        return;
    }
    size_t n = used_length(code.lengths);
    w.put(uint32_t(n), 9);
    for (size_t i = 0; i < n;) {
        if (code.lengths[i] != 0) {
            // Symbols 0 to 2 are taken by the zero runs, so a length is sent two higher.
            code_length.put(w, uint16_t(code.lengths[i] + 2));
            ++i;
            continue;
        }
        // A run symbol with nine bits covers 20 to 531 zeros, hence the limit. The last length
        // sent is never zero, so a run always ends before n.
        size_t run = 0;
        while (i + run < n && code.lengths[i + run] == 0 && run < 531) ++run;
        if (run >= 20) {
            code_length.put(w, 2);
            w.put(uint32_t(run - 20), 9);
        } else if (run >= 3) {
            // The four-bit form covers 3 to 18. A run of 19 fits neither form and goes out as 18,
            // then a single zero on the next pass.
            run = run > 18 ? 18 : run;
            code_length.put(w, 1);
            w.put(uint32_t(run - 3), 4);
        } else {
            run = 1;
            code_length.put(w, 0);
        }
        i += run;
    }
}

} // namespace

// The count is a parameter of its own, so a header can announce symbols that the block's token
// list does not hold.
void put_block_header(BitWriter &w, const Block &block, uint16_t count_field) {
    w.put(count_field, 16);
    put_small_code(w, block.code_length, 5, true, block.code_length_zero_run, {});
    put_litlen_lengths(w, block.litlen, Coder(block.code_length, 19));
    put_small_code(w, block.distance, 4, false, 0, block.distance_extra_lengths);
}

void put_block(BitWriter &w, const Block &block) {
    if (block.tokens.empty() || block.tokens.size() > 65536) throw std::invalid_argument("block size");
    // The mask turns 65,536 into 0, the format's way of writing that count.
    put_block_header(w, block, uint16_t(block.tokens.size() & 0xFFFF));
    Coder litlen(block.litlen, 510);
    Coder distance(block.distance, 14);
    for (const Token &t : block.tokens) {
        // A one-symbol code writes no bits, so a different token would silently decode as the
        // wrong symbol.
        if (block.litlen.single && t.symbol != block.litlen.only) throw std::invalid_argument("token outside the one-symbol code");
        litlen.put(w, t.symbol);
        if (t.symbol < 256) continue;
        // The class is the number of significant bits of the distance: 0 gives 0, 1 gives 1, 5
        // gives 3 and 8,191 gives 13.
        int s = 0;
        while ((1u << s) <= t.distance) ++s;
        if (block.distance.single && s != block.distance.only) throw std::invalid_argument("distance outside the one-symbol code");
        distance.put(w, uint16_t(s));
        // The class already implies the top bit, so only those below it follow. Distance 5 is
        // class 3 and then 5 - 4 = 1 in two bits; classes 0 and 1 need none.
        if (s > 1) w.put(t.distance - (1u << (s - 1)), s - 1);
    }
}

std::vector<uint8_t> entry_data(const std::vector<uint8_t> &stream, uint32_t output_count) {
    std::vector<uint8_t> data(4 + stream.size());
    // The count is stored least significant byte first.
    for (int i = 0; i < 4; ++i) data[size_t(i)] = uint8_t(output_count >> (8 * i));
    std::copy(stream.begin(), stream.end(), data.begin() + 4);
    return data;
}

std::vector<uint8_t> entry_data(const std::vector<Block> &blocks, std::vector<uint8_t> *expected) {
    BitWriter w;
    std::vector<Token> all;
    for (const Block &b : blocks) {
        put_block(w, b);
        // The tokens of all blocks are expanded as one list, because a match may copy from bytes
        // of an earlier block.
        all.insert(all.end(), b.tokens.begin(), b.tokens.end());
    }
    *expected = expand(all);
    return entry_data(w.bytes(), uint32_t(expected->size()));
}

// The output is never built here, and expand would reject the first match, which has no byte
// before it.
std::vector<uint8_t> four_gib_of_zeros() {
    Block block;
    block.code_length = one_symbol(0);
    block.litlen = one_symbol(256 + 256 - 3);
    block.distance = one_symbol(0);
    BitWriter writer;
    // 256 blocks of 65,536 matches of 256 bytes make 2^32 bytes, one more than the output count,
    // so the count ends the last match early. Each header takes 52 bits.
    for (int i = 0; i < 256; ++i) put_block_header(writer, block, 0);
    return entry_data(writer.bytes(), 0xFFFFFFFF);
}

} // namespace lh5
