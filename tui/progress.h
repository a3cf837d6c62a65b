// The progress screen: crunched template, status line and live fields.
#ifndef TUI_PROGRESS_H
#define TUI_PROGRESS_H

#include <stdint.h>

enum { PROGRESS_TEMPLATE_BYTES = 384 };

extern uint32_t progress_total;       // unpacked size of the entry being extracted
extern uint32_t progress_done;        // bytes of it written so far
extern int16_t progress_file_count;   // the installer's files, shown with each entry's number
extern const uint8_t progress_template[PROGRESS_TEMPLATE_BYTES];

// Decodes length bytes of crunched screen data into the page from the cell at
// byte offset destination on.
void uncrunch(const uint8_t *source, uint16_t destination, uint16_t length);
// The template, with title and "Installation Program" on the status line.
void draw_progress_screen(const char *title);
void show_file_fields(int16_t entry_number, const char *name);
void update_bar();
enum { ACTIVITY_EXTRACTING = 1, ACTIVITY_READING_WRITING = 2 };
// ACTIVITY_EXTRACTING: "Extracting     "; anything else: "Reading/Writing".
void show_activity(int16_t kind);
// floor(floor(100 * done / total) * scale / 100), within 0 to scale: scale
// once done reaches total, and for a total of 0. Totals of 16 MB and more
// count in coarser steps, and the percentage stays below 100 until the end.
int16_t percent_of(uint32_t done, uint32_t total, int16_t scale);

#endif
