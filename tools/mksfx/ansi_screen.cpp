#include "tools/mksfx/ansi_screen.h"

#include <string.h>

#include <vector>

namespace {

enum {
    ESC = 0x1B,
    END_OF_FILE = 0x1A,
    TAB_WIDTH = 8,
    BLANK_ATTRIBUTE = 0x07,   // grey on black: the console before any SGR
    SAUCE_BYTES = 128,        // the record's fixed size
    SAUCE_COMMENTS_AT = 104,  // its count of 64-byte comment lines
    COMMENT_LINE_BYTES = 64,
    COMMENT_ID_BYTES = 5,     // "COMNT" in front of the comment lines
    MAX_PARAMETERS = 16,
    MAX_PARAMETER = 9999,
    WRAP_MODE = 7,            // ESC[=7h / ESC[=7l: wrap at the line end on or off
    LAST_VIDEO_MODE = 19,     // ESC[=Nh for N 0-6 and 13-19 sets a video mode
};

// ANSI colour order (red first) to the PC's (blue first); the same swap both ways.
const uint8_t pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The text ANSI.SYS would be given: up to the first end-of-file byte, and
// without a SAUCE record (and its comment block) at the end.
size_t text_length(const std::string &art)
{
    size_t length = art.size();
    if (length >= SAUCE_BYTES && art.compare(length - SAUCE_BYTES, 7, "SAUCE00") == 0) {
        size_t comments = (uint8_t)art[length - SAUCE_BYTES + SAUCE_COMMENTS_AT];
        length -= SAUCE_BYTES;
        size_t block = COMMENT_ID_BYTES + comments * COMMENT_LINE_BYTES;
        if (comments && length >= block && art.compare(length - block, COMMENT_ID_BYTES, "COMNT") == 0)
            length -= block;
    }
    size_t end = art.find((char)END_OF_FILE);
    return end < length ? end : length;
}

struct Painter {
    uint8_t *screen;
    int column = 0, row = 0;              // cursor, from 0; row SCREEN_ROWS is below the screen
    int saved_column = 0, saved_row = 0;
    bool wrap = true;
    uint8_t foreground = 7, background = 0;   // PC colours
    bool bold = false, blink = false, reverse = false, concealed = false;

    uint8_t attribute() const
    {
        uint8_t fore = foreground, back = background;
        if (reverse) {
            fore = background;
            back = foreground;
        }
        if (concealed)
            fore = back;
        return (uint8_t)((blink ? 0x80 : 0) | back << 4 | (bold ? 0x08 : 0) | fore);
    }

    void erase(int from, int to)   // cells from..to-1, counted row by row from 0
    {
        for (int cell = from; cell < to; ++cell) {
            screen[2 * cell] = ' ';
            screen[2 * cell + 1] = attribute();
        }
    }

    int cursor_cell() const { return (row < SCREEN_ROWS ? row : SCREEN_ROWS - 1) * SCREEN_COLUMNS + column; }

