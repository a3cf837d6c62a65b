#include "encoder/lh5_encoder.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

// Fixed by the format.
constexpr uint32_t WINDOW_BYTES = 8192;
constexpr int MIN_MATCH = 3;
constexpr int MAX_MATCH = 256;
constexpr int LITLEN_SYMBOLS = 510;
constexpr int DISTANCE_SYMBOLS = 14;
constexpr int CODE_LENGTH_SYMBOLS = 19;
constexpr int MATCH_SYMBOL_OFFSET = 253;      // symbol = match length + 253
constexpr int MAX_ZERO_RUN = 531;             // longest run one code-length item covers

// Choices of this encoder.
// Trees hold the strings of one hash of their first TREE_HASH_BYTES bytes;
// shorter matches come from the newest string of each hash of the first
// NEAR_HASH_BYTES bytes. A long tree hash makes small trees, so few steps find
// as much as many steps in large ones.
constexpr int TREE_HASH_BYTES = 8;
constexpr int TREE_HASH_BITS = 15;
constexpr int NEAR_HASH_BYTES[] = {3, 5, 6};
constexpr int NEAR_TABLES = sizeof NEAR_HASH_BYTES / sizeof NEAR_HASH_BYTES[0];
constexpr int NEAR_HASH_BITS = 14;
// Twice the window, so that the slot of a match 8,192 bytes back is never the
// slot of the position being inserted.
constexpr uint32_t TREE_SLOTS = 2 * WINDOW_BYTES;
constexpr uint32_t NO_POSITION = 0xFFFFFFFF;
// Input is parsed in sections; blocks never cross a section boundary, and the
// match lists of one section are all that is held in memory.
constexpr size_t SECTION_BYTES = 256 * 1024;
// Block splitting starts from segments of this many symbols and merges
// neighbours while that saves bits.
constexpr size_t SEGMENT_SYMBOLS = 2048;
constexpr uint32_t NO_COST = 0xFFFFFFFF;
constexpr size_t MAX_THREADS = 8;
// Positions at the end of a match taken whole that still enter the tree.
constexpr size_t SKIP_INSERTS = 4;

struct LevelSettings {
    int search_depth;    // tree nodes visited per position
    int nice_length;     // a match this long is taken without weighing the bytes it covers
    int passes;          // re-parses of each block with its own code's prices
};

// From measurements on the benchmark's 20 MB mixed file: the small trees give
// most of their matches within a few steps, so depth buys little, and a
// re-pass costs as much as the first parse. The default keeps one parse.
const LevelSettings level_settings[LH5_MAX_LEVEL] = {
    {1, 16, 0}, {1, 32, 0}, {1, 64, 0},   {2, 64, 0},   {2, 128, 0},
    {3, 128, 0}, {6, 128, 0}, {8, 128, 1}, {64, 256, 6},
};

struct Token {
    uint16_t symbol;     // literal/length symbol
    uint16_t distance;   // distance value (bytes back minus one), for matches
};

uint32_t token_bytes(Token token)
{
    return token.symbol < 256 ? 1 : token.symbol - MATCH_SYMBOL_OFFSET;
}

// Distance symbol of a distance value: its bit length.
int distance_class(uint32_t value)
{
    return value ? 32 - __builtin_clz(value) : 0;
}

int extra_bits(int distance_symbol)
{
    return distance_symbol > 1 ? distance_symbol - 1 : 0;
}

// --- Code lengths ------------------------------------------------------------

