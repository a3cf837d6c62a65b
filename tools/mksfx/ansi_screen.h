// ANSI art (.ans) laid out on the 80x25 screen as DOS's ANSI.SYS draws it:
// code page 437 text with cursor moves (CUU, CUD, CUF, CUB, CUP, HVP),
// cursor save and restore, erase in display and line, and SGR colours (bold
// as bright foreground, blink as attribute bit 7, reverse, concealed).
//
// The screen starts blank, grey on black, with the cursor at the top left.
// As the BIOS does, text wraps as soon as column 80 is written (80
// characters and a line end leave an empty row), a line feed moves down a
// row and a carriage return to column 1; a tab writes spaces to the next
// multiple of 8. The welcome screen does not scroll: a character that would
// be drawn below row 25 is an error (a line end after the last row is not).
// The text ends at the first 0x1A (end of file) byte; a SAUCE record at the
// end is ignored, as is everything behind that byte.
#ifndef TOOLS_MKSFX_ANSI_SCREEN_H
#define TOOLS_MKSFX_ANSI_SCREEN_H

#include <stdint.h>

#include <string>

#include "platform/platform.h"

// False with "byte offset N: reason" in *error for a malformed or unknown
// sequence or text past the screen.
bool ansi_to_screen(const std::string &art, uint8_t screen[SCREEN_BYTES], std::string *error);

#endif
