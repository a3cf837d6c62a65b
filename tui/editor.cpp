#include "tui/editor.h"

#include <string.h>

#include "platform/platform.h"
#include "text/text.h"
#include "tui/screen.h"

enum {
    EDIT_BUFFER_BYTES = 256,
    MAX_WIDTH = EDIT_BUFFER_BYTES - 1,
    KEY_BACKSPACE = 8,
    KEY_ENTER = 13,
    KEY_ESC = 27,
    SCAN_HOME = 0x47,
    SCAN_LEFT = 0x4B,
    SCAN_RIGHT = 0x4D,
    SCAN_END = 0x4F,
    SCAN_INS = 0x52,
    SCAN_DEL = 0x53,
    INSERT_CURSOR_START = 4,
    OVERWRITE_CURSOR_START = 6,
    CURSOR_END_LINE = 7,
};

// The text being edited; shared by every call, as the one instance of the run.
static char edit_buffer[EDIT_BUFFER_BYTES];

// Colon, backslash and dot are not listed, so drive, directory and extension can be typed; the
// space is refused.
static const char refused_characters[] = " \"*+,/;<=>?[]^|";

void clear_tail(char *buffer, uint8_t width)
{
    char *first_nul = (char *)memchr(buffer, 0, width);
    if (first_nul)
        memset(first_nul, 0, (size_t)(width - (first_nul - buffer)));
}

void insert_char(char *buffer, uint8_t character, uint8_t position)
{
    // Shifting starts at the old terminator and overwrites it, so the byte after it must already
    // be zero. Inserting B at 1 into "AC" moves C to index 2 and relies on a zero at index 3.
    for (uint16_t index = (uint16_t)strlen(buffer); index > position; --index)
        buffer[index] = buffer[index - 1];
    buffer[position] = (char)character;
}

void delete_char(char *buffer, uint8_t position)
{
    // The terminator moves down with the text, so the result stays terminated.
    for (uint16_t index = position; buffer[index]; ++index)
        buffer[index] = buffer[index + 1];
}

int16_t is_path_char(int16_t code)
{
    // The length leaves out the string's own terminator, which would otherwise match a code of 0.
    return memchr(refused_characters, code & 0xFF, sizeof refused_characters - 1) ? 0 : 1;
}

void draw_field(int16_t column, int16_t row, uint8_t attribute, const char *text, int16_t width)
{
    int16_t shown = (int16_t)strlen(text);
    if (shown > width)
        shown = width;
    put_chars(column, row, text, (uint16_t)shown, attribute);
    // Blanks cover the rest of the field; without them, characters of a longer text would stay
    // visible after a deletion.
    if (width > shown)
        video_fill_cells(cell_address((int16_t)(column + shown), row), ' ', attribute,
                         (uint16_t)(width - shown));
}

int16_t edit_line(char *text, int16_t column, int16_t row, int16_t field_width, uint8_t attribute)
{
    // Widths the buffer cannot hold are brought into 1..255, and a proposed
    // text is taken only up to the width: every index then stays inside
    // edit_buffer and Enter never returns more than width characters. The
    // counts are plain ints: 16-bit ones cost a cut at every step on a
    // wider machine.
    int width = field_width;
    if (width < 1)
        width = 1;
    if (width > MAX_WIDTH)
        width = MAX_WIDTH;
    size_t length = strlen(text);
    int count = length < (size_t)width ? (int)length : width;
    // Zero-filled behind the text, so nothing an earlier call left can join it.
    memset(edit_buffer, 0, sizeof edit_buffer);
    memcpy(edit_buffer, text, (size_t)count);

    int insert_mode = 1;
    int key_read = 0;
    int16_t result = 1;
    int16_t saved_column, saved_row;
    uint8_t saved_start_line, saved_end_line;
    get_cursor_position(&saved_column, &saved_row);
    get_cursor_shape(&saved_start_line, &saved_end_line);
    int cursor = count;
    set_cursor_shape(INSERT_CURSOR_START, CURSOR_END_LINE);

    for (;;) {
        clear_tail(edit_buffer, (uint8_t)width);
        draw_field(column, row, attribute, edit_buffer, (int16_t)width);
        set_cursor_position((int16_t)(column + cursor), row);
        int key = upcase_char(get_key());
        if (key == 0 || key == KEY_BACKSPACE) {
            // Backspace deletes as Del does, at the cursor moved left;
            // the cursor never stands past the text's end.
            int scan = SCAN_DEL;
            if (key == 0)
                scan = get_key();
            else if (cursor != 0)
                --cursor;
            else
                scan = 0;
            switch (scan) {
            case SCAN_HOME:
                cursor = 0;
                break;
            case SCAN_LEFT:
                if (cursor > 0)
                    --cursor;
                break;
            case SCAN_RIGHT:
                if (cursor < count && cursor < width - 1)
                    ++cursor;
                break;
            case SCAN_END:
                cursor = count;
                break;
            case SCAN_INS:
                insert_mode = !insert_mode;
                set_cursor_shape(insert_mode ? INSERT_CURSOR_START : OVERWRITE_CURSOR_START,
                                 CURSOR_END_LINE);
                break;
            case SCAN_DEL:
                if (cursor != count) {
                    delete_char(edit_buffer, (uint8_t)cursor);
                    --count;
                }
                break;
            }
        } else if (key == KEY_ENTER) {
            memcpy(text, edit_buffer, strlen(edit_buffer) + 1);
            break;
        } else if (key == KEY_ESC) {
            result = -1;
            break;
        } else {
            // The first character key replaces the proposed text, even one the
            // filter then refuses.
            if (!key_read) {
                count = 0;
                cursor = 0;
                memset(edit_buffer, 0, MAX_WIDTH);
            }
            if (is_path_char(key)) {
                if (insert_mode && count < width - 1 && cursor < width - 1) {
                    insert_char(edit_buffer, (uint8_t)key, (uint8_t)cursor);
                    ++count;
                    ++cursor;
                } else {
                    edit_buffer[cursor] = (char)key;
                    if (cursor == count && cursor < width - 1)
                        ++count;
                    if (cursor != width - 1)
                        ++cursor;
                }
            }
        }
        if (cursor == width)
            cursor = width - 1;
        key_read = 1;
    }

    set_cursor_position(saved_column, saved_row);
    set_cursor_shape(saved_start_line, saved_end_line);
    return result;
}
