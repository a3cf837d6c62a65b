// Match finding over one section of the input, which follows the window of
// bytes in front of it and is followed by TAIL_PADDING readable bytes.
// Positions count from the first byte of the window; matches end at the
// section's end.
#ifndef ENCODER_MATCH_FINDER_H
#define ENCODER_MATCH_FINDER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "encoder/lh5_format.h"

namespace lh5 {

// Most matches a search reports: one for each length from MIN_MATCH up.
constexpr int MAX_MATCHES_PER_POSITION = MAX_MATCH - MIN_MATCH + 1;

// Hash chains over the first three bytes: every match of the fast levels,
// the short ones beside a tree search.
struct ChainFinder {
    const uint8_t *bytes;
    uint32_t end;                     // matches stop here
    int chain_steps;                  // candidates tried per search
    int nice_length;                  // a match this long ends the search
    std::vector<uint32_t> head;       // newest position of each hash
    std::vector<uint32_t> previous;   // per slot: the position before it with the same hash
};

// Starts on bytes, after taking in the window [0, start).
void chain_start(ChainFinder &finder, const uint8_t *bytes, uint32_t start, uint32_t end);
// Enters pos without a search.
void chain_insert(ChainFinder &finder, uint32_t pos);
// Enters pos and writes the matches met along its chain that are longer than
// longer_than and than the one before, each the nearest met for its length,
// packed (length << 16) | distance value; returns their number.
int chain_matches(ChainFinder &finder, uint32_t pos, int longer_than, uint32_t out[MAX_MATCHES_PER_POSITION]);

// Binary trees over an 8-byte hash, beside a short hash chain (see
// find_matches).
struct TreeFinder {
    const uint8_t *bytes;
    uint32_t end;                 // matches stop here
    int depth;                    // tree nodes visited per position
    int nice_length;              // a match this long ends the search
    std::vector<uint32_t> head;   // newest position of each tree hash: a tree's root
    std::vector<uint32_t> tree;   // per slot: child below, child above
    ChainFinder short_chain;      // the nearest short matches
};

// Every match worth weighing at each position of a section, for the optimal
// parse: per position, matches of rising length, each the nearest found for
// its length, packed (length << 16) | distance value.
struct MatchLists {
    std::vector<uint32_t> start;     // per section position: index of its first match; one more at the end
    std::vector<uint32_t> matches;
};

// Fills lists for bytes [start, end), after taking in the window [0, start).
// Positions a match of nice length covers get no matches of their own.
void find_all_matches(TreeFinder &finder, const uint8_t *bytes, uint32_t start, uint32_t end, MatchLists *lists);

} // namespace lh5

#endif
