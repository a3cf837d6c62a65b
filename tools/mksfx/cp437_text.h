// Text between UTF-8, as descriptions and terminals have it, and code page
// 437, as the installer's record and screen hold it.
#ifndef TOOLS_MKSFX_CP437_TEXT_H
#define TOOLS_MKSFX_CP437_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// Decodes one UTF-8 character at text[*at] and moves *at past it; false on a
// malformed sequence.
bool next_code_point(const std::string &text, size_t *at, uint32_t *point);

// The code page 437 byte that shows the character (the PC's glyphs stand for
// the control codes), or -1.
int cp437_of(uint32_t point);

// UTF-8 to code page 437; false with the 1-based column of the first
// character that cannot be converted.
bool utf8_to_cp437(const std::string &text, std::string *converted, size_t *bad_column);

// Code page 437 bytes as UTF-8, each as its glyph, control codes included.
std::string cp437_to_utf8(const char *text, size_t length);

// Console bytes as the host stub shows them on a terminal: line ends,
// backspace and tab as they are, every other byte as its glyph, so that no
// escape sequence in an installer reaches the terminal.
std::string cp437_console_text(const std::string &console);

#endif
