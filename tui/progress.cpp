/*
 * Draws the extraction progress screen and keeps its changing parts current. draw_progress_screen
 * unpacks the template over the page and must come first, since it would wipe out the fields;
 * show_file_fields then starts each entry with its name, numbers and an empty bar, and update_bar
 * redraws bar and percentage from the two shared counters. Field positions are fixed screen
 * coordinates that have to match the template's layout. Numbers and short texts are padded where a
 * shorter value could otherwise leave old characters behind.
 */
#include "tui/progress.h"

#include <string.h>

#include "installer/payload.h"
#include "platform/platform.h"
#include "tui/screen.h"

// Both counters are only read here, by update_bar, which takes their values as they are at the
// time of the call.
uint32_t progress_total;
uint32_t progress_done;

// The whole progress screen in crunched form (see uncrunch).
const uint8_t progress_template[PROGRESS_TEMPLATE_BYTES] = {
    0x07, 0x11, 0x1A, 0x4F, 0xB1, 0x18, 0x1A, 0x4F, 0xB1, 0x18, 0x1A, 0x4F, 0xB1, 0x18, 0x1A, 0x4F,
    0xB1, 0x18, 0x1A, 0x4F, 0xB1, 0x18, 0x1A, 0x4F, 0xB1, 0x18, 0x1A, 0x06, 0xB1, 0x20, 0x0F, 0xDA,
    0xC4, 0x20, 0x0E, 0x50, 0x6C, 0x65, 0x61, 0x73, 0x65, 0x20, 0x77, 0x61, 0x69, 0x74, 0x20, 0x2D,
    0x20, 0x65, 0x78, 0x74, 0x72, 0x61, 0x63, 0x74, 0x69, 0x6E, 0x67, 0x20, 0x66, 0x69, 0x6C, 0x65,
    0x73, 0x21, 0x20, 0x0F, 0x1A, 0x19, 0xC4, 0xBF, 0x20, 0x07, 0x1A, 0x08, 0xB1, 0x18, 0x1A, 0x06,
    0xB1, 0x20, 0x0F, 0xB3, 0x19, 0x3B, 0xB3, 0x20, 0x08, 0x10, 0xB1, 0xB1, 0x07, 0x11, 0x1A, 0x06,
    0xB1, 0x18, 0x1A, 0x06, 0xB1, 0x20, 0x0F, 0xB3, 0x20, 0x20, 0x07, 0x43, 0x75, 0x72, 0x72, 0x65,
    0x6E, 0x74, 0x20, 0x66, 0x69, 0x6C, 0x65, 0x19, 0x03, 0x3A, 0x19, 0x28, 0x0F, 0xB3, 0x20, 0x08,
    0x10, 0xB1, 0xB1, 0x07, 0x11, 0x1A, 0x06, 0xB1, 0x18, 0x1A, 0x06, 0xB1, 0x20, 0x0F, 0xB3, 0x20,
    0x20, 0x07, 0x50, 0x65, 0x72, 0x63, 0x65, 0x6E, 0x74, 0x20, 0x63, 0x6F, 0x6D, 0x70, 0x6C, 0x65,
    0x74, 0x65, 0x3A, 0x19, 0x04, 0x0F, 0x5B, 0x20, 0x07, 0x1A, 0x1D, 0xB0, 0x20, 0x0F, 0x5D, 0x20,
    0x20, 0xB3, 0x20, 0x08, 0x10, 0xB1, 0xB1, 0x07, 0x11, 0x1A, 0x06, 0xB1, 0x18, 0x1A, 0x06, 0xB1,
    0x20, 0x0F, 0xB3, 0x19, 0x3B, 0xB3, 0x20, 0x08, 0x10, 0xB1, 0xB1, 0x07, 0x11, 0x1A, 0x06, 0xB1,
    0x18, 0x1A, 0x06, 0xB1, 0x20, 0x0F, 0xB3, 0x20, 0x20, 0x07, 0x4E, 0x75, 0x6D, 0x62, 0x65, 0x72,
    0x19, 0x09, 0x3A, 0x19, 0x06, 0x43, 0x75, 0x72, 0x72, 0x65, 0x6E, 0x74, 0x3A, 0x19, 0x19, 0x0F,
    0xB3, 0x20, 0x08, 0x10, 0xB1, 0xB1, 0x07, 0x11, 0x1A, 0x06, 0xB1, 0x18, 0x1A, 0x06, 0xB1, 0x20,
    0x0F, 0xB3, 0x20, 0x20, 0x07, 0x4F, 0x66, 0x20, 0x28, 0x74, 0x6F, 0x74, 0x61, 0x6C, 0x20, 0x66,
    0x69, 0x6C, 0x65, 0x73, 0x29, 0x3A, 0x19, 0x28, 0x0F, 0xB3, 0x20, 0x08, 0x10, 0xB1, 0xB1, 0x07,
    0x11, 0x1A, 0x06, 0xB1, 0x18, 0x1A, 0x06, 0xB1, 0x20, 0x0F, 0xB3, 0x19, 0x3B, 0xB3, 0x20, 0x08,
    0x10, 0xB1, 0xB1, 0x07, 0x11, 0x1A, 0x06, 0xB1, 0x18, 0x1A, 0x06, 0xB1, 0x20, 0x0F, 0xC0, 0x1A,
    0x3B, 0xC4, 0xD9, 0x20, 0x08, 0x10, 0xB1, 0xB1, 0x07, 0x11, 0x1A, 0x06, 0xB1, 0x18, 0x1A, 0x08,
    0xB1, 0x08, 0x10, 0x1A, 0x3F, 0xB1, 0x07, 0x11, 0x1A, 0x06, 0xB1, 0x18, 0x1A, 0x4F, 0xB1, 0x18,
    0x1A, 0x4F, 0xB1, 0x18, 0x1A, 0x4F, 0xB1, 0x18, 0x1A, 0x4F, 0xB1, 0x18, 0x1A, 0x4F, 0xB1, 0x18,
    0x1A, 0x4F, 0xB1, 0x18, 0x1A, 0x4F, 0xB1, 0x18, 0x1A, 0x4F, 0xB1, 0x18, 0x19, 0x4F, 0x18, 0x00,
};