    // False when the character would lie below the screen.
    bool put(uint8_t character)
    {
        if (row >= SCREEN_ROWS)
            return false;
        screen[2 * cursor_cell()] = character;
        screen[2 * cursor_cell() + 1] = attribute();
        if (column < SCREEN_COLUMNS - 1) {
            ++column;
        } else if (wrap) {
            column = 0;
            ++row;
        }
        return true;
    }
};

int clamp(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

// One SGR parameter; false for one ANSI.SYS does not know.
bool set_rendition(Painter *p, int value)
{
    if (value == 0) {
        p->foreground = 7;
        p->background = 0;
        p->bold = p->blink = p->reverse = p->concealed = false;
    } else if (value == 1) {
        p->bold = true;
    } else if (value == 5) {
        p->blink = true;
    } else if (value == 7) {
        p->reverse = true;
    } else if (value == 8) {
        p->concealed = true;
    } else if (value >= 30 && value <= 37) {
        p->foreground = pc_colour[value - 30];
    } else if (value >= 40 && value <= 47) {
        p->background = pc_colour[value - 40];
    } else {
        return false;
    }
    return true;
}

// The sequence behind ESC '[' from *at on, carried out; *at moves past it.
// False with the reason in *error.
bool control_sequence(Painter *p, const std::string &art, size_t length, size_t *at, std::string *error)
{
    char prefix = 0;
    if (*at < length && (art[*at] == '=' || art[*at] == '?'))
        prefix = art[(*at)++];
    std::vector<int> values;
    bool given = false;
    int value = 0;
    for (;; ++*at) {
        if (*at >= length) {
            *error = "the escape sequence is cut off by the end of the text";
            return false;
        }
        char c = art[*at];
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            given = true;
            if (value > MAX_PARAMETER) {
                *error = "a parameter of the escape sequence is too large";
                return false;
            }
            continue;
        }
        if (c != ';' && !(c >= 0x40 && c <= 0x7E)) {
            *error = std::string("the escape sequence holds ") +
                     (c >= 0x20 && c < 0x7F ? std::string("'") + c + "'" : "byte " + std::to_string((uint8_t)c)) +
                     " where a digit, ';' or a command letter belongs";
            return false;
        }
        values.push_back(given ? value : -1);   // -1: left out, the command's default
        if (values.size() > MAX_PARAMETERS) {
            *error = "the escape sequence has too many parameters";
            return false;
        }
        value = 0;
        given = false;
        if (c != ';')
            break;
    }
    char command = art[(*at)++];
    auto count = [&](size_t i) { return i < values.size() && values[i] > 0 ? values[i] : 1; };
    auto number = [&](size_t i) { return i < values.size() && values[i] >= 0 ? values[i] : 0; };
    if (prefix && command != 'h' && command != 'l') {
        *error = std::string("ESC[") + prefix + "..." + command + " is not an ANSI.SYS sequence";
        return false;
    }
    int row = p->row < SCREEN_ROWS ? p->row : SCREEN_ROWS - 1;
    switch (command) {
    case 'A':
        p->row = clamp(row - count(0), 0, SCREEN_ROWS - 1);
        break;
    case 'B':
        p->row = clamp(row + count(0), 0, SCREEN_ROWS - 1);
        break;
    case 'C':
        p->column = clamp(p->column + count(0), 0, SCREEN_COLUMNS - 1);
        break;
    case 'D':
        p->column = clamp(p->column - count(0), 0, SCREEN_COLUMNS - 1);
        break;
    case 'H':
    case 'f':
        p->row = clamp(count(0), 1, SCREEN_ROWS) - 1;
        p->column = clamp(count(1), 1, SCREEN_COLUMNS) - 1;
        break;
    case 's':
        p->saved_column = p->column;
        p->saved_row = row;
        break;
    case 'u':
        p->column = p->saved_column;
        p->row = p->saved_row;
        break;
    case 'J':
        if (number(0) > 2) {
            *error = "ESC[" + std::to_string(number(0)) + "J is not an erase ANSI.SYS knows";
            return false;
        }
        if (number(0) == 2) {
            p->erase(0, SCREEN_COLUMNS * SCREEN_ROWS);
            p->column = p->row = 0;
        } else if (number(0) == 1) {
            p->erase(0, p->cursor_cell() + 1);
        } else {
            p->erase(p->cursor_cell(), SCREEN_COLUMNS * SCREEN_ROWS);
        }
        break;
    case 'K': {
        if (number(0) > 2) {
            *error = "ESC[" + std::to_string(number(0)) + "K is not an erase ANSI.SYS knows";
            return false;
        }
        int line = row * SCREEN_COLUMNS;
        int cursor = line + p->column;
        if (number(0) == 0)
            p->erase(cursor, line + SCREEN_COLUMNS);
        else if (number(0) == 1)
            p->erase(line, cursor + 1);
        else
            p->erase(line, line + SCREEN_COLUMNS);
        break;
    }
    case 'm':
        for (size_t i = 0; i < values.size(); ++i) {
            if (!set_rendition(p, number(i))) {
                *error = "SGR parameter " + std::to_string(number(i)) + " is not one ANSI.SYS knows";
                return false;
            }
        }
        break;
    case 'h':
    case 'l':
        // ANSI.SYS sets modes as ESC[=Nh (video modes and wrap) and ESC[?7h
        // (wrap) alone; ESC[4h, ESC[?1h and the like are a terminal's.
        if (prefix != '=' && !(prefix == '?' && number(0) == WRAP_MODE)) {
            *error = std::string("ESC[") + (prefix ? std::string(1, prefix) : "") + std::to_string(number(0)) + command +
                     " sets a terminal mode ANSI.SYS does not have";
            return false;
        }
        if (number(0) == WRAP_MODE) {
            p->wrap = command == 'h';
        } else if (number(0) > LAST_VIDEO_MODE || (number(0) > 6 && number(0) < 13)) {
            *error = "mode " + std::to_string(number(0)) + " is not one ANSI.SYS sets";
            return false;
        }
        break;   // video modes: the installer's screen stays 80x25 text
    case 'n':
        break;   // a cursor position report goes to the keyboard: nothing to draw
    default:
        *error = std::string("ESC[...") + command + " is not an ANSI.SYS sequence";
        return false;
    }
    return true;
}

} // namespace

bool ansi_to_screen(const std::string &art, uint8_t screen[SCREEN_BYTES], std::string *error)
{
    Painter p;
    p.screen = screen;
    p.erase(0, SCREEN_COLUMNS * SCREEN_ROWS);
    size_t length = text_length(art);
    for (size_t at = 0; at < length;) {
        size_t start = at;
        uint8_t c = (uint8_t)art[at++];
        bool ok = true;
        std::string reason;
        if (c == ESC) {
            if (at >= length || art[at] != '[') {
                reason = "ESC is not followed by '['";
                ok = false;
            } else {
                ++at;
                ok = control_sequence(&p, art, length, &at, &reason);
            }
        } else if (c == '\r') {
            p.column = 0;
        } else if (c == '\n') {
            p.row = p.row < SCREEN_ROWS ? p.row + 1 : SCREEN_ROWS;
        } else if (c == '\b') {
            p.column = p.column > 0 ? p.column - 1 : 0;
        } else if (c == '\a') {
            // the bell draws nothing
        } else if (c == '\t') {
            for (int spaces = TAB_WIDTH - p.column % TAB_WIDTH; ok && spaces > 0; --spaces)
                ok = p.put(' ');
        } else {
            ok = p.put(c);
        }
        if (!ok) {
            if (reason.empty())
                reason = "the text runs below row " + std::to_string((int)SCREEN_ROWS) + " (the screen does not scroll)";
            *error = "byte offset " + std::to_string(start) + ": " + reason;
            return false;
        }
    }
    return true;
}
