// The installer's welcome screen, made by mksfx create: from a screen image,
// ANSI art or UTF-8 text, or generated from the title.
#ifndef TOOLS_MKSFX_WELCOME_SCREEN_H
#define TOOLS_MKSFX_WELCOME_SCREEN_H

#include <stdint.h>

#include <string>

#include "installer/payload.h"

// The most a welcome file may have: a screen's text, or art with its
// colour sequences and a SAUCE record, takes a small part of it.
enum { MAX_WELCOME_BYTES = 64 * 1024 };

// Lays UTF-8 text out on a blue 80x25 screen in code page 437. Characters the
// code page lacks, lines wider than 80 columns and more than 25 lines are
// errors naming the line and column.
bool text_to_screen(const std::string &text, uint8_t screen[SCREEN_BYTES], std::string *error);

// The title (code page 437) in a double frame, the keys to press at the foot.
void generate_welcome(const char *title, uint8_t screen[SCREEN_BYTES]);

// The screen from the file at path, told apart by its name: a .bin screen
// image, .ans art, else UTF-8 text. On failure *error tells why, naming the
// file by name ("welcome text 'w.txt' line 3 ...").
bool load_welcome_file(const std::string &path, const std::string &name, uint8_t screen[SCREEN_BYTES],
                       std::string *error);

#endif
