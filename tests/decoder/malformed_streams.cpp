/*
 * Builds malformed -lh5- entries, chiefly ones whose block headers send counts, lengths or symbols
 * beyond the format's limits. Each lambda writes header fields in stream order, using the flat
 * codes for parts that stay valid; make then appends a fixed pseudo-random tail and puts the
 * output count in front. That tail supplies the block's symbols and then the bits of further
 * headers. The runs_out flags are set by hand, so changing the tail or the count can make them
 * wrong.
 */
#include "tests/decoder/malformed_streams.h"

#include <functional>

#include "tests/decoder/stream_writer.h"

namespace lh5 {
namespace {

// 30,000 is 3 * 8,192 + 5,424, so an entry that runs out and keeps only whole blocks, at most
// 24,576 bytes, stays below the count.
const uint32_t OUTPUT_COUNT = 30000;

// Code-length code of the flat form, as sent by put_block_header.
void put_flat_code_length(BitWriter &w) {
    Code c = flat_code_length();
    w.put(19, 5);
    for (size_t i = 0; i < 19; ++i) {
        put_length_field(w, c.lengths[i]);
        // The two-bit zero-run field follows the third length; 0 skips no lengths, but leaving it
        // out would shift every later field.
        if (i == 2) w.put(0, 2);
    }
}

// From 3 up, symbol t stands for a literal/length code length of t - 2, so 11 sends 9 bits. The
// header must already have sent the flat code, whose words are used here.
void put_code_length_symbol(BitWriter &w, uint16_t t) {
    Code c = flat_code_length();
    w.put(canonical_codes(c.lengths)[t], c.lengths[t]);
}

// A varied tail so the codes built from the header get used.
void put_tail(BitWriter &w) {
    uint32_t state = 1;
    for (int i = 0; i < 4000; ++i) {
        state = state * 1103515245u + 12345u;
        w.put(state >> 16, 16);
    }
}

MalformedEntry make(const char *what, const std::function<void(BitWriter &)> &body, bool runs_out = false) {
    BitWriter w;
    body(w);
    put_tail(w);
    return MalformedEntry{what, entry_data(w.bytes(), OUTPUT_COUNT), runs_out};
}

// 508 code words of 9 bits and two of 8 fill the code exactly: 508/512 + 4/512 = 1.
void put_flat_litlen(BitWriter &w) {
    w.put(510, 9);
    for (int s = 0; s < 510; ++s) put_code_length_symbol(w, s >= 508 ? 10 : 11);
}

void put_flat_litlen_and_distance(BitWriter &w) {
    put_flat_litlen(w);
    w.put(14, 4);
    for (uint8_t q : flat_distance().lengths) put_length_field(w, q);
}

} // namespace

std::vector<MalformedEntry> malformed_entries() {
    std::vector<MalformedEntry> out;
    out.push_back(make("code-length count of 31", [](BitWriter &w) {
        w.put(100, 16);
        // The most a 5-bit count can hold: 12 surplus lengths follow the 19 real ones.
        w.put(31, 5);
        for (int i = 0; i < 31; ++i) {
            put_length_field(w, i < 19 ? flat_code_length().lengths[size_t(i)] : 3);
            if (i == 2) w.put(0, 2);
        }
        put_flat_litlen_and_distance(w);
    }));
    out.push_back(make("literal/length count of 511", [](BitWriter &w) {
        w.put(100, 16);
        put_flat_code_length(w);
        w.put(511, 9);
        for (int s = 0; s < 511; ++s) put_code_length_symbol(w, 11);
        w.put(0, 4);
        w.put(0, 4);
    }, true));
    out.push_back(make("zero runs past the alphabet", [](BitWriter &w) {
        w.put(100, 16);
        put_flat_code_length(w);
        w.put(511, 9);
        // Symbol 3 gives the first length, 1 bit; symbol 2 then runs over 511 + 20 = 531 zeros,
        // ending at 532, past the count of 511 as well.
        put_code_length_symbol(w, 3);
        put_code_length_symbol(w, 2);
        w.put(511, 9);
        w.put(0, 4);
        w.put(0, 4);
    }));
    out.push_back(make("length field of 20", [](BitWriter &w) {
        w.put(100, 16);
        w.put(3, 5);
        w.put(7, 3);
        w.put(0x1FFF, 13);
        put_length_field(w, 1);
        put_length_field(w, 1);
        w.put(0, 2);
        w.put(5, 9);
        for (int i = 0; i < 5; ++i) w.put(1, 1);
        w.put(0, 4);
        w.put(0, 4);
    }));
    // A match symbol is its length + 253, so these would mean 257 and 258 bytes, where 256 is the
    // longest.
    for (uint16_t only : {510, 511}) {
        out.push_back(make("one-symbol literal/length value beyond the alphabet", [only](BitWriter &w) {
            w.put(100, 16);
            w.put(0, 5);
            w.put(0, 5);
            w.put(0, 9);
            w.put(only, 9);
            w.put(0, 4);
            w.put(0, 4);
        }));
    }
    out.push_back(make("one-symbol code-length value beyond the alphabet", [](BitWriter &w) {
        w.put(100, 16);
        w.put(0, 5);
        // Code-length symbols end at 18. The one-symbol form takes no bits, so all 20 lengths
        // counted next come from 31, and the distance fields are read from the tail.
        w.put(31, 5);
        w.put(20, 9);
    }, true));
    out.push_back(make("one-symbol distance value beyond the alphabet", [](BitWriter &w) {
        w.put(100, 16);
        w.put(0, 5);
        w.put(0, 5);
        w.put(0, 9);
        // Symbol 300 is a match of 47 bytes, so every symbol needs a distance, whose classes end
        // at 13.
        w.put(300, 9);
        w.put(0, 4);
        w.put(15, 4);
    }));
    out.push_back(make("over-subscribed code-length code", [](BitWriter &w) {
        w.put(100, 16);
        w.put(19, 5);
        for (int i = 0; i < 19; ++i) {
            put_length_field(w, 1);
            if (i == 2) w.put(0, 2);
        }
        w.put(300, 9);
        w.put(14, 4);
        for (int i = 0; i < 14; ++i) put_length_field(w, 1);
    }));
    for (uint16_t t : {3, 13, 18}) {
        // Every literal/length symbol of 1, 11 or 16 bits: the table and the
        // node space are over-full.
        out.push_back(make("over-subscribed literal/length code", [t](BitWriter &w) {
            w.put(100, 16);
            put_flat_code_length(w);
            w.put(510, 9);
            for (int s = 0; s < 510; ++s) put_code_length_symbol(w, t);
            w.put(14, 4);
            for (int i = 0; i < 14; ++i) put_length_field(w, 16);
        }, t == 13));
    }
    out.push_back(make("distance code length of 20", [](BitWriter &w) {
        // Distance class 1 has the code word 0; the patterns starting with
        // 1 are covered by none and give class 0, whose 20 bits are dropped.
        w.put(100, 16);
        put_flat_code_length(w);
        put_flat_litlen(w);
        w.put(2, 4);
        put_length_field(w, 20);
        put_length_field(w, 1);
    }, true));
    out.push_back(make("only code words longer than the table", [](BitWriter &w) {
        // Two blocks: the second's code has no code word of 12 bits or less,
        // so its table keeps what the first block left there.
        w.put(1, 16);
        put_flat_code_length(w);
        put_flat_litlen_and_distance(w);
        w.put(0, 9);
        w.put(100, 16);
        put_flat_code_length(w);
        w.put(3, 9);
        // 15 stands for 13 bits and 18 for 16, so even the shortest length is above 12.
        put_code_length_symbol(w, 15);
        put_code_length_symbol(w, 18);
        put_code_length_symbol(w, 18);
        w.put(3, 4);
        put_length_field(w, 16);
        put_length_field(w, 16);
        put_length_field(w, 0);
    }));
    out.push_back(make("distance code without a code word of 8 bits or fewer", [](BitWriter &w) {
        // Its table keeps what the code-length code left there, entries of
        // symbols 14 to 18 among them, which the distance code takes for
        // tree nodes.
        w.put(2000, 16);
        put_flat_code_length(w);
        put_flat_litlen(w);
        w.put(2, 4);
        put_length_field(w, 9);
        put_length_field(w, 9);
    }));
    // Built without make, so no tail follows: the data is just the four count bytes.
    out.push_back(MalformedEntry{"count far beyond an empty stream", entry_data(std::vector<uint8_t>{}, 3000000), true});
    return out;
}

} // namespace lh5
