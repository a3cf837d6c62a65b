// Constants of the -lh5- format and the token the encoder's stages pass on.
#ifndef ENCODER_LH5_FORMAT_H
#define ENCODER_LH5_FORMAT_H

#include <stdint.h>

namespace lh5 {

constexpr uint32_t WINDOW_BYTES = 8192;
constexpr int MIN_MATCH = 3;
constexpr int MAX_MATCH = 256;
constexpr int LITLEN_SYMBOLS = 510;
constexpr int DISTANCE_SYMBOLS = 14;
constexpr int CODE_LENGTH_SYMBOLS = 19;
constexpr int MATCH_SYMBOL_OFFSET = 253;      // symbol = match length + 253
constexpr int MAX_ZERO_RUN = 531;             // longest run one code-length item covers
constexpr int MAX_CODE_BITS = 16;
// The symbol count field is 16 bits with 0 standing for 65,536, but the peer
// decoder rejects a block written that way: 65,535 is the most we send.
constexpr uint32_t MAX_BLOCK_SYMBOLS = 65535;

// Bytes readable behind the end of what is searched, so that a comparison of
// a whole match or an 8-byte hash load never needs a bounds check there.
constexpr uint32_t TAIL_PADDING = MAX_MATCH + 8;

// A literal (symbol below 256) or a match (symbol = length + 253).
struct Token {
    uint16_t symbol;     // literal/length symbol
    uint16_t distance;   // distance value (bytes back minus one), for matches
};

inline bool operator==(Token a, Token b)
{
    return a.symbol == b.symbol && a.distance == b.distance;
}

inline Token literal_token(uint8_t byte)
{
    return {byte, 0};
}

inline Token match_token(uint32_t length, uint32_t distance)
{
    return {(uint16_t)(length + MATCH_SYMBOL_OFFSET), (uint16_t)distance};
}

inline uint32_t token_bytes(Token token)
{
    return token.symbol < 256 ? 1 : token.symbol - MATCH_SYMBOL_OFFSET;
}

// Distance symbol of a distance value: its bit length.
inline int distance_class(uint32_t value)
{
    return value ? 32 - __builtin_clz(value) : 0;
}

inline int extra_bits(int distance_symbol)
{
    return distance_symbol > 1 ? distance_symbol - 1 : 0;
}

} // namespace lh5

#endif
