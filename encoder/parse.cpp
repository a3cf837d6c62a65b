#include "encoder/parse.h"

#include <algorithm>

namespace lh5 {

namespace {

// Marks a position no token has reached yet; as the largest 32-bit value it loses to the first
// real cost compared with it.
constexpr uint32_t NO_COST = 0xFFFFFFFF;
// The smallest step a block boundary is moved by.
constexpr size_t MIN_SHIFT = 8;

// Bits a match saves against literals, as estimated before any code is
// known: literals of text and code take about 6 bits, a length symbol about
// as much, a distance symbol about 2 bits beside its extra bits.
constexpr int LITERAL_BITS = 6;
constexpr int LENGTH_BITS = 6;
constexpr int DISTANCE_CODE_BITS = 2;

// Can be zero or negative for a short match far back. Length 3 at distance value 100 has class 7
// and 6 extra bits: 18 - 6 - 2 - 6 = 4 bits saved. At distance value 4,096 there are 12 extra
// bits, which gives -2, so three literals are cheaper.
int estimated_gain(uint32_t length, uint32_t distance)
{
    int distance_symbol = distance_class(distance);
    return (int)length * LITERAL_BITS - LENGTH_BITS - DISTANCE_CODE_BITS - extra_bits(distance_symbol);
}

struct Choice {
    uint32_t length;     // 0: no match worth taking
    uint32_t distance;
    int gain;
};

// Of the matches at pos, the one that saves most.
Choice best_match(ChainFinder &finder, uint32_t pos)
{
    uint32_t found[MAX_MATCHES_PER_POSITION];
    // The search also enters pos into the chains, so a position may be passed here only once, and
    // in rising order.
    int count = chain_matches(finder, pos, MIN_MATCH - 1, found);
    // Starting from a gain of 0 drops matches that only break even; on equal gains the strict
    // comparison below keeps the shorter, earlier one.
    Choice best = {0, 0, 0};
    for (int i = 0; i < count; ++i) {
        uint32_t length = found[i] >> 16, distance = found[i] & 0xFFFF;
        int gain = estimated_gain(length, distance);
        if (gain > best.gain)
            best = {length, distance, gain};
    }
    return best;
}

} // namespace

// Delays a match by one byte when the next position offers a greater gain. The finder must already
// hold the window before start. Each position enters the chains exactly once, through a search or
// a plain insert: a second entry would link a position to itself, and a search would then go round
// on it until its steps ran out.
void lazy_parse(ChainFinder &finder, uint32_t start, uint32_t end, int lazy_length, std::vector<Token> *tokens)
{
    const uint8_t *bytes = finder.bytes;
    Choice here = start < end ? best_match(finder, start) : Choice{0, 0, 0};
    for (uint32_t pos = start; pos < end;) {
        if (here.length == 0) {
            tokens->push_back(literal_token(bytes[pos]));
            ++pos;
            if (pos < end)
                here = best_match(finder, pos);
            continue;
        }
        // First position not yet in the chains; pos itself went in with the search that produced
        // here.
        uint32_t inserted = pos + 1;
        if ((int)here.length < lazy_length && pos + 1 < end) {
            Choice next = best_match(finder, pos + 1);
            if (next.gain > here.gain) {
                tokens->push_back(literal_token(bytes[pos]));
                ++pos;
                // The search result for the new pos is carried over, not repeated, since that
                // position is already entered. It may in turn lose to the one after it, so a run
                // of literals can precede the match finally taken.
                here = next;
                continue;
            }
            // The lookahead has entered pos + 1, so the inserts below must begin one further on.
            ++inserted;
        }
        tokens->push_back(match_token(here.length, here.distance));
        for (; inserted < pos + here.length; ++inserted)
            chain_insert(finder, inserted);
        pos += here.length;
        here = pos < end ? best_match(finder, pos) : Choice{0, 0, 0};
    }
}

// Takes the longest match at a position unless the next position has a strictly longer one, in
// which case one literal goes out and the next position is judged afresh. Distances and code costs
// play no part.
void greedy_parse(const uint8_t *section, const MatchLists &lists, size_t count, std::vector<Token> *tokens)
{
    auto longest = [&](size_t at, uint16_t *distance) -> uint32_t {
        uint32_t first = lists.start[at], last = lists.start[at + 1];
        if (first == last)
            return 0;
        // Lists rise in length, so the last entry is the longest.
        uint32_t match = lists.matches[last - 1];
        *distance = (uint16_t)(match & 0xFFFF);
        return std::min<uint32_t>(match >> 16, (uint32_t)(count - at));
    };
    for (size_t i = 0; i < count;) {
        uint16_t distance = 0, next_distance = 0;
        uint32_t length = longest(i, &distance);
        // Cutting at the end of the section can leave a length of 1 or 2, which has no symbol;
        // those bytes go out as literals.
        if (length >= MIN_MATCH && !(i + 1 < count && longest(i + 1, &next_distance) > length)) {
            tokens->push_back(match_token(length, distance));
            i += length;
        } else {
            tokens->push_back(literal_token(section[i]));
            ++i;
        }
    }
}

// Symbols the code lacks still need a finite price, or the parse could never choose them. They
// cost one bit more than the longest code word, up to 16: with a longest word of 12 bits, 13. If
// the code has a single symbol, that one costs 1 and the others 8.
void prices_from_code(const BlockCode &code, Prices *prices)
{
    auto fill = [](const uint8_t *lengths, int single, int count, uint32_t *out) {
        int longest = longest_length(lengths, count);
        uint32_t absent = single >= 0 ? 8 : (uint32_t)std::min<int>(longest + 1, MAX_CODE_BITS);
        for (int s = 0; s < count; ++s)
            out[s] = single >= 0 ? (s == single ? 1 : absent) : (lengths[s] ? lengths[s] : absent);
    };
    fill(code.litlen_lengths, code.litlen_single, LITLEN_SYMBOLS, prices->litlen);
    fill(code.distance_lengths, code.distance_single, DISTANCE_SYMBOLS, prices->distance);
    // Folding in the extra bits lets the parse add one number per distance: class 13 carries 12
    // bits on top of its code word.
    for (int s = 0; s < DISTANCE_SYMBOLS; ++s)
        prices->distance[s] += extra_bits(s);
}

// Shortest path over byte positions: arrivals[i] holds the lowest cost in bits of reaching byte i
// of the range and the token that got there. Costs spread forward from 0, then the tokens are read
// backward from the end.
void optimal_parse(const uint8_t *section, const MatchLists &lists, size_t begin, size_t end, const Prices &prices,
                   int nice_length, std::vector<Arrival> *arrivals, std::vector<Token> *tokens)
{
    size_t count = end - begin;
    arrivals->assign(count + 1, {NO_COST, 0, 0});
    (*arrivals)[0].cost = 0;
    // Shifted so that a match length indexes it directly: length 3 reads symbol 256.
    const uint32_t *length_prices = prices.litlen + MATCH_SYMBOL_OFFSET;
    size_t i = 0;
    while (i < count) {
        Arrival *next = &(*arrivals)[i];
        // Already final and never NO_COST: tokens only lead forward, and i moves either by a
        // literal just priced or to the end of a match just priced.
        uint32_t base = next[0].cost;
        uint32_t literal = base + prices.litlen[section[begin + i]];
        if (literal < next[1].cost)
            next[1] = {literal, 1, 0};
        // Longest length priced so far. A match can be used at any shorter length, but lengths up
        // to covered already had a nearer candidate. With matches of 4 at distance 10 and 9 at
        // distance 500, lengths 3 and 4 use 10, and 5 to 9 use 500.
        int covered = MIN_MATCH - 1;
        const uint32_t *match = &lists.matches[lists.start[begin + i]];
        const uint32_t *last = &lists.matches[lists.start[begin + i + 1]];
        for (; match < last; ++match) {
            // Cut to the end of the range. With 6 bytes left, matches of 5, 8 and 12 become 5, 6
            // and 6; the third adds nothing and ends the loop.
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
        // Positions a match of nice length covers have no matches listed.
        i += covered >= nice_length ? (size_t)covered : 1;
    }
    // The caller's vector may already hold tokens; only those added from here on are reversed.
    size_t first = tokens->size();
    for (size_t at = count; at > 0;) {
        const Arrival &arrival = (*arrivals)[at];
        at -= arrival.bytes;
        if (arrival.bytes == 1)
            tokens->push_back(literal_token(section[begin + at]));
        else
            tokens->push_back(match_token(arrival.bytes, arrival.distance));
    }
    std::reverse(tokens->begin() + first, tokens->end());
}

namespace {

// Moves tokens [from, from + count) of tokens between the frequencies.
void move_tokens(const std::vector<Token> &tokens, size_t from, size_t count, Frequencies *gaining,
                 Frequencies *losing)
{
    // The tokens must already be counted in losing, as their counts are subtracted there.
    for (size_t i = from; i < from + count; ++i) {
        Token token = tokens[i];
        ++gaining->litlen[token.symbol];
        --losing->litlen[token.symbol];
        if (token.symbol >= 256) {
            int d = distance_class(token.distance);
            ++gaining->distance[d];
            --losing->distance[d];
        }
    }
}

size_t bytes_of(const std::vector<Token> &tokens, size_t from, size_t count)
{
    size_t bytes = 0;
    for (size_t i = from; i < from + count; ++i)
        bytes += token_bytes(tokens[i]);
    return bytes;
}

// Shifts each boundary between two blocks by halving steps while the two
// blocks' real cost, trees included, falls.
void refine_boundaries(const std::vector<Token> &tokens, size_t segment_symbols, std::vector<Segment> *segments)
{
    // Pairs go left to right, so a block changed as the right half of one pair enters the next
    // pair with its new size and cost.
    for (size_t k = 0; k + 1 < segments->size(); ++k) {
        Segment &a = (*segments)[k];
        Segment &b = (*segments)[k + 1];
        for (size_t step = segment_symbols / 2; step >= MIN_SHIFT; step /= 2) {
            for (int direction : {-1, 1}) {
                // Repeats the same move as long as it pays. Work is done on copies, so a rejected
                // move leaves both blocks as they were.
                for (;;) {
                    Segment new_a = a, new_b = b;
                    if (direction < 0) {
                        // The giving block must keep at least one token, and the receiving one
                        // must stay within the symbol limit.
                        if (a.token_count <= step || b.token_count + step > MAX_BLOCK_SYMBOLS)
                            break;
                        size_t from = a.first_token + a.token_count - step;
                        move_tokens(tokens, from, step, &new_b.frequencies, &new_a.frequencies);
                        size_t moved = bytes_of(tokens, from, step);
                        new_a.token_count -= step;
                        new_a.bytes -= moved;
                        new_b.first_token -= step;
                        new_b.token_count += step;
                        new_b.bytes += moved;
                    } else {
                        if (b.token_count <= step || a.token_count + step > MAX_BLOCK_SYMBOLS)
                            break;
                        size_t from = b.first_token;
                        move_tokens(tokens, from, step, &new_a.frequencies, &new_b.frequencies);
                        size_t moved = bytes_of(tokens, from, step);
                        new_a.token_count += step;
                        new_a.bytes += moved;
                        new_b.first_token += step;
                        new_b.token_count -= step;
                        new_b.bytes -= moved;
                    }
                    new_a.bits = cost_of(new_a.frequencies);
                    new_b.bits = cost_of(new_b.frequencies);
                    // Demanding a strict drop in the summed cost makes the loop end.
                    if (new_a.bits + new_b.bits >= a.bits + b.bits)
                        break;
                    a = new_a;
                    b = new_b;
                }
            }
        }
    }
}

// The segments of tokens [first, first + count), of at most size tokens each.
void append_segments(const std::vector<Token> &tokens, size_t first, size_t count, size_t size,
                     std::vector<Segment> *segments)
{
    for (size_t end = first + count; first < end; first += size) {
        Segment segment;
        segment.first_token = first;
        segment.token_count = std::min(size, end - first);
        segment.bytes = bytes_of(tokens, first, segment.token_count);
        count_tokens(&tokens[first], segment.token_count, &segment.frequencies);
        segment.bits = cost_of(segment.frequencies);
        segments->push_back(segment);
    }
}

// Merges neighbouring segments while one code for both costs fewer bits
// than two, the pair that saves most first.
void merge_segments(std::vector<Segment> *segments)
{
    // Merged segments stay in place, dead, and the live ones are linked in
    // order: a segment's frequencies take 2 KB, too much to move on every
    // merge. gains[i]: bits saved by merging live segment i with the next
    // live one (negative: none, or no next), whose cost is merged_bits[i].
    std::vector<Segment> &all = *segments;
    size_t count = all.size();
    std::vector<size_t> next(count), previous(count);
    for (size_t i = 0; i < count; ++i) {
        next[i] = i + 1;
        previous[i] = i - 1;   // wraps for the first, which is never asked
    }
    std::vector<int64_t> gains(count, -1);
    std::vector<uint64_t> merged_bits(count, 0);
    Frequencies merged;
    auto update_gain = [&](size_t i) {
        gains[i] = -1;
        if (next[i] >= count)
            return;
        const Segment &a = all[i];
        const Segment &b = all[next[i]];
        if (a.token_count + b.token_count > MAX_BLOCK_SYMBOLS)
            return;
        merged = a.frequencies;
        add_frequencies(&merged, b.frequencies);
        merged_bits[i] = cost_of(merged);
        gains[i] = (int64_t)(a.bits + b.bits) - (int64_t)merged_bits[i];
    };
    for (size_t i = 0; i < count; ++i)
        update_gain(i);
    for (;;) {
        size_t best = count;
        for (size_t i = 0; i < count; i = next[i])
            if (gains[i] > 0 && (best == count || gains[i] > gains[best]))
                best = i;
        if (best == count)
            break;
        Segment &a = all[best];
        size_t gone = next[best];
        const Segment &b = all[gone];
        a.token_count += b.token_count;
        a.bytes += b.bytes;
        add_frequencies(&a.frequencies, b.frequencies);
        a.bits = merged_bits[best];
        next[best] = next[gone];
        if (next[best] < count)
            previous[next[best]] = best;
        if (best > 0)
            update_gain(previous[best]);
        update_gain(best);
    }
    size_t live = 0;
    for (size_t i = 0; i < count; i = next[i], ++live)
        if (i != live)
            all[live] = all[i];
    all.resize(live);
}

} // namespace

std::vector<Segment> split_blocks(const std::vector<Token> &tokens, size_t segment_symbols, bool refine)
{
    std::vector<Segment> segments;
    append_segments(tokens, 0, tokens.size(), segment_symbols, &segments);
    merge_segments(&segments);
    if (refine)
        refine_boundaries(tokens, segment_symbols, &segments);
    return segments;
}

std::vector<Segment> refit_blocks(const std::vector<Token> &tokens, const std::vector<Segment> &blocks,
                                  size_t segment_symbols, bool refine)
{
    std::vector<Segment> segments;
    size_t first = 0;
    for (const Segment &block : blocks) {
        size_t end = first;
        for (size_t bytes = 0; bytes < block.bytes; ++end)
            bytes += token_bytes(tokens[end]);
        // A re-parse may take more tokens than a block holds.
        size_t count = end - first;
        append_segments(tokens, first, count, count <= MAX_BLOCK_SYMBOLS ? count : segment_symbols, &segments);
        first = end;
    }
    merge_segments(&segments);
    if (refine)
        refine_boundaries(tokens, segment_symbols, &segments);
    return segments;
}

} // namespace lh5
