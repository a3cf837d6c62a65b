// The decoder's CRC-16 of the bytes it produces: by table slices and, built
// for speed on x86-64, by carry-less multiplication where the processor has it.
#include "decoder/decoder.h"

#include <string.h>

#include "decoder/decoder_internal.h"

// The DOS build has the folding by hand (platform/dos/decoder_loops.cpp).
#ifndef SFX_DECODER_LOOPS_IN_ASSEMBLY

// A step of CRC16_SLICES bytes (slicing: the two bytes under the CRC and
// the ones behind them each look up the table of their count of bytes
// following).
static HOT_INLINE uint16_t fold_crc16_slices(uint16_t crc, const uint8_t *data)
{
    const uint16_t *t = crc16.crc16_table;
    uint16_t low = (uint16_t)(crc ^ (data[0] | data[1] << 8));
    crc = (uint16_t)(t[(CRC16_SLICES - 1) * CRC16_TABLE_ENTRIES + (low & 0xFF)] ^
                     t[(CRC16_SLICES - 2) * CRC16_TABLE_ENTRIES + (low >> 8)]);
    // Unrolled even where built for size: as a loop it would cost the
    // stubs a fifth of their speed on already compressed data.
    PRAGMA(GCC unroll 16)
    for (uint8_t i = 2; i < CRC16_SLICES; ++i)
        crc = (uint16_t)(crc ^ t[(CRC16_SLICES - 1 - i) * CRC16_TABLE_ENTRIES + data[i]]);
    return crc;
}

#if defined(__x86_64__) && !defined(__OPTIMIZE_SIZE__)
// --- The CRC-16 by carry-less multiplication ---------------------------------
// Read as a polynomial over GF(2), the first byte's low bit the highest
// power (the order in which the CRC takes the bits), 16 bytes are one of
// degree below 128, and the CRC of a message M is M x^16 mod P, P = x^16 +
// x^15 + x^2 + 1. Four running values take every fourth 16 bytes: S x^512
// plus the next 16 bytes keeps each value congruent to what it took, and
// S x^512 mod P comes from S's halves H x^64 + L as H (x^576 mod P) + L
// (x^512 mod P), two carry-less products of 64 by 16 bits (the product of
// two operands in this order comes out one power higher: hence x^575 and
// x^511). The four fold into one the same way over 128 bits, and the CRC of
// the whole is the CRC of that value's 16 bytes.

// x^n mod P, bit i the coefficient of x^i.
static constexpr uint16_t x_power_mod(uint16_t n)
{
    uint32_t r = 1;
    for (; n != 0; --n) {
        r <<= 1;
        if (r & 0x10000)
            r ^= 0x18005;
    }
    return (uint16_t)r;
}

// A polynomial of degree below 16 as a 64-bit operand in the CRC's order: x^i at bit 63 - i.
static constexpr long long reflected(uint16_t r)
{
    unsigned long long operand = 0;
    for (uint8_t i = 0; i < 16; ++i)
        if (r >> i & 1)
            operand |= 1ull << (63 - i);
    return (long long)operand;
}

// The operands of the folds over 512 and over 128 bits, for H and for L.
static constexpr long long FOLD_512_HIGH = reflected(x_power_mod(512 + 64 - 1));
static constexpr long long FOLD_512_LOW = reflected(x_power_mod(512 - 1));
static constexpr long long FOLD_128_HIGH = reflected(x_power_mod(128 + 64 - 1));
static constexpr long long FOLD_128_LOW = reflected(x_power_mod(128 - 1));

typedef long long Lanes __attribute__((vector_size(16)));

// A value congruent to S x^n mod P, of degree below 80; keys hold the
// operands for the halves, H's in the lower lane.
__attribute__((target("pclmul"))) static inline Lanes fold_lanes(Lanes s, Lanes keys)
{
    return __builtin_ia32_pclmulqdq128(s, keys, 0x00) ^ __builtin_ia32_pclmulqdq128(s, keys, 0x11);
}

static inline Lanes load_lanes(const uint8_t *p)
{
    Lanes lanes;
    memcpy(&lanes, p, sizeof lanes);
    return lanes;
}

// The CRC of the 16-byte pieces of the count bytes at data (64 or more),
// folded into crc; data and count are left at the bytes behind them.
__attribute__((target("pclmul"))) static uint16_t fold_crc16_carryless(uint16_t crc, const uint8_t *&data,
                                                                       uint16_t &count)
{
    const Lanes by_four = {FOLD_512_HIGH, FOLD_512_LOW};
    const Lanes by_one = {FOLD_128_HIGH, FOLD_128_LOW};
    Lanes s[4];
    for (int i = 0; i < 4; ++i)
        s[i] = load_lanes(data + 16 * i);
    // The CRC so far stands for the message before: XORed into the first
    // two bytes, as the bytewise fold would take it.
    s[0][0] ^= crc;
    for (data += 64, count = (uint16_t)(count - 64); count >= 64; data += 64, count = (uint16_t)(count - 64))
        for (int i = 0; i < 4; ++i)
            s[i] = fold_lanes(s[i], by_four) ^ load_lanes(data + 16 * i);
    Lanes one = s[0];
    for (int i = 1; i < 4; ++i)
        one = fold_lanes(one, by_one) ^ s[i];
    for (; count >= 16; data += 16, count = (uint16_t)(count - 16))
        one = fold_lanes(one, by_one) ^ load_lanes(data);
    uint8_t bytes[16];
    memcpy(bytes, &one, sizeof bytes);
    return fold_crc16_slices(0, bytes);
}
#endif

// The CRC-16 of data folded into crc: CRC16_SLICES bytes per step where
// they are there, 64 and more by carry-less multiplication where the
// processor has it, then one at a time.
uint16_t fold_crc16(uint16_t crc, const uint8_t *data, uint16_t count)
{
#if defined(__x86_64__) && !defined(__OPTIMIZE_SIZE__)
    if (count >= 64 && __builtin_cpu_supports("pclmul"))
        crc = fold_crc16_carryless(crc, data, count);
#endif
    for (; count >= CRC16_SLICES; count = (uint16_t)(count - CRC16_SLICES), data += CRC16_SLICES)
        crc = fold_crc16_slices(crc, data);
    const uint16_t *t = crc16.crc16_table;
    for (; count != 0; --count, ++data)
        crc = (uint16_t)(t[(crc ^ *data) & 0xFF] ^ (crc >> 8));
    return crc;
}

#endif
