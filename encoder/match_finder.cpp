#include "encoder/match_finder.h"

#include <string.h>

#include <algorithm>

namespace lh5 {

namespace {

constexpr uint32_t NO_POSITION = 0xFFFFFFFF;
// Twice the window, so that the slot of a match 8,192 bytes back is never the
// slot of the position being inserted.
constexpr uint32_t SLOTS = 2 * WINDOW_BYTES;

// Hash of the first count (1 to 8) bytes; 8 bytes must be readable.
inline uint32_t hash_bytes(const uint8_t *bytes, int count, int bits)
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

constexpr int CHAIN_HASH_BITS = 15;
// A chain's end: a position always out of the window, so that the distance
// test alone ends a chain.
constexpr uint32_t CHAIN_END = 0u - (WINDOW_BYTES + 1);

} // namespace

// --- Chains ------------------------------------------------------------------

void chain_start(ChainFinder &finder, const uint8_t *bytes, uint32_t start, uint32_t end)
{
    finder.bytes = bytes;
    finder.end = end;
    finder.head.assign(1u << CHAIN_HASH_BITS, CHAIN_END);
    finder.previous.assign(SLOTS, CHAIN_END);
    for (uint32_t pos = 0; pos < start; ++pos)
        chain_insert(finder, pos);
}

void chain_insert(ChainFinder &finder, uint32_t pos)
{
    uint32_t &head = finder.head[hash_bytes(finder.bytes + pos, MIN_MATCH, CHAIN_HASH_BITS)];
    finder.previous[pos % SLOTS] = head;
    head = pos;
}

// A chain only falls back: each entry is older than the one before it, and a
// slot is reused only by a position a window and more ahead, so every entry
// within the window is still the one that was written.
int chain_matches(ChainFinder &finder, uint32_t pos, int longer_than, uint32_t out[MAX_MATCHES_PER_POSITION])
{
    const uint8_t *current = finder.bytes + pos;
    uint32_t &head = finder.head[hash_bytes(current, MIN_MATCH, CHAIN_HASH_BITS)];
    uint32_t candidate = head;
    finder.previous[pos % SLOTS] = head;
    head = pos;
    int limit = (int)std::min<uint32_t>(MAX_MATCH, finder.end - pos);
    int best = longer_than;
    int found = 0;
    // A match longer than the best so far agrees with it at its length.
    uint8_t next_byte = current[best];
    for (int steps = finder.chain_steps; steps > 0 && best < limit && pos - candidate <= WINDOW_BYTES; --steps) {
        const uint8_t *other = finder.bytes + candidate;
        if (other[best] == next_byte) {
            int length = std::min(common_length(other, current, 0), limit);
            if (length > best) {
                best = length;
                next_byte = current[best];
                out[found++] = (uint32_t)length << 16 | (pos - candidate - 1);
                if (length >= finder.nice_length)
                    break;
            }
        }
        candidate = finder.previous[candidate % SLOTS];
    }
    return found;
}

// --- Trees -------------------------------------------------------------------

namespace {

// Trees hold the strings of one hash of their first TREE_HASH_BYTES bytes;
// shorter matches come from a few steps along the hash chain of their first
// three bytes. A long tree hash makes small trees, so few steps find as much
// as many steps in large ones.
constexpr int TREE_HASH_BYTES = 8;
constexpr int TREE_HASH_BITS = 15;
// Positions at the end of a match taken whole that still enter the tree.
constexpr uint32_t SKIP_INSERTS = 4;

// Inserts position pos and writes its matches to out, each longer than the one
// before and the nearest found for its length, packed (length << 16) | distance
// value; returns their number. Lengths are cut to the finder's end. A match
// of nice length ends the search: the new node takes that node's place, so the
// tree orders strings by their first nice_length bytes only, which still
// bounds every prefix shorter than that. Without search_chain, pos enters the
// short chain without a search there: for positions whose matches are not
// wanted.
int find_matches(TreeFinder &finder, uint32_t pos, bool search_chain, uint32_t out[MAX_MATCHES_PER_POSITION])
{
    const uint8_t *current = finder.bytes + pos;
    int usable_limit = (int)std::min<uint32_t>(MAX_MATCH, finder.end - pos);
    // The short chain gives the nearest matches of the lengths it reaches.
    int found = 0;
    if (search_chain)
        found = chain_matches(finder.short_chain, pos, MIN_MATCH - 1, out);
    else
        chain_insert(finder.short_chain, pos);
    int reported = found ? (int)(out[found - 1] >> 16) : MIN_MATCH - 1;
    uint32_t hash = hash_bytes(current, TREE_HASH_BYTES, TREE_HASH_BITS);
    uint32_t candidate = finder.head[hash];
    finder.head[hash] = pos;
    // Where the next node below (above) the current string hangs, and its
    // common length with the current string. A pair holds a node's child
    // below, then its child above.
    uint32_t *below = &finder.tree[2 * (pos % SLOTS)];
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
        const uint8_t *other = finder.bytes + candidate;
        // Every node between the two bounds shares at least the shorter of
        // their common prefixes with the current string.
        int length = common_length(other, current, std::min(below_length, above_length));
        uint32_t *pair = &finder.tree[2 * (candidate % SLOTS)];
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

} // namespace

void find_all_matches(TreeFinder &finder, const uint8_t *bytes, uint32_t start, uint32_t end, MatchLists *lists)
{
    finder.bytes = bytes;
    finder.end = end;
    finder.head.assign(1u << TREE_HASH_BITS, NO_POSITION);
    chain_start(finder.short_chain, bytes, 0, end);
    finder.tree.assign(2 * SLOTS, NO_POSITION);
    uint32_t ignored[MAX_MATCHES_PER_POSITION];
    for (uint32_t pos = 0; pos < start; ++pos)
        find_matches(finder, pos, false, ignored);

    uint32_t count = end - start;
    lists->start.resize(count + 1);
    // Written in place: the list keeps room for one more position's matches.
    std::vector<uint32_t> &matches = lists->matches;
    if (matches.size() < 4 * (size_t)count + MAX_MATCHES_PER_POSITION)
        matches.resize(4 * (size_t)count + MAX_MATCHES_PER_POSITION);
    size_t used = 0;
    for (uint32_t at = 0; at < count;) {
        lists->start[at] = (uint32_t)used;
        int found = find_matches(finder, start + at, true, &matches[used]);
        uint32_t longest = found ? matches[used + found - 1] >> 16 : 0;
        used += found;
        if (matches.size() < used + MAX_MATCHES_PER_POSITION)
            matches.resize(2 * matches.size());
        ++at;
        // The parser takes a match of nice length as it is, so the positions
        // it covers are not searched; only the last few enter the match
        // finder, which keeps the nearest distances of a run at hand.
        if (longest >= (uint32_t)finder.nice_length) {
            for (uint32_t skip = 1; skip < longest && at < count; ++skip, ++at) {
                lists->start[at] = (uint32_t)used;
                if (skip + SKIP_INSERTS >= longest)
                    find_matches(finder, start + at, false, ignored);
            }
        }
    }
    lists->start[count] = (uint32_t)used;
}

} // namespace lh5
