#include "installer/destination.h"

#include <string.h>

#include "installer/entry.h"
#include "installer/payload.h"
#include "installer/records.h"
#include "platform/platform.h"
#include "tui/editor.h"
#include "tui/screen.h"

char destination_text[DESTINATION_BYTES];
LevelRefusal level_refusal;

enum {
    WORK_BYTES = 256,         // make_destination's two work areas
    DRIVE_PREFIX_LENGTH = 2,  // "C:" in front of default_dir
    FIELD_COLUMN = 10,
    FIELD_ROW = 13,
    FIELD_WIDTH = 62,
    FIELD_ATTRIBUTE = 0x17,
};

// The next name of a text being cut at backslashes: skips the separators in
// front of it (a run separates like one), ends the name with a NUL in place of
// the backslash behind it and moves *cursor past it. Null when none is left,
// so leading and trailing backslashes give no empty names.
static char *next_name(char **cursor)
{
    char *p = *cursor;
    while (*p == '\\')
        ++p;
    if (!*p)
        return 0;
    char *name = p;
    while (*p && *p != '\\')
        ++p;
    if (*p)
        *p++ = 0;
    *cursor = p;
    return name;
}

static char path[WORK_BYTES];   // make_destination's accumulated path

// make_destination's -1 for the level path names, shown with ending behind it.
static int16_t refuse_level(const char *reason, const char *ending = "")
{
    strcat(path, ending);
    level_refusal.level = path;
    level_refusal.reason = reason;
    return -1;
}

const char *make_level(const char *path)
{
    int16_t attributes = get_attributes(path);
    if (attributes >= 0)
        return attributes & ATTRIBUTE_DIRECTORY ? 0 : "not a directory";  // a file of that name is in the way
    if (make_directory(path) == 0)
        return 0;
    const char *reason = failure_reason();
    return reason ? reason : "cannot be made";
}

int16_t make_destination(const char *text, int16_t *drive)
{
    static char work[WORK_BYTES];

    level_refusal.level = 0;
    level_refusal.reason = 0;
    size_t length = strlen(text);
    if (length >= WORK_BYTES)
        return -1;
    memcpy(work, text, length + 1);
    char *cursor = work;
    char *name = next_name(&cursor);

    if (!name) {
        if (get_attributes(text) >= 0)
            return 0;
        return make_directory(text) == 0 ? 0 : -1;
    }

    if (text[1] != ':' || text[2] != '\\')
        return -2;

    // The one text that passes the form check without a drive name: \:\...
    // Its first level \: can be neither found nor created on any drive.
    if (name[1] != ':') {
        *drive = (int16_t)(current_drive() + 1);
        return -1;
    }

    // Every directory level takes the entries' name rule, all of them before
    // the first is made: a text DOS would refuse creates nothing.
    size_t levels = 0;   // characters of the levels joined by backslashes
    for (char *level = name; level; level = next_name(&cursor)) {
        size_t level_length = strlen(level);
        const char *fault = level[1] == ':' ? 0 : dos_name_fault(level, level_length + 1);
        if (fault) {
            size_t end = (size_t)(level - work) + level_length;
            memcpy(path, text, end);
            path[end] = 0;
            return refuse_level(fault);
        }
        if (level[1] != ':')
            levels += (levels ? 1 : 0) + level_length;
    }
    // Room for the tree, measured before anything is made: its deepest
    // folder a directory DOS can make current (63 characters behind X:\),
    // and destination_text with its closing backslash and the longest path
    // beneath it within the 127 characters a path holds here.
    const FolderTableHead &tree = folder_table.head;
    size_t deepest = tree.deepest_folder ? levels + (levels ? 1 : 0) + tree.deepest_folder : levels;
    size_t closed = length - (text[length - 1] == '\\') + 1;
    if (deepest > MAX_FOLDER_PATH || closed + tree.longest_path >= DESTINATION_BYTES) {
        memcpy(path, text, length + 1);
        return refuse_level("too long for DOS");
    }
    memcpy(work, text, length + 1);
    cursor = work;
    name = next_name(&cursor);

    path[0] = 0;
    for (; name; name = next_name(&cursor)) {
        strcat(path, name);
        if (name[1] == ':') {
            *drive = (int16_t)((uint8_t)name[0] - 64);
            if (select_drive(*drive) != 0)
                return refuse_level("no such drive", "\\");
        } else {
            const char *refusal = make_level(path);
            if (refusal)
                return refuse_level(refusal);
        }
        strcat(path, "\\");
    }
    return 0;
}

// "C:" followed by default_dir. A default_dir that does not fit behind the
// drive (more than 125 characters, or no terminator in its field) is not
// proposed in part: the text is "C:" alone, which the form check refuses, so
// the user types a destination instead of getting a cut-off directory.
static void propose_default()
{
    const char *dir = install_config.default_dir;
    const size_t room = DESTINATION_BYTES - DRIVE_PREFIX_LENGTH;
    strcpy(destination_text, "C:");
    if (memchr(dir, 0, room))
        strcat(destination_text, dir);
}

static void draw_dialog()
{
    fill_rows(3, 24, 0xB1, 0x17);
    draw_box(7, 11, 73, 15, 0x38);
    put_text(10, 11, " Enter the destination drive/dir (press <ENTER> for default) ", 0x3E);
    put_text(10, 15, " Use the form \"D:\\DIR\" ", 0x3E);
}

const char *prepare_destination()
{
    // Only a text without names ("" or backslashes alone) is accepted
    // without naming a drive; it stands for the current drive, so that is
    // the drive measured, not one left over from an earlier attempt.
    int16_t drive = 0;
    int16_t made = make_destination(destination_text, &drive);
    if (made == 0 && drive == 0)
        drive = (int16_t)(current_drive() + 1);
    if (made == -2)
        return "Error: Use the form D:\\DEST";
    if (made != 0)
        return "Error: Invalid drive/directory.";
    if (free_bytes(drive) < install_config.required_bytes)
        return "Error: Not enough space on destination!";
    return 0;
}

int16_t choose_destination()
{
    int16_t accepted = 0;
    propose_default();
    for (;;) {
        draw_dialog();
        if (edit_line(destination_text, FIELD_COLUMN, FIELD_ROW, FIELD_WIDTH, FIELD_ATTRIBUTE) < 0)
            break;
        const char *refusal = prepare_destination();
        if (!refusal) {
            accepted = 1;
            break;
        }
        message_box(refusal, 0);
    }
    enter_destination();
    return accepted;
}

void enter_destination()
{
    size_t length = strlen(destination_text);
    if (length > 0 && destination_text[length - 1] == '\\')
        destination_text[--length] = 0;
    change_directory(destination_text);
    // A 127-character text (a long default_dir left with Esc) leaves no room
    // for the backslash; it then stays without one rather than overflow.
    if (length + 1 < DESTINATION_BYTES)
        strcat(destination_text, "\\");
}
