// Character cells, boxes, message boxes, screen saves, cursor, console and keys.
// Columns 1-80 and rows 1-25, column first. Nothing is clipped here; the
// platform drops bytes that would fall outside the 4,000-byte page.
#ifndef TUI_SCREEN_H
#define TUI_SCREEN_H

#include <stdint.h>

// Byte offset of cell (column, row) in the video page, in 16-bit arithmetic.
uint16_t cell_address(int16_t column, int16_t row);

void put_text(int16_t column, int16_t row, const char *text, uint8_t attribute);
// Like put_text for exactly count characters of text, terminator or not.
void put_chars(int16_t column, int16_t row, const char *text, uint16_t count, uint8_t attribute);
// Rows first to end - 1, all 80 columns.
void fill_rows(int16_t first, int16_t end, uint8_t character, uint8_t attribute);
// Framed box over columns x1..x2+1 and rows y1..y2 with a drop shadow.
void draw_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t attribute);
// Modal box; second may be null for a one-line box. Waits for one key.
void message_box(const char *first_line, const char *second_line);

void save_screen(uint8_t *buffer);          // 4,000 bytes
void restore_screen(const uint8_t *buffer); // 4,000 bytes

void console_print(const char *text);

void set_cursor_shape(uint8_t start_line, uint8_t end_line);
void get_cursor_shape(uint8_t *start_line, uint8_t *end_line);
void set_cursor_position(int16_t column, int16_t row);
void get_cursor_position(int16_t *column, int16_t *row);

// 1-255 for a character key; 0 for an extended key, whose scan code the next
// get_key (anywhere in the program) returns without waiting.
int16_t get_key();

#endif
