// One-line field editor for the destination text.
#ifndef TUI_EDITOR_H
#define TUI_EDITOR_H

#include <stdint.h>

// 1 on Enter (text receives the edited text), -1 on Esc (text unchanged).
// text must have room for width + 1 bytes.
int16_t edit_line(char *text, int16_t column, int16_t row, int16_t width, uint8_t attribute);

void clear_tail(char *buffer, uint8_t width);
void insert_char(char *buffer, uint8_t character, uint8_t position);
void delete_char(char *buffer, uint8_t position);
int16_t is_path_char(int16_t code);
void draw_field(int16_t column, int16_t row, uint8_t attribute, const char *text, int16_t width);

#endif
