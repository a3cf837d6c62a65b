#include "installer/overwrite.h"

#include "installer/payload.h"
#include "tui/screen.h"

int16_t is_newer(const FileStamp *a, const FileStamp *b)
{
    // The packed words hold their fields from the most significant down
    // (year, month, day; hour, minute, seconds) without gaps, so comparing the
    // date words and then the time words as unsigned numbers is the
    // field-by-field comparison.
    if (a->date != b->date)
        return a->date > b->date;
    return a->time > b->time;
}

// Shows the prompt over the current screen and leaves the screen as it was.
// A single key decides; only Y (either case) means yes.
static int16_t ask_overwrite(const char *target_path)
{
    uint8_t *saved = (uint8_t *)allocate_block(SCREEN_BYTES);
    if (!saved)
        return 0;  // without a saved screen the prompt could not be taken away; keep the file
    save_screen(saved);
    draw_box(2, 8, 75, 13, 0x4F);
    put_text(5, 11, "Warning!  This file exists already.  Overwrite [Y/N]? ", 0x47);
    put_text(5, 10, target_path, 0x4F);
    int16_t key = get_key();
    restore_screen(saved);
    free_block(saved);
    return key == 'Y' || key == 'y';
}

int16_t should_extract(const char *target_path, const FileStamp *stored)
{
    if (path_exists(target_path) != 0)
        return 1;
    switch (install_config.overwrite_mode) {
    case OVERWRITE_NEVER:
        return 0;
    case OVERWRITE_ALWAYS:
        return 1;
    case OVERWRITE_WHEN_NEWER: {
        int16_t handle = open_read(target_path);
        if (handle < 0)
            return 1;
        FileStamp existing;
        int16_t got = get_file_stamp(handle, &existing);
        close_file(handle);
        // A stamp that cannot be read cannot show the file to be as new.
        return got < 0 ? 1 : is_newer(stored, &existing);
    }
    default:
        return ask_overwrite(target_path);
    }
}
