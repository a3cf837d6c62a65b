// Draws the progress screen and the destination field on the real terminal
// through the host platform, then edits the field; tmux_test.sh types into it.
// Writes "<result> <text>" to the file named by argument 1 once the editor ends.
#include <stdio.h>

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tui/editor.h"
#include "tui/progress.h"
#include "tui/screen.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s result-file\n", argv[0]);
        return 2;
    }
    host_start(argv[0]);
    progress_file_count = 3;
    set_cursor_shape(0x20, 0);
    draw_progress_screen("Demo Tools");
    show_file_fields(2, "README.TXT");
    show_activity(1);
    progress_total = 1000;
    progress_done = 500;
    update_bar();
    draw_box(7, 11, 73, 15, 0x38);
    char text[64] = "C:\\TOOLS";
    int16_t result = edit_line(text, 10, 13, 62, 0x17);
    host_finish();

    FILE *out = fopen(argv[1], "w");
    if (!out)
        return 1;
    fprintf(out, "%d %s\n", result, text);
    return fclose(out) == 0 ? 0 : 1;
}
