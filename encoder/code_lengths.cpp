#include "encoder/code_lengths.h"

#include <string.h>

#include <algorithm>

namespace lh5 {

namespace {

// Lists no longer than this are sorted by insertion: a radix pass costs its
// 256 digits whatever the count.
constexpr size_t INSERTION_SORT_KEYS = 32;

// Sorts keys (frequency << 32 | symbol), listed in symbol order, by frequency
// and then symbol: by insertion if they are few, or else by a stable radix
// sort over the frequency's bytes, skipping the bytes no frequency uses.
void sort_by_frequency(uint64_t *keys, size_t count)
{
    if (count <= INSERTION_SORT_KEYS) {
        for (size_t i = 1; i < count; ++i) {
            uint64_t key = keys[i];
            size_t j = i;
            for (; j > 0 && keys[j - 1] > key; --j)
                keys[j] = keys[j - 1];
            keys[j] = key;
        }
        return;
    }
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

// Used symbols of frequencies[0..count) in symbol order, as sortable keys
// frequency << 32 | symbol; returns their number.
size_t collect_leaves(const uint32_t *frequencies, size_t count, uint64_t *leaves)
{
    size_t used = 0;
    for (size_t s = 0; s < count; ++s) {
        leaves[used] = (uint64_t)frequencies[s] << 32 | s;   // kept only if used: no branch
        used += frequencies[s] != 0;
    }
    return used;
}

// Code lengths, none above limit, of the used symbols in leaves (two or
// more, in symbol order; sorted by this) into lengths[symbol]; the other
// entries of lengths are left as they are. Split evaluation builds codes by
// the thousand, so this sorts once and keeps its work in arrays on the stack.
void huffman_lengths(uint64_t *leaves, size_t used, int limit, uint8_t *lengths)
{
    sort_by_frequency(leaves, used);
    // The tree is built in place over the weights in ascending order (the
    // method of Moffat and Katajainen): inner nodes are made in ascending
    // weight too, so the two smallest nodes are always at the fronts of the
    // leaves and of the inner nodes; a tie takes the leaf. Each inner node's
    // slot then holds its parent, then its depth.
    int count = (int)used;
    uint64_t node[LITLEN_SYMBOLS];
    node[0] = (leaves[0] >> 32) + (leaves[1] >> 32);
    for (int i = 1; i < count; ++i)
        node[i] = leaves[i] >> 32;
    int root = 0, leaf = 2;
    for (int next = 1; next < count - 1; ++next) {
        if (leaf >= count || node[root] < node[leaf]) {
            node[next] = node[root];
            node[root++] = (uint64_t)next;
        } else {
            node[next] = node[leaf++];
        }
        if (leaf >= count || (root < next && node[root] < node[leaf])) {
            node[next] += node[root];
            node[root++] = (uint64_t)next;
        } else {
            node[next] += node[leaf++];
        }
    }
    node[count - 2] = 0;
    for (int next = count - 3; next >= 0; --next)
        node[next] = node[node[next]] + 1;
    // Leaves per depth: the places at a depth that inner nodes do not take,
    // the deep ones counted at the limit.
    uint32_t per_length[MAX_CODE_BITS + 1] = {};
    int places = 1;
    root = count - 2;
    for (uint64_t depth = 0; places > 0; ++depth) {
        int inner = 0;
        while (root >= 0 && node[root] == depth) {
            ++inner;
            --root;
        }
        per_length[std::min<uint64_t>(depth, (uint64_t)limit)] += places - inner;
        places = 2 * inner;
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

} // namespace

void build_code_lengths(const uint32_t *frequencies, size_t count, int limit, uint8_t *lengths)
{
    memset(lengths, 0, count);
    uint64_t leaves[LITLEN_SYMBOLS];
    size_t used = collect_leaves(frequencies, count, leaves);
    if (used == 1)
        lengths[leaves[0] & 0xFFFFFFFF] = 1;
    else if (used > 1)
        huffman_lengths(leaves, used, limit, lengths);
}

namespace {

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
    build_code_lengths(frequencies, count, MAX_CODE_BITS, lengths);
    return -1;
}

// The counts of the items that send a full code's literal/length lengths,
// and their code.
void send_litlen_lengths(BlockCode *code)
{
    code->litlen_count = sent_count(code->litlen_lengths, LITLEN_SYMBOLS);
    memset(code->item_counts, 0, sizeof code->item_counts);
    for_each_length_item(code->litlen_lengths, code->litlen_count,
                         [code](int symbol, int) { ++code->item_counts[symbol]; });
    code->code_length_single = make_lengths(code->item_counts, CODE_LENGTH_SYMBOLS, code->code_length_lengths);
}

bool literals_only(const Frequencies &frequencies)
{
    for (int s = 256; s < LITLEN_SYMBOLS; ++s)
        if (frequencies.litlen[s])
            return false;
    return true;
}

} // namespace

void make_code(const Frequencies &frequencies, BlockCode *code)
{
    code->litlen_single = make_lengths(frequencies.litlen, LITLEN_SYMBOLS, code->litlen_lengths);
    code->distance_single = make_lengths(frequencies.distance, DISTANCE_SYMBOLS, code->distance_lengths);
    memset(code->code_length_lengths, 0, sizeof code->code_length_lengths);
    code->code_length_single = 0;
    memset(code->item_counts, 0, sizeof code->item_counts);
    code->litlen_count = 0;
    if (code->litlen_single >= 0)
        return;
    send_litlen_lengths(code);
    // Bytes without matches, as in compressed files: every literal in 8 bits
    // gains less than a Huffman code's lengths cost to send, while 256 equal
    // lengths are sent in the one-symbol form and take no bits.
    if (literals_only(frequencies)) {
        BlockCode flat = *code;
        memset(flat.litlen_lengths, 0, sizeof flat.litlen_lengths);
        memset(flat.litlen_lengths, 8, 256);
        send_litlen_lengths(&flat);
        if (block_bits(frequencies, flat) < block_bits(frequencies, *code))
            *code = flat;
    }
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

namespace {

// Bits of a full literal/length code's lengths: the code-length code, the
// count and the items.
uint64_t item_bits(const uint8_t *code_length_lengths, int code_length_single, const uint32_t *item_counts)
{
    uint64_t bits = 0;
    if (code_length_single >= 0) {
        bits += 5 + 5;
    } else {
        int sent = sent_count(code_length_lengths, CODE_LENGTH_SYMBOLS);
        int skip = code_length_zero_run(code_length_lengths, sent);
        bits += 5;
        for (int s = 0; s < sent; ++s)
            if (s < 3 || s >= 3 + skip)
                bits += length_field_bits(code_length_lengths[s]);
        if (sent >= 3)
            bits += 2;
    }
    bits += 9;
    for (int s = 0; s < CODE_LENGTH_SYMBOLS; ++s)
        bits += (uint64_t)item_counts[s] * (code_length_lengths[s] + item_extra_bits(s));
    return bits;
}

// Bits of the distance code and of the distances under it.
uint64_t distance_bits(const uint32_t *frequencies, const uint8_t *lengths, int single)
{
    uint64_t bits = 4;
    if (single >= 0) {
        bits += 4;
    } else {
        int sent = sent_count(lengths, DISTANCE_SYMBOLS);
        for (int s = 0; s < sent; ++s)
            bits += length_field_bits(lengths[s]);
    }
    for (int s = 0; s < DISTANCE_SYMBOLS; ++s)
        bits += (uint64_t)frequencies[s] * (lengths[s] + extra_bits(s));
    return bits;
}

constexpr uint64_t SINGLE_LITLEN_BITS = 5 + 5 + 9 + 9;
constexpr uint64_t FLAT_LITLEN_HEADER_BITS = 5 + 5 + 9;   // 256 lengths of 8 in the one-symbol form

} // namespace

uint64_t block_bits(const Frequencies &frequencies, const BlockCode &code)
{
    uint64_t bits = 16 + distance_bits(frequencies.distance, code.distance_lengths, code.distance_single);
    if (code.litlen_single >= 0)
        return bits + SINGLE_LITLEN_BITS;
    bits += item_bits(code.code_length_lengths, code.code_length_single, code.item_counts);
    for (int s = 0; s < LITLEN_SYMBOLS; ++s)
        bits += (uint64_t)frequencies.litlen[s] * code.litlen_lengths[s];
    return bits;
}

// make_code's choice priced without making it: the literal/length code
// is built and sent for its used symbols only, as the split prices codes by
// the thousand.
uint64_t cost_of(const Frequencies &frequencies)
{
    uint8_t distance_lengths[DISTANCE_SYMBOLS];
    int distance_single = make_lengths(frequencies.distance, DISTANCE_SYMBOLS, distance_lengths);
    uint64_t bits = 16 + distance_bits(frequencies.distance, distance_lengths, distance_single);
    uint64_t leaves[LITLEN_SYMBOLS];
    size_t used = collect_leaves(frequencies.litlen, LITLEN_SYMBOLS, leaves);
    if (used <= 1)
        return bits + SINGLE_LITLEN_BITS;
    uint16_t symbols[LITLEN_SYMBOLS];   // in symbol order; the leaves get sorted
    for (size_t i = 0; i < used; ++i)
        symbols[i] = (uint16_t)leaves[i];
    uint8_t lengths[LITLEN_SYMBOLS];
    huffman_lengths(leaves, used, MAX_CODE_BITS, lengths);
    uint32_t item_counts[CODE_LENGTH_SYMBOLS] = {};
    auto count_item = [&item_counts](int symbol, int) { ++item_counts[symbol]; };
    uint64_t symbol_bits = 0;
    int previous = -1;
    for (size_t i = 0; i < used; ++i) {
        int s = symbols[i];
        for_each_zero_run_item(s - previous - 1, count_item);
        count_item(lengths[s] + 2, 0);
        symbol_bits += (uint64_t)frequencies.litlen[s] * lengths[s];
        previous = s;
    }
    uint8_t code_length_lengths[CODE_LENGTH_SYMBOLS];
    int code_length_single = make_lengths(item_counts, CODE_LENGTH_SYMBOLS, code_length_lengths);
    uint64_t litlen_bits = item_bits(code_length_lengths, code_length_single, item_counts) + symbol_bits;
    if (previous < 256) {   // make_code's flat code for literals, where smaller
        uint64_t literals = 0;
        for (int s = 0; s < 256; ++s)
            literals += frequencies.litlen[s];
        litlen_bits = std::min(litlen_bits, FLAT_LITLEN_HEADER_BITS + 8 * literals);
    }
    return bits + litlen_bits;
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

int longest_length(const uint8_t *lengths, int count)
{
    int longest = 0;
    for (int s = 0; s < count; ++s)
        longest = std::max<int>(longest, lengths[s]);
    return longest;
}

} // namespace lh5
