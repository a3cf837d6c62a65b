/*
 * Builds a text-mode page in which each cell is a character byte followed by an attribute byte.
 * load_welcome_file picks the converter by the file's extension, ignoring case. Plain text and the
 * generated screen both start from text_to_screen, which gives every cell its colour; what is
 * drawn later changes characters only.
 */
#include "tools/mksfx/welcome_screen.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "tools/mksfx/ansi_screen.h"
#include "tools/mksfx/cp437_text.h"
#include "tools/mksfx/input_file.h"

namespace {

enum {
    WELCOME_ATTRIBUTE = 0x1F,   // bright white on blue
    TAB_WIDTH = 8,
};

// Columns and rows count from 1, and the caller keeps them on the screen. With 160-byte rows,
// column 3 of row 3 is byte 2 * 160 + 2 * 2 = 324; the attribute behind it is left alone.
void put_cell(uint8_t screen[SCREEN_BYTES], int column, int row, uint8_t code)
{
    screen[(row - 1) * SCREEN_ROW_BYTES + (column - 1) * 2] = code;
}

void put_centred(uint8_t screen[SCREEN_BYTES], int row, const std::string &text)
{
    // The 43 letters of the key prompt start at column (80 - 43) / 2 + 1 = 19; the odd blank falls
    // on the right.
    int column = (SCREEN_COLUMNS - (int)text.size()) / 2 + 1;
    for (size_t i = 0; i < text.size(); ++i)
        put_cell(screen, column + (int)i, row, (uint8_t)text[i]);
}

bool has_extension(const std::string &name, const char *extension)
{
    size_t length = strlen(extension);
    // The length test comes first, as the subtraction would wrap round for a name shorter than the
    // extension.
    return name.size() >= length && strcasecmp(name.c_str() + name.size() - length, extension) == 0;
}

} // namespace

bool text_to_screen(const std::string &text, uint8_t screen[SCREEN_BYTES], std::string *error)
{
    for (int cell = 0; cell < SCREEN_COLUMNS * SCREEN_ROWS; ++cell) {
        screen[2 * cell] = ' ';
        screen[2 * cell + 1] = WELCOME_ATTRIBUTE;
    }
    size_t at = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        at = 3;   // byte order mark
    int line = 1;
    int column = 1;
    auto where = [&]() { return "line " + std::to_string(line) + " column " + std::to_string(column); };
    while (at < text.size()) {
        uint32_t point;
        if (!next_code_point(text, &at, &point)) {
            *error = where() + ": not UTF-8";
            return false;
        }
        // The \r of a \r\n pair is dropped and the \n ends the line, so the pair counts once; a
        // lone \r ends a line too.
        if (point == '\r' && at < text.size() && text[at] == '\n')
            continue;
        if (point == '\n' || point == '\r') {
            ++line;
            column = 1;
            continue;
        }
        if (line > SCREEN_ROWS) {
            *error = "has more than " + std::to_string((int)SCREEN_ROWS) + " lines";
            return false;
        }
        int code = point == '\t' ? ' ' : cp437_of(point);
        if (code < 0) {
            char hex[16];
            snprintf(hex, sizeof hex, "U+%04X", (unsigned)point);
            *error = where() + ": " + hex + " has no code page 437 character";
            return false;
        }
        // A tab fills up to the next stop: from column 3 it takes 8 - 2 = 6 blanks, and the text
        // goes on at column 9.
        int repeat = point == '\t' ? TAB_WIDTH - (column - 1) % TAB_WIDTH : 1;
        for (int i = 0; i < repeat; ++i, ++column) {
            // Checked for each cell, tab blanks included; a line of exactly 80 fits, since column
            // 81 is refused only when something is put there.
            if (column > SCREEN_COLUMNS) {
                *error = "line " + std::to_string(line) + " is wider than " + std::to_string((int)SCREEN_COLUMNS) +
                         " columns";
                return false;
            }
            screen[(line - 1) * SCREEN_COLUMNS * 2 + (column - 1) * 2] = (uint8_t)code;
        }
    }
    return true;
}

void generate_welcome(const char *title, uint8_t screen[SCREEN_BYTES])
{
    std::string unused;
    // Empty text cannot fail, so this only blanks the screen and sets its colour for the frame.
    text_to_screen("", screen, &unused);
    const int left = 3, right = 78, top = 3, bottom = 7;
    for (int column = left + 1; column < right; ++column) {
        put_cell(screen, column, top, 0xCD);
        put_cell(screen, column, bottom, 0xCD);
    }
    for (int row = top + 1; row < bottom; ++row) {
        put_cell(screen, left, row, 0xBA);
        put_cell(screen, right, row, 0xBA);
    }
    put_cell(screen, left, top, 0xC9);
    put_cell(screen, right, top, 0xBB);
    put_cell(screen, left, bottom, 0xC8);
    put_cell(screen, right, bottom, 0xBC);
    put_centred(screen, (top + bottom) / 2, title);
    put_centred(screen, 23, "Press any key to continue, or Esc to leave.");
}

bool load_welcome_file(const std::string &path, const std::string &name, uint8_t screen[SCREEN_BYTES],
                       std::string *error)
{
    std::string bytes, reason;
    if (!read_input_file(path, MAX_WELCOME_BYTES, &bytes, &reason)) {
        *error = "welcome file '" + name + "' cannot be read: " + reason;
        return false;
    }
    if (has_extension(name, ".bin")) {
        // The image is copied byte for byte, so only the exact size will do.
        if (bytes.size() != SCREEN_BYTES) {
            *error = "welcome image '" + name + "' has " + std::to_string(bytes.size()) +
                     " bytes; a screen image has " + std::to_string((int)SCREEN_BYTES);
            return false;
        }
        memcpy(screen, bytes.data(), SCREEN_BYTES);
        return true;
    }
    if (has_extension(name, ".ans")) {
        if (!ansi_to_screen(bytes, screen, error)) {
            *error = "welcome art '" + name + "', " + *error;
            return false;
        }
        return true;
    }
    if (!text_to_screen(bytes, screen, error)) {
        *error = "welcome text '" + name + "' " + *error;
        return false;
    }
    return true;
}
