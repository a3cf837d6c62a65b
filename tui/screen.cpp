#include "tui/screen.h"

#include <string.h>

#include "platform/platform.h"

enum {
    SHADOW_ATTRIBUTE = 0x08,
    FRAME_TOP_LEFT = 0xDA,
    FRAME_HORIZONTAL = 0xC4,
    FRAME_TOP_RIGHT = 0xBF,
    FRAME_VERTICAL = 0xB3,
    FRAME_BOTTOM_LEFT = 0xC0,
    FRAME_BOTTOM_RIGHT = 0xD9,
    MESSAGE_ATTRIBUTE = 0x4F,
    MESSAGE_TEXT_ATTRIBUTE = 0x47,
};

uint16_t cell_address(int16_t column, int16_t row)
{
    return (uint16_t)((row - 1) * SCREEN_ROW_BYTES + (column - 1) * 2);
}

// Sequential cells from offset on; the return value is the offset after them.
static uint16_t put_run(uint16_t offset, uint8_t character, uint8_t attribute, int16_t count)
{
    if (count <= 0)
        return offset;
    video_fill_cells(offset, character, attribute, (uint16_t)count);
    return (uint16_t)(offset + count * 2);
}

void put_chars(int16_t column, int16_t row, const char *text, uint16_t count, uint8_t attribute)
{
    uint16_t offset = cell_address(column, row);
    for (uint16_t i = 0; i < count; ++i)
        offset = put_run(offset, (uint8_t)text[i], attribute, 1);
}

void put_text(int16_t column, int16_t row, const char *text, uint8_t attribute)
{
    put_chars(column, row, text, (uint16_t)strlen(text), attribute);
}

void fill_rows(int16_t first, int16_t end, uint8_t character, uint8_t attribute)
{
    // More than a page of cells would only wrap the 16-bit offset.
    int32_t cells = ((int32_t)end - first) * SCREEN_COLUMNS;
    if (cells > SCREEN_BYTES / 2)
        cells = SCREEN_BYTES / 2;
    put_run(cell_address(1, first), character, attribute, (int16_t)cells);
}

// One box row from column x1: margin, left piece, inner run, right piece, margin.
static void box_row(int16_t x1, int16_t x2, int16_t row, uint8_t left, uint8_t inner,
                    uint8_t right, uint8_t attribute)
{
    uint16_t offset = cell_address(x1, row);
    offset = put_run(offset, ' ', attribute, 1);
    offset = put_run(offset, left, attribute, 1);
    offset = put_run(offset, inner, attribute, (int16_t)(x2 - x1 - 2));
    offset = put_run(offset, right, attribute, 1);
    put_run(offset, ' ', attribute, 1);
}

static void shade_right_of(int16_t x2, int16_t row)
{
    uint16_t offset = cell_address((int16_t)(x2 + 2), row);
    video_write_byte((uint16_t)(offset + 1), SHADOW_ATTRIBUTE);
    video_write_byte((uint16_t)(offset + 3), SHADOW_ATTRIBUTE);
}

void draw_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t attribute)
{
    // The bottom shadow is read before the frame is drawn and written back
    // after it, as one block; a box within the limits spans at most one row.
    uint8_t bottom[SCREEN_ROW_BYTES];
    int shadow_cells = x2 - x1 + 2;
    if (shadow_cells < 0)
        shadow_cells = 0;
    if (shadow_cells > SCREEN_COLUMNS)
        shadow_cells = SCREEN_COLUMNS;
    uint16_t bottom_offset = cell_address((int16_t)(x1 + 2), (int16_t)(y2 + 1));
    video_read(bottom_offset, bottom, (uint16_t)(shadow_cells * 2));
    for (int i = 0; i < shadow_cells; ++i)
        bottom[i * 2 + 1] = SHADOW_ATTRIBUTE;

    box_row(x1, x2, y1, FRAME_TOP_LEFT, FRAME_HORIZONTAL, FRAME_TOP_RIGHT, attribute);
    box_row(x1, x2, y2, FRAME_BOTTOM_LEFT, FRAME_HORIZONTAL, FRAME_BOTTOM_RIGHT, attribute);
    for (int row = y1 + 1; row < y2; ++row) {
        box_row(x1, x2, (int16_t)row, FRAME_VERTICAL, ' ', FRAME_VERTICAL, attribute);
        shade_right_of(x2, (int16_t)row);
    }
    video_write(bottom_offset, bottom, (uint16_t)(shadow_cells * 2));
    shade_right_of(x2, y2);
}

void message_box(const char *first_line, const char *second_line)
{
    // Without a block the box is still shown and waited on, so the message is
    // not lost; only the screen under it cannot be put back.
    uint8_t *saved = (uint8_t *)allocate_block(SCREEN_BYTES);
    if (saved)
        save_screen(saved);
    // A box of one line starts a row lower, its line on the second's row.
    int16_t top = second_line ? 8 : 9;
    draw_box(2, top, 75, 13, MESSAGE_ATTRIBUTE);
    put_text(5, (int16_t)(top + 2), first_line, MESSAGE_TEXT_ATTRIBUTE);
    if (second_line)
        put_text(5, 11, second_line, MESSAGE_TEXT_ATTRIBUTE);
    // One read only: an extended key leaves its scan code pending.
    get_key();
    if (saved) {
        restore_screen(saved);
        free_block(saved);
    }
}

void save_screen(uint8_t *buffer)
{
    video_read(cell_address(1, 1), buffer, SCREEN_BYTES);
}

void restore_screen(const uint8_t *buffer)
{
    video_write(cell_address(1, 1), buffer, SCREEN_BYTES);
}

void console_print(const char *text)
{
    while (*text)
        console_put_char(*text++);
}

void set_cursor_shape(uint8_t start_line, uint8_t end_line)
{
    bios_set_cursor_shape(start_line, end_line);
}

void get_cursor_shape(uint8_t *start_line, uint8_t *end_line)
{
    uint8_t column, row;
    bios_read_cursor(&column, &row, start_line, end_line);
}

void set_cursor_position(int16_t column, int16_t row)
{
    bios_set_cursor_position((uint8_t)(column - 1), (uint8_t)(row - 1));
}

void get_cursor_position(int16_t *column, int16_t *row)
{
    uint8_t bios_column, bios_row, start_line, end_line;
    bios_read_cursor(&bios_column, &bios_row, &start_line, &end_line);
    *column = (int16_t)(bios_column + 1);
    *row = (int16_t)(bios_row + 1);
}

// Program-wide: the scan code of an extended key waits here for the next read.
static uint8_t scan_pending;
static uint8_t saved_scan_code;

int16_t get_key()
{
    if (scan_pending) {
        scan_pending = 0;
        return saved_scan_code;
    }
    uint16_t code = read_key_code();
    saved_scan_code = (uint8_t)(code >> 8);
    if (code & 0xFF)
        return (int16_t)(code & 0xFF);
    scan_pending = 1;
    return 0;
}
