// Text helpers the core shares: letter case for DOS names and options, and
// decimal numbers for the screens and the console lines. They reach nothing
// of the system, so every layer above the platform may use them.
#ifndef TEXT_TEXT_H
#define TEXT_TEXT_H

#include <stddef.h>
#include <stdint.h>

// code with a to z made A to Z; every other code as it is.
int16_t upcase_char(int16_t code);
// 1 when the first length characters of text and other match, letters in
// either case.
int16_t same_text_ignoring_case(const char *text, const char *other, size_t length);

enum { DECIMAL_BYTES = 12 };   // "-4294967295" and its terminator
// magnitude in decimal, without leading zeros and with "-" in front when
// negative, into text (DECIMAL_BYTES).
void format_decimal(uint32_t magnitude, int16_t negative, char *text);

#endif