// Crunched codes; every byte from 0x20 up is a character of its own.
enum {
    // Codes 0x10 to 0x17 select one of eight backgrounds; codes below 0x10 set the foreground.
    CRUNCH_BACKGROUND = 0x10,
    CRUNCH_NEW_LINE = 0x18,
    CRUNCH_SPACES = 0x19,
    CRUNCH_REPEAT = 0x1A,
    CRUNCH_BLINK = 0x1B,
    CRUNCH_FIRST_CHARACTER = 0x20,
};

enum {
    // Each cell takes two bytes, the character and then its attribute.
    ROW_BYTES = SCREEN_COLUMNS * 2,
    // Also the scale handed to percent_of, so that its result is directly a number of full cells.
    BAR_CELLS = 30,
    BAR_FULL = 0xDB,
    BAR_EMPTY = 0xB0,
    NAME_WIDTH = 12,
    FIELD_ATTRIBUTE = 0x1F,
    BAR_ATTRIBUTE = 0x17,
    STATUS_ATTRIBUTE = 0x1E,
    NUMBER_TEXT_BYTES = 12, // "-2147483648" and its terminator
};

void uncrunch(const uint8_t *source, uint16_t destination, uint16_t length)
{
    // The attribute carries over from code to code and across new lines, so the data must set its
    // colours before the first visible character.
    uint8_t attribute = 0;
    uint16_t position = destination;
    uint16_t line_start = destination;
    uint16_t index = 0;
    while (index < length) {
        uint8_t code = source[index++];
        if (code >= CRUNCH_FIRST_CHARACTER) {
            video_write_byte(position, code);
            video_write_byte((uint16_t)(position + 1), attribute);
            position = (uint16_t)(position + 2);
        } else if (code < CRUNCH_BACKGROUND) {
            // Only the low four bits change. From 0, code 0x0F gives 0x0F, and a following 0x11
            // gives 0x1F: each code leaves the other's part alone.
            attribute = (uint8_t)((attribute & 0xF0) | code);
        } else if (code < CRUNCH_NEW_LINE) {
            // The mask 0x8F keeps the foreground and the blink bit while bits 4 to 6 are replaced.
            attribute = (uint8_t)((attribute & 0x8F) | ((code - CRUNCH_BACKGROUND) << 4));
        } else if (code == CRUNCH_NEW_LINE) {
            // A new line returns to the column of destination, not to column 1, so a block can be
            // unpacked anywhere on the page.
            line_start = (uint16_t)(line_start + ROW_BYTES);
            position = line_start;
        } else if (code == CRUNCH_SPACES || code == CRUNCH_REPEAT) {
            // A run whose argument bytes are cut off by the length draws nothing.
            uint16_t arguments = code == CRUNCH_SPACES ? 1 : 2;
            if ((uint16_t)(length - index) < arguments)
                return;
            // The stored count is one less than the run: 0 draws one cell and 255 draws 256, which
            // is why cells needs 16 bits.
            uint16_t cells = (uint16_t)(source[index] + 1);
            uint8_t character = code == CRUNCH_SPACES ? ' ' : source[index + 1];
            index = (uint16_t)(index + arguments);
            video_fill_cells(position, character, attribute, cells);
            position = (uint16_t)(position + cells * 2);
        } else if (code == CRUNCH_BLINK) {
            attribute ^= 0x80;
        }
    }
}

