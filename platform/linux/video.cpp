// The in-memory 80x25 text page and the BIOS cursor of display page 0.
#include <string.h>

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "platform/linux/host_internal.h"

// Holds the text page and cursor in static memory and tells the presenter when they change. Page
// operations go through one pointer, which leads to screen_page unless video_use_page has aimed it
// at a caller's buffer. Changes made in such a buffer are not reported, and host_video_page gives
// the screen's own bytes throughout.
static uint8_t screen_page[SCREEN_BYTES];
static uint8_t *page = screen_page;   // where video operations act
static uint8_t cursor_column;
static uint8_t cursor_row;
static uint8_t cursor_start = 6;
static uint8_t cursor_end = 7;

void video_reset()
{
    // Clears screen_page itself, not the buffer page points to, so a caller's buffer keeps its
    // contents.
    for (int offset = 0; offset < SCREEN_BYTES; offset += 2) {
        screen_page[offset] = ' ';
        screen_page[offset + 1] = 0x07;
    }
    // The stub's start finds the rest as defined.
    if (HOST_CONTROLS) {
        page = screen_page;
        cursor_column = 0;
        cursor_row = 0;
        cursor_start = 6;
        cursor_end = 7;
    }
}

static void page_changed()
{
    if (page == screen_page)
        presenter_video_changed();
}

// Bytes of a run that fall inside the page; the rest is dropped.
static uint16_t inside(uint16_t offset, uint16_t count)
{
    if (offset >= SCREEN_BYTES)
        return 0;
    // Offset 3998 with count 10 gives 2. The test above keeps the subtraction from going below 1.
    return count < SCREEN_BYTES - offset ? count : (uint16_t)(SCREEN_BYTES - offset);
}

void video_write(uint16_t offset, const void *bytes, uint16_t count)
{
    uint16_t stored = inside(offset, count);
    if (stored == 0)
        return;
    memcpy(page + offset, bytes, stored);
    page_changed();
}

void video_read(uint16_t offset, void *bytes, uint16_t count)
{
    uint16_t present = inside(offset, count);
    // The remainder keeps the pointer inside the page when offset lies beyond it; present is then
    // 0 and the whole result is zeros.
    memcpy(bytes, page + offset % SCREEN_BYTES, present);
    memset((uint8_t *)bytes + present, 0, count - present);
}

void video_write_byte(uint16_t offset, uint8_t value)
{
    video_write(offset, &value, 1);
}

uint8_t video_read_byte(uint16_t offset)
{
    return offset < SCREEN_BYTES ? page[offset] : 0;
}

void video_fill_cells(uint16_t offset, uint8_t character, uint8_t attribute, uint16_t count)
{
    // Returns early so that a fill that changes nothing is not reported.
    if (offset >= SCREEN_BYTES || count == 0)
        return;
    for (uint32_t at = offset; count > 0 && at < SCREEN_BYTES; --count, at += 2) {
        page[at] = character;
        if (at + 1 < SCREEN_BYTES)   // an odd offset's last cell
            page[at + 1] = attribute;
    }
    page_changed();
}

void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line)
{
    cursor_start = start_line;
    cursor_end = end_line;
    // The cursor is not part of the page, so this is reported even while another buffer is in use.
    presenter_cursor_changed();
}

void bios_set_cursor_position(uint8_t column, uint8_t row)
{
    cursor_column = column;
    cursor_row = row;
    presenter_video_changed();
}

void bios_read_cursor(uint8_t *column, uint8_t *row, uint8_t *start_line, uint8_t *end_line)
{
    *column = cursor_column;
    *row = cursor_row;
    *start_line = cursor_start;
    *end_line = cursor_end;
}

void host_cursor_state(uint8_t *column, uint8_t *row, uint8_t *start_line, uint8_t *end_line)
{
    bios_read_cursor(column, row, start_line, end_line);
}

uint8_t *host_video_page()
{
    return screen_page;
}

void video_use_page(uint8_t *other)
{
    // The buffer is borrowed: it must stay valid until another call points page elsewhere.
    page = other ? other : screen_page;
}
