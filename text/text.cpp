/*
 * Folds ASCII letters to upper case, compares text through that folding, and writes decimal
 * numbers.
 */
#include "text/text.h"

int16_t upcase_char(int16_t code)
{
    if (code >= 'a' && code <= 'z')
        return (int16_t)(code - ('a' - 'A'));
    return code;
}

int16_t same_text_ignoring_case(const char *text, const char *other, size_t length)
{
    for (size_t at = 0; at < length; ++at)
        if (upcase_char((uint8_t)text[at]) != upcase_char((uint8_t)other[at]))
            return 0;
    return 1;
}

void format_decimal(uint32_t magnitude, int16_t negative, char *text)
{
    char digits[DECIMAL_BYTES];
    int16_t count = 0;
    do {
        // Digits come lowest first: 205 stores 5, 0, 2, and the last loop reverses them. Testing
        // afterwards gives 0 its digit.
        digits[count++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative)
        *text++ = '-';
    while (count)
        *text++ = digits[--count];
    *text = 0;
}
