// Parsing a section into tokens: a lazy parse over hash chains for the fast
// levels; for the others, a cheapest-path parse over every match found,
// priced by a block code, and the split of tokens into blocks.
#ifndef ENCODER_PARSE_H
#define ENCODER_PARSE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "encoder/code_lengths.h"
#include "encoder/lh5_format.h"
#include "encoder/match_finder.h"

namespace lh5 {

// Longest match at each position, taken unless the next position has a
// longer one; a match of lazy_length or more is taken at once. Bytes
// [start, end) of the finder's bytes.
void lazy_parse(ChainFinder &finder, uint32_t start, uint32_t end, int lazy_length, std::vector<Token> *tokens);

// Longest match at each position, one position of look-ahead: a quick parse
// of the whole section from its match lists, whose statistics seed the first
// prices. section points at the section's first byte.
void greedy_parse(const uint8_t *section, const MatchLists &lists, size_t count, std::vector<Token> *tokens);

// Bits each symbol costs.
struct Prices {
    uint32_t litlen[LITLEN_SYMBOLS];
    uint32_t distance[DISTANCE_SYMBOLS];   // code word and extra bits
};

// Prices under code; a symbol the code lacks is priced as if it were added
// one bit longer than the longest code word.
void prices_from_code(const BlockCode &code, Prices *prices);

// Cheapest way found to reach one position: its bits, and its last token.
struct Arrival {
    uint32_t cost;
    uint16_t bytes;      // 1: a literal; otherwise a match of this length
    uint16_t distance;   // distance value of the match
};

// Cheapest parse of section bytes [begin, end) under prices, appended to
// tokens. A match of nice length or more is taken whole.
void optimal_parse(const uint8_t *section, const MatchLists &lists, size_t begin, size_t end, const Prices &prices,
                   int nice_length, std::vector<Arrival> *arrivals, std::vector<Token> *tokens);

// A run of tokens sent as one block.
struct Segment {
    size_t first_token;
    size_t token_count;
    size_t bytes;        // input bytes its tokens cover
    Frequencies frequencies;
    uint64_t bits;       // under its own code
};

// Splits the tokens into blocks of at most MAX_BLOCK_SYMBOLS: segments of
// segment_symbols merged with a neighbour while one code for both costs fewer
// bits than two; with refine, each boundary is then moved while that makes
// the two blocks beside it smaller.
std::vector<Segment> split_blocks(const std::vector<Token> &tokens, size_t segment_symbols, bool refine);

// The blocks of tokens that parse each of blocks' byte ranges on its own:
// those ranges as segments (cut to segment_symbols where one holds more
// than a block may), merged and refined as split_blocks does. Cheaper than
// a split from scratch, and it keeps what an earlier split found.
std::vector<Segment> refit_blocks(const std::vector<Token> &tokens, const std::vector<Segment> &blocks,
                                  size_t segment_symbols, bool refine);

} // namespace lh5

#endif
