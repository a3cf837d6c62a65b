// The destination dialog.
#ifndef INSTALLER_DESTINATION_H
#define INSTALLER_DESTINATION_H

#include <stdint.h>

enum { DESTINATION_BYTES = 128 };

// After the dialog it ends in a backslash.
extern char destination_text[DESTINATION_BYTES];

// 1 when a destination was accepted, 0 when the user left with Esc. Leaves the
// destination as the current drive and directory.
int16_t choose_destination();

// Makes destination_text (creating every missing level, selecting its
// drive) and measures the drive's free space: null when it can take the
// installation, else the message that says why not.
const char *prepare_destination();

// Ends destination_text in a backslash and makes it its drive's current
// directory, as the dialog leaves it.
void enter_destination();

// 0 accepted, -1 invalid drive or directory, -2 malformed text. Creates every
// missing level and selects the text's drive; drive is 1 = A. A level that
// is no DOS file name, or a text that leaves no room for the installer's
// folders (folder_table), refuses the text before anything is made.
int16_t make_destination(const char *text, int16_t *drive);

// Makes the one level path names unless a directory is there: null, or why
// it cannot be had (a file in the way, the system's reason).
const char *make_level(const char *path);

// The level by which make_destination last refused a text: the text up to
// that level ("C:\T\CON") and why (its name, a drive that cannot be
// selected, a file in the way, the system's reason it cannot be made), or
// the whole text, too long; both null when none.
struct LevelRefusal {
    const char *level;
    const char *reason;
};
extern LevelRefusal level_refusal;

#endif