// Sorts keys (frequency << 32 | symbol), listed in symbol order, by frequency
// and then symbol: a stable radix sort over the frequency's bytes, skipping
// the bytes no frequency uses.
void sort_by_frequency(uint64_t *keys, size_t count)
{
    uint64_t spare[LITLEN_SYMBOLS];
    uint64_t largest = 0;
    for (size_t i = 0; i < count; ++i)
        largest = std::max(largest, keys[i] >> 32);
    uint64_t *from = keys, *to = spare;
    for (int shift = 32; shift < 64 && (largest >> (shift - 32)) != 0; shift += 8) {
        size_t start[257] = {};
        for (size_t i = 0; i < count; ++i)
            ++start[(from[i] >> shift & 0xFF) + 1];
        for (int digit = 0; digit < 256; ++digit)
            start[digit + 1] += start[digit];
        for (size_t i = 0; i < count; ++i)
            to[start[from[i] >> shift & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys)
        memcpy(keys, from, count * sizeof *keys);
}

// Huffman code lengths, none above limit (at most LH5_MAX_CODE_BITS), into
// lengths[0..count) for count up to LITLEN_SYMBOLS: 0 for an unused symbol, 1
// for a single used one. Split evaluation builds codes by the thousand, so
// this sorts once and keeps its work in arrays on the stack.
void build_code_lengths(const uint32_t *frequencies, size_t count, int limit, uint8_t *lengths)
{
    memset(lengths, 0, count);
    // Used symbols in ascending frequency, ties by symbol: one sortable key each.
    uint64_t leaves[LITLEN_SYMBOLS];
    size_t used = 0;
    for (size_t s = 0; s < count; ++s)
        if (frequencies[s])
            leaves[used++] = (uint64_t)frequencies[s] << 32 | s;
    if (used <= 1) {
        if (used == 1)
            lengths[leaves[0] & 0xFFFFFFFF] = 1;
        return;
    }
    sort_by_frequency(leaves, used);
    // Leaves in ascending weight, then inner nodes in the order they are made:
    // both queues stay sorted, so the two smallest are always at their fronts.
    size_t nodes = 2 * used - 1;
    uint64_t weight[2 * LITLEN_SYMBOLS];
    uint32_t parent[2 * LITLEN_SYMBOLS];
    for (size_t i = 0; i < used; ++i)
        weight[i] = leaves[i] >> 32;
    size_t next_leaf = 0;
    size_t next_inner = used;
    for (size_t made = used; made < nodes; ++made) {
        size_t pick[2];
        for (size_t &p : pick) {
            if (next_leaf < used && (next_inner >= made || weight[next_leaf] <= weight[next_inner]))
                p = next_leaf++;
            else
                p = next_inner++;
        }
        weight[made] = weight[pick[0]] + weight[pick[1]];
        parent[pick[0]] = parent[pick[1]] = (uint32_t)made;
    }
    // Depths from the root down (parents come after their children), counted
    // per length with the deep leaves held at the limit.
    uint8_t depth[2 * LITLEN_SYMBOLS];
    uint32_t per_length[LH5_MAX_CODE_BITS + 1] = {};
    depth[nodes - 1] = 0;
    for (size_t node = nodes - 1; node-- > 0;) {
        depth[node] = (uint8_t)std::min<int>(depth[parent[node]] + 1, 255);
        if (node < used)
            ++per_length[std::min<int>(depth[node], limit)];
    }
    // Too deep a tree: while the code is over-full, move a leaf from the
    // deepest level above the limit one level down beside a leaf from the
    // limit. Each move takes exactly one unit of 2^-limit off the Kraft sum,
    // so the code ends complete.
    uint64_t kraft = 0;
    for (int length = 1; length <= limit; ++length)
        kraft += (uint64_t)per_length[length] << (limit - length);
    while (kraft > (1ull << limit)) {
        int from = limit - 1;
        while (per_length[from] == 0)
            --from;
        --per_length[from];
        per_length[from + 1] += 2;
        --per_length[limit];
        --kraft;
    }
    // Shortest lengths to the most frequent symbols.
    size_t next = used;
    for (int length = 1; length <= limit; ++length)
        for (uint32_t k = 0; k < per_length[length]; ++k)
            lengths[leaves[--next] & 0xFFFFFFFF] = (uint8_t)length;
}

// --- Match finder ------------------------------------------------------------

// Binary trees over the window: each position is inserted as the root of the
// tree of its hash, strings ordered by their first bytes (see find_matches);
// beside them the newest position of each short hash.
struct MatchFinder {
    const uint8_t *data;          // input followed by MAX_MATCH zero bytes
    size_t size;                  // input bytes
    int depth;                    // tree nodes visited per position
    int nice_length;              // a match this long ends the search
    std::vector<uint32_t> head;   // newest position of each tree hash: a tree's root
    std::vector<uint32_t> near[NEAR_TABLES];   // newest position of each short hash
    std::vector<uint32_t> tree;   // per slot: child below, child above
};

// Hash of the first count (1 to 8) bytes; 8 bytes must be readable.
uint32_t hash_bytes(const uint8_t *bytes, int count, int bits)
{
    uint64_t value;
    memcpy(&value, bytes, 8);
    value <<= 64 - 8 * count;   // keeps the first count bytes of a little-endian load
    return (uint32_t)((value * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// Length of the common prefix of a and b, at most MAX_MATCH, known to be at
// least from; both have MAX_MATCH readable bytes.
inline __attribute__((always_inline)) int common_length(const uint8_t *a, const uint8_t *b, int from)
{
    int length = from;
    while (length + 8 <= MAX_MATCH) {
        uint64_t x, y;
        memcpy(&x, a + length, 8);
        memcpy(&y, b + length, 8);
        if (x != y)
            return length + (__builtin_ctzll(x ^ y) >> 3);   // little-endian host
        length += 8;
    }
    while (length < MAX_MATCH && a[length] == b[length])
        ++length;
    return length;
}

// Most matches find_matches reports: one for each length from MIN_MATCH up.
constexpr int MAX_MATCHES_PER_POSITION = MAX_MATCH - MIN_MATCH + 1;

// Inserts position pos and writes its matches to out, each longer than the one
// before and the nearest found for its length, packed (length << 16) | distance
// value; returns their number. Lengths are cut to the end of the input. A match
// of nice length ends the search: the new node takes that node's place, so the
// tree orders strings by their first nice_length bytes only, which still
// bounds every prefix shorter than that.
int find_matches(MatchFinder &finder, uint32_t pos, uint32_t out[MAX_MATCHES_PER_POSITION])
{
    const uint8_t *current = finder.data + pos;
    int usable_limit = (int)std::min<size_t>(MAX_MATCH, finder.size - pos);
    int found = 0;
    int reported = MIN_MATCH - 1;
    // The newest string of the same n-byte hash is the nearest match of any
    // length it reaches, if its first n bytes agree.
#pragma GCC unroll 4
    for (int t = 0; t < NEAR_TABLES; ++t) {
        uint32_t &slot = finder.near[t][hash_bytes(current, NEAR_HASH_BYTES[t], NEAR_HASH_BITS)];
        uint32_t nearest = slot;
        slot = pos;
        if (nearest == NO_POSITION || pos - nearest > WINDOW_BYTES)
            continue;
        int usable = std::min(common_length(finder.data + nearest, current, 0), usable_limit);
        if (usable > reported) {
            out[found++] = (uint32_t)usable << 16 | (pos - nearest - 1);
            reported = usable;
        }
    }
    uint32_t hash = hash_bytes(current, TREE_HASH_BYTES, TREE_HASH_BITS);
    uint32_t candidate = finder.head[hash];
    finder.head[hash] = pos;
    // Where the next node below (above) the current string hangs, and its
    // common length with the current string. A pair holds a node's child
    // below, then its child above.
    uint32_t *below = &finder.tree[2 * (pos % TREE_SLOTS)];
    uint32_t *above = below + 1;
    int below_length = 0;
    int above_length = 0;
    int best = 0;
    int steps = finder.depth;
    for (;;) {
        if (candidate == NO_POSITION || pos - candidate > WINDOW_BYTES || steps-- == 0) {
            *below = *above = NO_POSITION;
            return found;
        }
        const uint8_t *other = finder.data + candidate;
        // Every node between the two bounds shares at least the shorter of
        // their common prefixes with the current string.
        int length = common_length(other, current, std::min(below_length, above_length));
        uint32_t *pair = &finder.tree[2 * (candidate % TREE_SLOTS)];
        if (length > best) {
            best = length;
            int usable = std::min(length, usable_limit);
            if (usable > reported) {
                out[found++] = (uint32_t)usable << 16 | (pos - candidate - 1);
                reported = usable;
            }
            if (length >= finder.nice_length) {
                // Equal as far as the tree looks: the new node takes the old one's place.
                *below = pair[0];
                *above = pair[1];
                return found;
            }
        }
        if (other[length] < current[length]) {
            *below = candidate;
            below = &pair[1];
            candidate = pair[1];
            below_length = length;
        } else {
            *above = candidate;
            above = &pair[0];
            candidate = pair[0];
            above_length = length;
        }
    }
}

// --- Block codes -------------------------------------------------------------

struct Frequencies {
    uint32_t litlen[LITLEN_SYMBOLS];
    uint32_t distance[DISTANCE_SYMBOLS];
};

struct LengthItem {
    uint8_t symbol;      // code-length code symbol 0 to 18
    uint16_t extra;      // run length field of symbols 1 and 2
};

// The three codes of a block; a code with one symbol is sent in the
// one-symbol form, whose symbol takes no bits.
struct BlockCode {
    uint8_t litlen_lengths[LITLEN_SYMBOLS];
    uint8_t distance_lengths[DISTANCE_SYMBOLS];
    uint8_t code_length_lengths[CODE_LENGTH_SYMBOLS];
    int litlen_single;       // -1: full code
    int distance_single;
    int code_length_single;
    int litlen_count;        // symbols sent in the literal/length list
    std::vector<LengthItem> items;
};

int used_symbols(const uint32_t *frequencies, int count, int *last_used)
{
    int used = 0;
    *last_used = 0;
    for (int s = 0; s < count; ++s) {
        if (frequencies[s]) {
            ++used;
            *last_used = s;
        }
    }
    return used;
}

// Lengths of a code, or its one symbol (lengths all 0) when it has at most one.
int make_lengths(const uint32_t *frequencies, int count, uint8_t *lengths)
{
    int last = 0;
    int used = used_symbols(frequencies, count, &last);
    memset(lengths, 0, count);
    if (used <= 1)
        return last;
    build_code_lengths(frequencies, count, LH5_MAX_CODE_BITS, lengths);
    return -1;
}

// Runs of zeros become items 0 (one), 1 (3 to 18) and 2 (20 to 531).
void litlen_items(const uint8_t *lengths, int count, std::vector<LengthItem> *items)
{
    items->clear();
    int i = 0;
    while (i < count) {
        if (lengths[i]) {
            items->push_back({(uint8_t)(lengths[i] + 2), 0});
            ++i;
            continue;
        }
        int run = 0;
        while (i < count && lengths[i] == 0) {
            ++run;
            ++i;
        }
        while (run > 0) {
            if (run <= 2) {
                items->push_back({0, 0});
                --run;
            } else if (run <= 18) {
                items->push_back({1, (uint16_t)(run - 3)});
                run = 0;
            } else if (run == 19) {
                items->push_back({0, 0});
                items->push_back({1, 15});
                run = 0;
            } else {
                int take = std::min(run, MAX_ZERO_RUN);
                items->push_back({2, (uint16_t)(take - 20)});
                run -= take;
            }
        }
    }
}

void make_code(const Frequencies &frequencies, BlockCode *code)
{
    code->litlen_single = make_lengths(frequencies.litlen, LITLEN_SYMBOLS, code->litlen_lengths);
    code->distance_single = make_lengths(frequencies.distance, DISTANCE_SYMBOLS, code->distance_lengths);
    memset(code->code_length_lengths, 0, sizeof code->code_length_lengths);
    code->code_length_single = 0;
    code->items.clear();
    code->litlen_count = 0;
    if (code->litlen_single >= 0)
        return;
    for (int s = 0; s < LITLEN_SYMBOLS; ++s)
        if (code->litlen_lengths[s])
            code->litlen_count = s + 1;
    litlen_items(code->litlen_lengths, code->litlen_count, &code->items);
    uint32_t item_counts[CODE_LENGTH_SYMBOLS] = {};
    for (const LengthItem &item : code->items)
        ++item_counts[item.symbol];
    code->code_length_single = make_lengths(item_counts, CODE_LENGTH_SYMBOLS, code->code_length_lengths);
}

int length_field_bits(int length)
{
    return length < 7 ? 3 : length - 3;
}

int item_extra_bits(int symbol)
{
    return symbol == 1 ? 4 : symbol == 2 ? 9 : 0;
}

int sent_count(const uint8_t *lengths, int count)
{
    int sent = 0;
    for (int s = 0; s < count; ++s)
        if (lengths[s])
            sent = s + 1;
    return sent;
}

// Zeros right behind the third code-length length, sent in its 2-bit field.
int code_length_zero_run(const uint8_t *lengths, int sent)
{
    int run = 0;
    while (run < 3 && 3 + run < sent && lengths[3 + run] == 0)
        ++run;
    return run;
}

uint64_t header_bits(const BlockCode &code)
{
    uint64_t bits = 16;
    if (code.litlen_single >= 0) {
        bits += 5 + 5 + 9 + 9;
    } else {
        if (code.code_length_single >= 0) {
            bits += 5 + 5;
        } else {
            int sent = sent_count(code.code_length_lengths, CODE_LENGTH_SYMBOLS);
            int skip = code_length_zero_run(code.code_length_lengths, sent);
            bits += 5;
            for (int s = 0; s < sent; ++s)
                if (s < 3 || s >= 3 + skip)
                    bits += length_field_bits(code.code_length_lengths[s]);
            if (sent >= 3)
                bits += 2;
        }
        bits += 9;
        for (const LengthItem &item : code.items)
            bits += code.code_length_lengths[item.symbol] + item_extra_bits(item.symbol);
    }
    if (code.distance_single >= 0) {
        bits += 4 + 4;
    } else {
        int sent = sent_count(code.distance_lengths, DISTANCE_SYMBOLS);
        bits += 4;
        for (int s = 0; s < sent; ++s)
            bits += length_field_bits(code.distance_lengths[s]);
    }
    return bits;
}

uint64_t block_bits(const Frequencies &frequencies, const BlockCode &code)
{
    uint64_t bits = header_bits(code);
    for (int s = 0; s < LITLEN_SYMBOLS; ++s)
        bits += (uint64_t)frequencies.litlen[s] * code.litlen_lengths[s];
    for (int s = 0; s < DISTANCE_SYMBOLS; ++s)
        bits += (uint64_t)frequencies.distance[s] * (code.distance_lengths[s] + extra_bits(s));
    return bits;
}

void count_tokens(const Token *tokens, size_t count, Frequencies *frequencies)
{
    memset(frequencies, 0, sizeof *frequencies);
    for (size_t i = 0; i < count; ++i) {
        ++frequencies->litlen[tokens[i].symbol];
        if (tokens[i].symbol >= 256)
            ++frequencies->distance[distance_class(tokens[i].distance)];
    }
}

void add_frequencies(Frequencies *into, const Frequencies &from)
{
    for (int s = 0; s < LITLEN_SYMBOLS; ++s)
        into->litlen[s] += from.litlen[s];
    for (int s = 0; s < DISTANCE_SYMBOLS; ++s)
        into->distance[s] += from.distance[s];
}

// --- Bit output ----------------------------------------------------------------

struct BitWriter {
    std::vector<uint8_t> *bytes;
    uint64_t pending = 0;    // bits not yet forming a whole byte, low-aligned
    int pending_bits = 0;
};

// Most significant bit first, as the decoder reads; bits is 0 to 32.
void put_bits(BitWriter &writer, uint32_t value, int bits)
{
    writer.pending = writer.pending << bits | (value & ((1ull << bits) - 1));
    writer.pending_bits += bits;
    while (writer.pending_bits >= 8) {
        writer.pending_bits -= 8;
        writer.bytes->push_back((uint8_t)(writer.pending >> writer.pending_bits));
    }
    writer.pending &= (1ull << writer.pending_bits) - 1;
}

// Whole bytes behind the pending bits: copied when those are byte-aligned,
// otherwise each byte split over two.
void put_bytes(BitWriter &writer, const std::vector<uint8_t> &bytes)
{
    std::vector<uint8_t> &out = *writer.bytes;
    int shift = writer.pending_bits;
    if (shift == 0) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return;
    }
    uint32_t carry = (uint32_t)writer.pending;
    size_t at = out.size();
    out.resize(at + bytes.size());
    for (uint8_t byte : bytes) {
        out[at++] = (uint8_t)(carry << (8 - shift) | byte >> shift);
        carry = byte & ((1u << shift) - 1);
    }
    writer.pending = carry;
}

void flush_bits(BitWriter &writer)
{
    if (writer.pending_bits)
        put_bits(writer, 0, 8 - writer.pending_bits);
}

void put_length_field(BitWriter &writer, int length)
{
    if (length < 7) {
        put_bits(writer, length, 3);
        return;
    }
    put_bits(writer, 7, 3);
    // length - 7 one bits, then the zero that ends the field.
    put_bits(writer, ((1u << (length - 7)) - 1) << 1, length - 6);
}

// Canonical code words: consecutive within a length, in symbol order.
void canonical_codes(const uint8_t *lengths, int count, uint16_t *codes)
{
    uint16_t per_length[LH5_MAX_CODE_BITS + 1] = {};
    for (int s = 0; s < count; ++s)
        if (lengths[s])
            ++per_length[lengths[s]];
    uint16_t next[LH5_MAX_CODE_BITS + 1] = {};
    uint32_t code = 0;
    for (int length = 1; length <= LH5_MAX_CODE_BITS; ++length) {
        code = (code + per_length[length - 1]) << 1;
        next[length] = (uint16_t)code;
    }
    for (int s = 0; s < count; ++s)
        codes[s] = lengths[s] ? next[lengths[s]]++ : 0;
}

int longest_length(const uint8_t *lengths, int count)
{
    int longest = 0;
    for (int s = 0; s < count; ++s)
        longest = std::max<int>(longest, lengths[s]);
    return longest;
}

void write_block(BitWriter &writer, const Token *tokens, size_t count, const BlockCode &code, Lh5Stats *stats)
{
    put_bits(writer, (uint32_t)(count & 0xFFFF), 16);   // 65,536 goes out as 0
    if (code.litlen_single >= 0) {
        put_bits(writer, 0, 5);
        put_bits(writer, 0, 5);
        put_bits(writer, 0, 9);
        put_bits(writer, code.litlen_single, 9);
    } else {
        if (code.code_length_single >= 0) {
            put_bits(writer, 0, 5);
            put_bits(writer, code.code_length_single, 5);
        } else {
            int sent = sent_count(code.code_length_lengths, CODE_LENGTH_SYMBOLS);
            int skip = code_length_zero_run(code.code_length_lengths, sent);
            put_bits(writer, sent, 5);
            for (int s = 0; s < sent; ++s) {
                if (s >= 3 && s < 3 + skip)
                    continue;
                put_length_field(writer, code.code_length_lengths[s]);
                if (s == 2)
                    put_bits(writer, skip, 2);
            }
        }
        uint16_t item_codes[CODE_LENGTH_SYMBOLS];
        canonical_codes(code.code_length_lengths, CODE_LENGTH_SYMBOLS, item_codes);
        put_bits(writer, code.litlen_count, 9);
        for (const LengthItem &item : code.items) {
            put_bits(writer, item_codes[item.symbol], code.code_length_lengths[item.symbol]);
            put_bits(writer, item.extra, item_extra_bits(item.symbol));
        }
    }
    if (code.distance_single >= 0) {
        put_bits(writer, 0, 4);
        put_bits(writer, code.distance_single, 4);
    } else {
        int sent = sent_count(code.distance_lengths, DISTANCE_SYMBOLS);
        put_bits(writer, sent, 4);
        for (int s = 0; s < sent; ++s)
            put_length_field(writer, code.distance_lengths[s]);
    }

    uint16_t litlen_codes[LITLEN_SYMBOLS];
    uint16_t distance_codes[DISTANCE_SYMBOLS];
    canonical_codes(code.litlen_lengths, LITLEN_SYMBOLS, litlen_codes);
    canonical_codes(code.distance_lengths, DISTANCE_SYMBOLS, distance_codes);
    for (size_t i = 0; i < count; ++i) {
        Token token = tokens[i];
        put_bits(writer, litlen_codes[token.symbol], code.litlen_lengths[token.symbol]);
        if (token.symbol < 256)
            continue;
        int symbol = distance_class(token.distance);
        put_bits(writer, distance_codes[symbol], code.distance_lengths[symbol]);
        if (symbol > 1)
            put_bits(writer, token.distance - (1u << (symbol - 1)), symbol - 1);
    }

    if (stats) {
        stats->block_symbols.push_back((uint32_t)count);
        int longest = std::max({longest_length(code.litlen_lengths, LITLEN_SYMBOLS),
                                longest_length(code.distance_lengths, DISTANCE_SYMBOLS),
                                longest_length(code.code_length_lengths, CODE_LENGTH_SYMBOLS)});
        stats->longest_code = std::max(stats->longest_code, longest);
    }
}

// --- Parsing -------------------------------------------------------------------

struct Prices {
    uint32_t litlen[LITLEN_SYMBOLS];
    uint32_t distance[DISTANCE_SYMBOLS];   // code word and extra bits
};

// Bits each symbol costs under code; a symbol the code lacks is priced as if
// it were added one bit longer than the longest code word.
void prices_from_code(const BlockCode &code, Prices *prices)
{
    auto fill = [](const uint8_t *lengths, int single, int count, uint32_t *out) {
        int longest = longest_length(lengths, count);
        uint32_t absent = single >= 0 ? 8 : (uint32_t)std::min<int>(longest + 1, LH5_MAX_CODE_BITS);
        for (int s = 0; s < count; ++s)
            out[s] = single >= 0 ? (s == single ? 1 : absent) : (lengths[s] ? lengths[s] : absent);
    };
    fill(code.litlen_lengths, code.litlen_single, LITLEN_SYMBOLS, prices->litlen);
    fill(code.distance_lengths, code.distance_single, DISTANCE_SYMBOLS, prices->distance);
    for (int s = 0; s < DISTANCE_SYMBOLS; ++s)
        prices->distance[s] += extra_bits(s);
}

struct Section {
    const uint8_t *bytes;               // first byte of the section
    std::vector<uint32_t> match_start;  // per position: index of its first match
    std::vector<uint32_t> matches;      // packed as find_matches writes them
};

// Longest match at each position, one position of look-ahead: a quick parse
// whose statistics seed the first prices.
void greedy_parse(const Section &section, size_t count, std::vector<Token> *tokens)
{
    auto longest = [&](size_t at, uint16_t *distance) -> uint32_t {
        uint32_t first = section.match_start[at], last = section.match_start[at + 1];
        if (first == last)
            return 0;
        uint32_t match = section.matches[last - 1];
        *distance = (uint16_t)(match & 0xFFFF);
        return std::min<uint32_t>(match >> 16, (uint32_t)(count - at));
    };
    for (size_t i = 0; i < count;) {
        uint16_t distance = 0, next_distance = 0;
        uint32_t length = longest(i, &distance);
        if (length >= MIN_MATCH && !(i + 1 < count && longest(i + 1, &next_distance) > length)) {
            tokens->push_back({(uint16_t)(length + MATCH_SYMBOL_OFFSET), distance});
            i += length;
        } else {
            tokens->push_back({section.bytes[i], 0});
            ++i;
        }
    }
}

// Cheapest way found to reach one position: its bits, and its last token.
struct Arrival {
    uint32_t cost;
    uint16_t bytes;      // 1: a literal; otherwise a match of this length
    uint16_t distance;   // distance value of the match
};

struct Parser {
    std::vector<Arrival> arrivals;
};

// Cheapest parse of section bytes [begin, end) under prices, into tokens.
void parse_range(const Section &section, size_t begin, size_t end, const Prices &prices,
                 int nice_length, Parser &parser, std::vector<Token> *tokens)
{
    size_t count = end - begin;
    parser.arrivals.assign(count + 1, {NO_COST, 0, 0});
    parser.arrivals[0].cost = 0;
    const uint32_t *length_prices = prices.litlen + MATCH_SYMBOL_OFFSET;
    size_t i = 0;
    while (i < count) {
        Arrival *next = &parser.arrivals[i];
        uint32_t base = next[0].cost;
        uint32_t literal = base + prices.litlen[section.bytes[begin + i]];
        if (literal < next[1].cost)
            next[1] = {literal, 1, 0};
        int covered = MIN_MATCH - 1;
        const uint32_t *match = &section.matches[section.match_start[begin + i]];
        const uint32_t *last = &section.matches[section.match_start[begin + i + 1]];
        for (; match < last; ++match) {
            int length = (int)std::min<size_t>(*match >> 16, count - i);
            if (length <= covered)
                break;
            uint16_t distance = (uint16_t)(*match & 0xFFFF);
            uint32_t with_distance = base + prices.distance[distance_class(distance)];
            for (int l = covered + 1; l <= length; ++l) {
                uint32_t total = with_distance + length_prices[l];
                if (total < next[l].cost)
                    next[l] = {total, (uint16_t)l, distance};
            }
            covered = length;
        }
        i += covered >= nice_length ? (size_t)covered : 1;
    }
    size_t first = tokens->size();
    for (size_t at = count; at > 0;) {
        const Arrival &arrival = parser.arrivals[at];
        at -= arrival.bytes;
        if (arrival.bytes == 1)
            tokens->push_back({section.bytes[begin + at], 0});
        else
            tokens->push_back({(uint16_t)(arrival.bytes + MATCH_SYMBOL_OFFSET), arrival.distance});
    }
    std::reverse(tokens->begin() + first, tokens->end());
}

struct Segment {
    size_t first_token;
    size_t token_count;
    Frequencies frequencies;
    uint64_t bits;
};

uint64_t cost_of(const Frequencies &frequencies)
{
    BlockCode code;
    make_code(frequencies, &code);
    return block_bits(frequencies, code);
}

// Input bytes the segment's tokens cover.
size_t segment_bytes(const std::vector<Token> &tokens, const Segment &segment)
{
    size_t bytes = 0;
    for (size_t i = 0; i < segment.token_count; ++i)
        bytes += token_bytes(tokens[segment.first_token + i]);
    return bytes;
}

// Splits the tokens into blocks: small segments merged with a neighbour
// while one code for both costs fewer bits than two.
std::vector<Segment> split_blocks(const std::vector<Token> &tokens)
{
    std::vector<Segment> segments;
    for (size_t first = 0; first < tokens.size(); first += SEGMENT_SYMBOLS) {
        Segment segment;
        segment.first_token = first;
        segment.token_count = std::min(SEGMENT_SYMBOLS, tokens.size() - first);
        count_tokens(&tokens[first], segment.token_count, &segment.frequencies);
        segment.bits = cost_of(segment.frequencies);
        segments.push_back(segment);
    }
    // gains[i]: bits saved by merging segments i and i + 1 (negative: none).
    auto gain_of = [&](size_t i, Segment *merged) -> int64_t {
        const Segment &a = segments[i];
        const Segment &b = segments[i + 1];
        if (a.token_count + b.token_count > lh5_max_block_symbols)
            return -1;
        *merged = a;
        merged->token_count += b.token_count;
        add_frequencies(&merged->frequencies, b.frequencies);
        merged->bits = cost_of(merged->frequencies);
        return (int64_t)(a.bits + b.bits) - (int64_t)merged->bits;
    };
    std::vector<int64_t> gains;
    std::vector<Segment> merged_pairs;
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        Segment merged;
        gains.push_back(gain_of(i, &merged));
        merged_pairs.push_back(merged);
    }
    for (;;) {
        size_t best = gains.size();
        for (size_t i = 0; i < gains.size(); ++i)
            if (gains[i] > 0 && (best == gains.size() || gains[i] > gains[best]))
                best = i;
        if (best == gains.size())
            break;
        segments[best] = merged_pairs[best];
        segments.erase(segments.begin() + best + 1);
        gains.erase(gains.begin() + best);
        merged_pairs.erase(merged_pairs.begin() + best);
        if (best > 0)
            gains[best - 1] = gain_of(best - 1, &merged_pairs[best - 1]);
        if (best < gains.size())
            gains[best] = gain_of(best, &merged_pairs[best]);
    }
    return segments;
}

// Writes tokens as blocks of at most lh5_max_block_symbols symbols each.
void write_blocks(BitWriter &writer, const Token *tokens, size_t count, Lh5Stats *stats)
{
    for (size_t first = 0; first < count; first += lh5_max_block_symbols) {
        size_t part = std::min<size_t>(lh5_max_block_symbols, count - first);
        Frequencies frequencies;
        BlockCode code;
        count_tokens(tokens + first, part, &frequencies);
        make_code(frequencies, &code);
        write_block(writer, tokens + first, part, code, stats);
    }
}

// The bits of one section's blocks; the last few bits do not fill a byte.
struct SectionOutput {
    std::vector<uint8_t> bytes;
    uint64_t pending = 0;
    int pending_bits = 0;
    Lh5Stats stats;
};

// One thread's buffers, kept from section to section.
struct SectionWork {
    MatchFinder finder;
    Section section;
    Parser parser;
    std::vector<Token> greedy;       // the quick parse that seeds the prices
    std::vector<Token> tokens;       // the section's optimal parse
    std::vector<Token> candidate;    // a block's re-parse
    std::vector<Token> best;         // the best re-parse so far
};

// Matches at every position of section bytes [begin, end). The match finder
// starts afresh and first takes in the window in front of the section.
void find_section_matches(MatchFinder &finder, size_t begin, size_t end, int nice_length, Section *section)
{
    finder.head.assign(1u << TREE_HASH_BITS, NO_POSITION);
    for (std::vector<uint32_t> &table : finder.near)
        table.assign(1u << NEAR_HASH_BITS, NO_POSITION);
    finder.tree.assign(2 * TREE_SLOTS, NO_POSITION);
    uint32_t ignored[MAX_MATCHES_PER_POSITION];
    for (size_t pos = begin > WINDOW_BYTES ? begin - WINDOW_BYTES : 0; pos < begin; ++pos)
        find_matches(finder, (uint32_t)pos, ignored);

    section->bytes = finder.data + begin;
    size_t count = end - begin;
    section->match_start.resize(count + 1);
    // Written in place: the list keeps room for one more position's matches.
    std::vector<uint32_t> &matches = section->matches;
    if (matches.size() < 4 * count + MAX_MATCHES_PER_POSITION)
        matches.resize(4 * count + MAX_MATCHES_PER_POSITION);
    size_t used = 0;
    for (size_t at = 0; at < count;) {
        section->match_start[at] = (uint32_t)used;
        int found = find_matches(finder, (uint32_t)(begin + at), &matches[used]);
        size_t longest = found ? matches[used + found - 1] >> 16 : 0;
        used += found;
        if (matches.size() < used + MAX_MATCHES_PER_POSITION)
            matches.resize(2 * matches.size());
        ++at;
        // The parser takes a match of nice length as it is, so the positions
        // it covers are not searched; only the last few enter the match
        // finder, which keeps the nearest distances of a run at hand.
        if (longest >= (size_t)nice_length) {
            for (size_t skip = 1; skip < longest && at < count; ++skip, ++at) {
                section->match_start[at] = (uint32_t)used;
                if (skip + SKIP_INSERTS >= longest)
                    find_matches(finder, (uint32_t)(begin + at), ignored);
            }
        }
    }
    section->match_start[count] = (uint32_t)used;
}

// Encodes bytes [begin, end) as whole blocks.
void encode_section(SectionWork &work, size_t begin, size_t end, const LevelSettings &settings,
                    SectionOutput *output)
{
    const Section &section = work.section;
    find_section_matches(work.finder, begin, end, settings.nice_length, &work.section);
    BitWriter writer;
    writer.bytes = &output->bytes;

    // The optimal parse prices each stretch of the section by the statistics
    // of a quick greedy parse there, split into blocks as the final tokens are.
    Prices prices;
    work.greedy.clear();
    greedy_parse(section, end - begin, &work.greedy);
    work.tokens.clear();
    size_t range_begin = 0;
    for (const Segment &segment : split_blocks(work.greedy)) {
        size_t range_bytes = segment_bytes(work.greedy, segment);
        BlockCode code;
        make_code(segment.frequencies, &code);
        prices_from_code(code, &prices);
        parse_range(section, range_begin, range_begin + range_bytes, prices, settings.nice_length, work.parser,
                    &work.tokens);
        range_begin += range_bytes;
    }

    size_t block_begin = 0;
    for (const Segment &segment : split_blocks(work.tokens)) {
        const Token *chosen = &work.tokens[segment.first_token];
        size_t chosen_count = segment.token_count;
        size_t block_bytes = segment_bytes(work.tokens, segment);
        uint64_t best_bits = segment.bits;
        Frequencies block_frequencies = segment.frequencies;
        for (int pass = 0; pass < settings.passes; ++pass) {
            BlockCode block_code;
            make_code(block_frequencies, &block_code);
            prices_from_code(block_code, &prices);
            work.candidate.clear();
            parse_range(section, block_begin, block_begin + block_bytes, prices, settings.nice_length,
                        work.parser, &work.candidate);
            count_tokens(work.candidate.data(), work.candidate.size(), &block_frequencies);
            uint64_t bits = cost_of(block_frequencies);
            if (bits >= best_bits)
                break;
            work.best.swap(work.candidate);
            chosen = work.best.data();
            chosen_count = work.best.size();
            best_bits = bits;
        }
        write_blocks(writer, chosen, chosen_count, &output->stats);
        block_begin += block_bytes;
    }
    output->pending = writer.pending;
    output->pending_bits = writer.pending_bits;
}

} // namespace

// The symbol count field is 16 bits with 0 standing for 65,536, but the peer
// decoder rejects a block written that way: 65,535 is the most we send.
const uint32_t lh5_max_block_symbols = 65535;

std::vector<uint8_t> limited_code_lengths(const std::vector<uint32_t> &frequencies, int limit)
{
    size_t used = (size_t)std::count_if(frequencies.begin(), frequencies.end(), [](uint32_t f) { return f != 0; });
    if (frequencies.size() > LITLEN_SYMBOLS || limit < 1 || limit > LH5_MAX_CODE_BITS || used > (1u << limit))
        return {};
    std::vector<uint8_t> lengths(frequencies.size());
    build_code_lengths(frequencies.data(), frequencies.size(), limit, lengths.data());
    return lengths;
}

std::vector<uint8_t> lh5_encode(const uint8_t *data, size_t size, int level,
                                const Lh5Progress &progress, Lh5Stats *stats, int threads)
{
    std::vector<uint8_t> stream;
    if (size == 0)
        return stream;
    level = std::max<int>(LH5_MIN_LEVEL, std::min<int>(LH5_MAX_LEVEL, level));
    LevelSettings settings = level_settings[level - 1];

    std::vector<uint8_t> padded(data, data + size);
    padded.resize(size + MAX_MATCH, 0);
    size_t section_count = (size + SECTION_BYTES - 1) / SECTION_BYTES;
    std::vector<SectionOutput> outputs(section_count);

    // Sections are independent, so they are shared out among threads; each
    // result depends only on the input, never on which thread made it.
    std::atomic<size_t> next_section{0};
    std::mutex progress_lock;
    size_t bytes_done = 0;
    auto work = [&]() {
        SectionWork work;
        MatchFinder &finder = work.finder;
        finder.data = padded.data();
        finder.size = size;
        finder.depth = settings.search_depth;
        finder.nice_length = settings.nice_length;
        for (size_t index; (index = next_section++) < section_count;) {
            size_t begin = index * SECTION_BYTES;
            size_t end = std::min(size, begin + SECTION_BYTES);
            encode_section(work, begin, end, settings, &outputs[index]);
            if (progress) {
                std::lock_guard<std::mutex> hold(progress_lock);
                bytes_done += end - begin;
                progress(bytes_done);
            }
        }
    };
    size_t thread_count = threads > 0 ? (size_t)threads : std::max(1u, std::thread::hardware_concurrency());
    thread_count = std::min({thread_count, section_count, MAX_THREADS});
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < thread_count; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread &helper : helpers)
        helper.join();

    // Blocks follow each other with no alignment: join the sections bit-wise.
    BitWriter writer;
    writer.bytes = &stream;
    stream.reserve(size / 2);
    for (SectionOutput &output : outputs) {
        put_bytes(writer, output.bytes);
        put_bits(writer, (uint32_t)output.pending, output.pending_bits);
        if (stats) {
            stats->block_symbols.insert(stats->block_symbols.end(), output.stats.block_symbols.begin(),
                                        output.stats.block_symbols.end());
            stats->longest_code = std::max(stats->longest_code, output.stats.longest_code);
        }
    }
    flush_bits(writer);
    return stream;
}
