#include "tools/mksfx/cp437_text.h"

#include "platform/linux/host.h"

bool next_code_point(const std::string &text, size_t *at, uint32_t *point)
{
    uint8_t lead = (uint8_t)text[*at];
    if (lead < 0x80) {
        *point = lead;
        ++*at;
        return true;
    }
    size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // C0 and C1 could only begin overlong forms; the length test keeps the loop below inside the
    // text.
    if (lead < 0xC2 || lead > 0xF4 || *at + needed > text.size())
        return false;
    // The lead's payload bits: for C3 A9, 0xC3 & 0x1F is 3, then 3 << 6 | 0x29 is 0xE9.
    uint32_t value = lead & (0x7F >> needed);
    for (size_t i = 1; i < needed; ++i) {
        uint8_t next = (uint8_t)text[*at + i];
        if ((next & 0xC0) != 0x80)
            return false;
        value = value << 6 | (next & 0x3F);
    }
    *point = value;
    *at += needed;
    return true;
}

int cp437_of(uint32_t point)
{
    if (point >= 0x20 && point < 0x7F)
        return (int)point;
    // Searched before the control codes, so a character in both ranges gets its upper code.
    for (int code = 0x80; code < 256; ++code)
        if (cp437_unicode[code] == point)
            return code;
    // The PC's glyphs for the control codes, and the house at 0x7F.
    for (int code = 1; code < 0x20; ++code)
        if (cp437_unicode[code] == point)
            return code;
    return point == cp437_unicode[0x7F] ? 0x7F : -1;
}

bool utf8_to_cp437(const std::string &text, std::string *converted, size_t *bad_column)
{
    converted->clear();
    size_t column = 1;
    // The column counts characters, not bytes; next_code_point moves at.
    for (size_t at = 0; at < text.size(); ++column) {
        uint32_t point;
        int code = next_code_point(text, &at, &point) ? cp437_of(point) : -1;
        if (code < 0) {
            *bad_column = column;
            return false;
        }
        converted->push_back((char)code);
    }
    return true;
}

std::string cp437_to_utf8(const char *text, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        // Without the cast, bytes from 0x80 up would be negative indexes where char is signed.
        uint32_t point = cp437_unicode[(uint8_t)text[i]];
        if (point < 0x80) {
            out.push_back((char)point);
        } else if (point < 0x800) {
            out.push_back((char)(0xC0 | point >> 6));
            out.push_back((char)(0x80 | (point & 0x3F)));
        } else {
            out.push_back((char)(0xE0 | point >> 12));
            out.push_back((char)(0x80 | ((point >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (point & 0x3F)));
        }
    }
    return out;
}

std::string cp437_console_text(const std::string &console)
{
    std::string text;
    for (char c : console)
        text += c == '\r' || c == '\n' || c == '\b' || c == '\t' ? std::string(1, c) : cp437_to_utf8(&c, 1);
    return text;
}