// Signed decimal text, no leading zeros.
static void format_number(int32_t value, char *text)
{
    char digits[NUMBER_TEXT_BYTES];
    // Negating in unsigned arithmetic also works for -2147483648, whose magnitude does not fit in
    // int32_t.
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    int16_t count = 0;
    // Digits come out lowest first and are copied back in reverse; the body runs at least once, so
    // 0 gives "0".
    do {
        digits[count++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *text++ = '-';
    while (count)
        *text++ = digits[--count];
    *text = 0;
}

static void put_number(int16_t column, int16_t row, int32_t value)
{
    char text[NUMBER_TEXT_BYTES];
    format_number(value, text);
    put_text(column, row, text, FIELD_ATTRIBUTE);
}

void draw_progress_screen()
{
    uncrunch(progress_template, cell_address(1, 1), PROGRESS_TEMPLATE_BYTES);
    // The title comes from the payload: it is taken only up to its field's end.
    const char *title = install_config.title;
    const char *end = (const char *)memchr(title, 0, sizeof install_config.title);
    uint16_t title_length = (uint16_t)(end ? end - title : sizeof install_config.title);
    put_chars(2, 25, title, title_length, STATUS_ATTRIBUTE);
    // The title starts at column 2, so this leaves one blank cell after it: a title of 10
    // characters ends at column 11 and this text starts at 13.
    put_text((int16_t)(title_length + 3), 25, "Installation Program", STATUS_ATTRIBUTE);
}

static void draw_bar(int16_t full_cells)
{
    uint16_t offset = cell_address(36, 10);
    // full_cells must be within 0 to BAR_CELLS, because the unsigned count of empty cells would
    // turn huge beyond it.
    video_fill_cells(offset, BAR_FULL, BAR_ATTRIBUTE, (uint16_t)full_cells);
    video_fill_cells((uint16_t)(offset + full_cells * 2), BAR_EMPTY, BAR_ATTRIBUTE,
                     (uint16_t)(BAR_CELLS - full_cells));
}

void show_file_fields(int16_t entry_number, const char *name)
{
    char padded[NAME_WIDTH + 1];
    uint16_t length = 0;
    // Longer names are cut at 12 characters, and shorter ones are padded so that they cover the
    // previous name.
    while (length < NAME_WIDTH && name[length]) {
        padded[length] = name[length];
        ++length;
    }
    padded[length] = 0;
    pad_right(padded, NAME_WIDTH);
    put_text(30, 9, padded, FIELD_ATTRIBUTE);
    draw_bar(0);
    put_number(30, 12, entry_number);
    put_number(30, 13, install_config.file_count);
}

void update_bar()
{
    // Counts outside 0..total are not drawn past the bar's 30 cells.
    int16_t full_cells = percent_of((int32_t)progress_done, (int32_t)progress_total, BAR_CELLS);
    // More done than total gives a result above the scale, and a product that wraps can make it
    // negative; draw_bar accepts neither.
    if (full_cells < 0)
        full_cells = 0;
    if (full_cells > BAR_CELLS)
        full_cells = BAR_CELLS;
    draw_bar(full_cells);
    char text[NUMBER_TEXT_BYTES];
    // A scale of 99 keeps the finished value within two columns. With 500 of 1000 done the bar
    // gets 15 cells and the text reads 49, as 49.5 is cut.
    format_number(percent_of((int32_t)progress_done, (int32_t)progress_total, 99), text);
    pad_right(text, 2);
    put_text(30, 10, text, FIELD_ATTRIBUTE);
}

void show_activity(int16_t kind)
{
    // Both texts are 15 characters long, so either one fully replaces the other.
    put_text(45, 12, kind == 1 ? "Extracting     " : "Reading/Writing", FIELD_ATTRIBUTE);
}

int16_t percent_of(int32_t done, int32_t total, int16_t scale)
{
    // Settled before any arithmetic: an empty entry counts as complete without dividing by zero,
    // and a finished one gets exactly scale.
    if (done == total || total == 0)
        return scale;
    // Products are formed modulo 2^32 as the 32-bit machine does, and a total
    // of -1 is negated rather than divided by: that division traps.
    int32_t product = (int32_t)((uint32_t)done * 100u);
    int32_t q = total == -1 ? (int32_t)(0u - (uint32_t)product) : product / total;
    // For 1 of 3 at scale 30, q is 33, scaled is 99000 and the result 9: the fraction is dropped
    // at the percentage and again here.
    int32_t scaled = (int32_t)((uint32_t)q * 100u * (uint32_t)(int32_t)scale);
    return (int16_t)(scaled / 100 / 100);
}

void pad_right(char *text, uint16_t width)
{
    // text needs room for width + 1 bytes; a text already that long or longer is left as it is.
    uint16_t length = (uint16_t)strlen(text);
    while (length < width)
        text[length++] = ' ';
    text[length] = 0;
}
