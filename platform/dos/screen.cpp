// Console, text video page, BIOS cursor, keyboard and clock.
#include "platform/dos/dos.h"
#include "platform/platform.h"

enum {
    BIOS_DATA_SEGMENT = 0x40,
    BIOS_VIDEO_MODE = 0x49,
    BIOS_TIMER_TICKS = 0x6C,   // 32 bits, counted up 18.2 times a second from midnight
    MILLISECONDS_PER_TICK = 55,
    MONOCHROME_MODE = 7,
    MONOCHROME_SEGMENT = 0xB000,
    COLOUR_SEGMENT = 0xB800,
};

// Function 40h: raw bytes, also when the handle is redirected.
void console_write(const char *bytes, uint16_t count)
{
    DosRegisters registers = {0x4000, 1, count, near_offset(bytes), 0, 0};
    dos_call(&registers);
}

void console_put_char(char character)
{
    console_write(&character, 1);
}

// COMMAND.COM redirects standard output alone, so a batch file's ">" takes
// the errors only from there.
void error_put_char(char character)
{
    console_write(&character, 1);
}

const char *console_line_end()
{
    // Output is raw, so the carriage return must be sent explicitly.
    return "\r\n";
}

// Past midnight the count starts again: a difference across it comes out
// huge, and the one caller takes that as slow.
uint32_t clock_milliseconds()
{
    uint32_t ticks = far_read_word(BIOS_DATA_SEGMENT, BIOS_TIMER_TICKS) |
                     (uint32_t)far_read_word(BIOS_DATA_SEGMENT, BIOS_TIMER_TICKS + 2) << 16;
    return ticks * MILLISECONDS_PER_TICK;
}

static uint8_t *off_screen_page;   // null: video operations act on the screen

// Only the pointer is kept: the page must hold SCREEN_BYTES and stay allocated until another page
// or null is set.
void video_use_page(uint8_t *page)
{
    off_screen_page = page;
}

static uint16_t video_segment()
{
    if (off_screen_page)
        return data_segment();
    return far_read_byte(BIOS_DATA_SEGMENT, BIOS_VIDEO_MODE) == MONOCHROME_MODE ? MONOCHROME_SEGMENT
                                                                                 : COLOUR_SEGMENT;
}

// Offset within video_segment() of a page offset.
static uint16_t video_offset(uint16_t offset)
{
    // With no off-screen page the pointer's offset is 0, leaving the screen offset unchanged.
    return (uint16_t)(offset + near_offset(off_screen_page));
}

// Bytes of a request from offset on that lie inside the page.
static uint16_t within_page(uint16_t offset, uint16_t count)
{
    if (offset >= SCREEN_BYTES)
        return 0;
    // Two bytes before the page's end, a request for 10 gives 2.
    return count < SCREEN_BYTES - offset ? count : (uint16_t)(SCREEN_BYTES - offset);
}

// The video segment is loaded into ES only for the string move; the compiled
// code relies on ES = DS everywhere else.
void video_write(uint16_t offset, const void *bytes, uint16_t count)
{
    uint16_t source = near_offset(bytes);
    // Clipping comes first, since within_page expects an offset not yet moved by the page's
    // address.
    count = within_page(offset, count);
    offset = video_offset(offset);
    __asm__ volatile("pushw %%es\n\t"
                     "movw %w3, %%es\n\t"
                     "rep movsb\n\t"
                     "popw %%es"
                     : "+S"(source), "+D"(offset), "+c"(count)
                     : "r"(video_segment())
                     : "memory");
}

void video_read(uint16_t offset, void *bytes, uint16_t count)
{
    uint16_t target = near_offset(bytes);
    uint16_t inside = within_page(offset, count);
    // Bytes beyond the page read as 0, so the caller's buffer is always filled.
    for (uint16_t n = inside; n < count; ++n)
        ((uint8_t *)bytes)[n] = 0;
    offset = video_offset(offset);
    // FS carries the source segment, so ES can stay on the data segment for the target.
    __asm__ volatile("movw %w3, %%fs\n\t"
                     "rep movsb %%fs:(%%si), %%es:(%%di)"
                     : "+S"(offset), "+D"(target), "+c"(inside)
                     : "r"(video_segment())
                     : "memory");
}

void video_write_byte(uint16_t offset, uint8_t value)
{
    video_write(offset, &value, 1);
}

uint8_t video_read_byte(uint16_t offset)
{
    uint8_t value;
    video_read(offset, &value, 1);
    return value;
}

void video_fill_cells(uint16_t offset, uint8_t character, uint8_t attribute, uint16_t count)
{
    // The count is capped before doubling, as 0x8001 cells would wrap to 2 bytes.
    uint16_t cells = (uint16_t)(within_page(offset, (uint16_t)(count < SCREEN_BYTES ? count * 2 : SCREEN_BYTES)) / 2);
    // The character is stored first: attribute 0x07 with character 0x41 makes 0x0741, bytes 41 07.
    uint16_t cell = (uint16_t)(attribute << 8 | character);
    offset = video_offset(offset);
    __asm__ volatile("pushw %%es\n\t"
                     "movw %w3, %%es\n\t"
                     "rep stosw\n\t"
                     "popw %%es"
                     : "+D"(offset), "+c"(cells)
                     : "a"(cell), "r"(video_segment())
                     : "memory");
}

void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line)
{
    __asm__ volatile("int $0x10" : : "a"(0x0100), "c"((uint16_t)(start_line << 8 | end_line)) : "cc", "memory");
}

void bios_set_cursor_position(uint8_t column, uint8_t row)
{
    // DH takes the row and DL the column: row 2, column 5 gives 0x0205.
    __asm__ volatile("int $0x10"
                     :
                     : "a"(0x0200), "b"(0), "d"((uint16_t)(row << 8 | column))
                     : "cc", "memory");
}

void bios_read_cursor(uint8_t *column, uint8_t *row, uint8_t *start_line, uint8_t *end_line)
{
    uint16_t function = 0x0300, shape, position;
    __asm__ volatile("int $0x10"
                     : "+a"(function), "=c"(shape), "=d"(position)
                     : "b"(0)
                     : "cc", "memory");
    *column = (uint8_t)position;
    *row = (uint8_t)(position >> 8);
    *start_line = (uint8_t)(shape >> 8);
    *end_line = (uint8_t)shape;
}

uint16_t read_key_code()
{
    // Function 0 waits for a key, then returns its scan code in AH and character in AL.
    uint16_t code = 0x0000;
    __asm__ volatile("int $0x16" : "+a"(code) : : "cc", "memory");
    return code;
}
