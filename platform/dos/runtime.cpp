// The run time the compiled core calls on DOS: the string functions it uses
// and the 64-bit division helpers the compiler emits. Built without builtins
// so that no loop here is turned back into a call to itself.
#include <stdint.h>
#include <string.h>

extern "C" {

void *memcpy(void *target, const void *source, size_t count)
{
    void *result = target;
    __asm__ volatile("rep movsb" : "+D"(target), "+S"(source), "+c"(count) : : "memory");
    return result;
}

void *memmove(void *target, const void *source, size_t count)
{
    if (target <= source || (const uint8_t *)target >= (const uint8_t *)source + count)
        return memcpy(target, source, count);
    void *result = target;
    // Overlapping with the target above the source: copy downwards.
    target = (uint8_t *)target + count - 1;
    source = (const uint8_t *)source + count - 1;
    __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(target), "+S"(source), "+c"(count) : : "memory");
    return result;
}

void *memset(void *target, int value, size_t count)
{
    void *result = target;
    __asm__ volatile("rep stosb" : "+D"(target), "+c"(count) : "a"(value) : "memory");
    return result;
}

int memcmp(const void *left, const void *right, size_t count)
{
    const uint8_t *a = (const uint8_t *)left, *b = (const uint8_t *)right;
    for (; count; --count, ++a, ++b) {
        if (*a != *b)
            return *a - *b;
    }
    return 0;
}

void *memchr(const void *bytes, int value, size_t count)
{
    const uint8_t *p = (const uint8_t *)bytes;
    for (; count; --count, ++p) {
        if (*p == (uint8_t)value)
            return (void *)p;
    }
    return 0;
}

size_t strlen(const char *text)
{
    const char *end = text;
    while (*end)
        ++end;
    return (size_t)(end - text);
}

char *strcpy(char *target, const char *source)
{
    return (char *)memcpy(target, source, strlen(source) + 1);
}

char *strcat(char *target, const char *source)
{
    strcpy(target + strlen(target), source);
    return target;
}

int strcmp(const char *left, const char *right)
{
    while (*left && *left == *right) {
        ++left;
        ++right;
    }
    return (uint8_t)*left - (uint8_t)*right;
}

// Restoring division, one quotient bit a step. A zero divisor gives an
// all-ones quotient instead of a fault.
static uint64_t divide_unsigned(uint64_t dividend, uint64_t divisor, uint64_t *remainder)
{
    uint64_t quotient = 0, rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        // rest holds no more bits than the dividend's part above bit, so
        // the shift never loses one.
        rest = rest << 1 | (dividend >> bit & 1);
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= (uint64_t)1 << bit;
        }
    }
    *remainder = rest;
    return quotient;
}

uint64_t __udivdi3(uint64_t dividend, uint64_t divisor)
{
    uint64_t remainder;
    return divide_unsigned(dividend, divisor, &remainder);
}

uint64_t __umoddi3(uint64_t dividend, uint64_t divisor)
{
    uint64_t remainder;
    divide_unsigned(dividend, divisor, &remainder);
    return remainder;
}

static uint64_t magnitude(int64_t value)
{
    return value < 0 ? (uint64_t)0 - (uint64_t)value : (uint64_t)value;
}

// Signed forms truncate towards zero; the remainder takes the dividend's sign.
int64_t __divdi3(int64_t dividend, int64_t divisor)
{
    uint64_t remainder;
    uint64_t quotient = divide_unsigned(magnitude(dividend), magnitude(divisor), &remainder);
    return (dividend < 0) != (divisor < 0) ? -(int64_t)quotient : (int64_t)quotient;
}

int64_t __moddi3(int64_t dividend, int64_t divisor)
{
    uint64_t remainder;
    divide_unsigned(magnitude(dividend), magnitude(divisor), &remainder);
    return dividend < 0 ? -(int64_t)remainder : (int64_t)remainder;
}
}
