// The installer's run: welcome screen, destination dialog, entry loop,
// completion or error box, restored screen, closing console lines, chaining.
//
// Exit status (only for whoever started the installer; a chained program
// replaces the installer and sets its own):
//   0  installation completed, every entry written or deliberately skipped
//   1  installation ran, but at least one entry failed (CRC mismatch, an
//      unusable name, a target that could not be created or written, or an
//      archive cut short)
//   2  aborted with Esc on the welcome screen or in the destination dialog
//   3  no payload found (or the executable could not be read)
#include <string.h>

#include "decoder/decoder.h"
#include "installer/destination.h"
#include "installer/entry.h"
#include "installer/payload.h"
#include "platform/platform.h"
#include "tui/progress.h"
#include "tui/screen.h"

enum {
    EXIT_COMPLETED = 0,
    EXIT_ENTRY_FAILED = 1,
    EXIT_ABORTED = 2,
    EXIT_NO_PAYLOAD = 3,
};

enum { KEY_ESC = 27 };

static void terminate_field(char *field, size_t size)
{
    field[size - 1] = 0;
}

// Every text field is read as a NUL-terminated text; one without a terminator
// in its width is cut at its last byte instead of running into the next field.
static void terminate_text_fields()
{
    InstallConfig &c = install_config;
    terminate_field(c.title, sizeof c.title);
    terminate_field(c.default_dir, sizeof c.default_dir);
    terminate_field(c.run_after, sizeof c.run_after);
    terminate_field(c.final_message, sizeof c.final_message);
    terminate_field(c.error_line1, sizeof c.error_line1);
    terminate_field(c.error_line2, sizeof c.error_line2);
    terminate_field(c.done_line1, sizeof c.done_line1);
    terminate_field(c.done_line2, sizeof c.done_line2);
}

// The archive's next header lies behind the entry's data, all of which must
// be in the file: an entry that claims more is cut short. The sum is checked
// before it is formed, as it could wrap to a position behind this header and
// walk the archive again and again. 1 when the archive stands there.
static int16_t position_next_header(int16_t archive, int32_t data_position, uint32_t compressed_size)
{
    if (data_position < 0 || compressed_size > (uint32_t)(INT32_MAX - data_position))
        return 0;
    int32_t next = data_position + (int32_t)compressed_size;
    uint8_t last;
    if (next > data_position &&
        (seek_file(archive, next - 1, SEEK_FROM_START) < 0 || read_bytes(archive, &last, 1) != 1))
        return 0;
    return seek_file(archive, next, SEEK_FROM_START) == next;
}

// Walks the archive from the current position to its end (or to the first
// failed entry when stop_on_crc_error is set). 1 when any entry failed,
// including an archive cut short inside a header or an entry's data.
static int16_t extract_entries(int16_t archive)
{
    EntryHeader header;
    int16_t entry_number = 0;
    int16_t failed = 0;
    for (;;) {
        int16_t got = read_entry_header(archive, &header);
        if (got <= 0)
            return got < 0 ? 1 : failed;
        int32_t data_position = seek_file(archive, 0, SEEK_FROM_CURRENT);
        EntryOutcome outcome = install_entry(archive, &header, destination_text, (int16_t)(entry_number + 1));
        if (outcome != ENTRY_WRITTEN && outcome != ENTRY_KEPT) {
            failed = 1;
            if (install_config.stop_on_crc_error)
                return 1;
        }
        if (!position_next_header(archive, data_position, header.compressed_size))
            return 1;
        ++entry_number;
    }
}

static void show_completion_box()
{
    draw_box(2, 8, 76, 13, 0x3F);
    put_text(5, 10, install_config.done_line1, 0x38);
    put_text(5, 11, install_config.done_line2, 0x38);
    get_key();
}

// The screen as the run found it, while the run holds it.
static uint8_t *start_screen;

// An interrupt in the middle of the extraction leaves no part of a file
// behind and the screen as it was found.
static void end_on_interrupt()
{
    abandon_entry();
    if (start_screen)
        restore_screen(start_screen);
    set_cursor_shape(6, 7);
    console_print("Installation Aborted!\r\n");
}

int run_installer()
{
    start_screen = (uint8_t *)allocate_block(SCREEN_BYTES);
    if (start_screen)
        save_screen(start_screen);

    int16_t archive = open_read(program_path());
    int32_t marker = archive >= 0 ? locate_payload(archive) : 0;
    if (marker == 0) {
        console_print("Error: SFX has no data!\n");
        if (archive >= 0)
            close_file(archive);
        if (start_screen)
            free_block(start_screen);
        start_screen = 0;
        return EXIT_NO_PAYLOAD;
    }
    read_config(archive, marker);
    terminate_text_fields();

    set_cursor_shape(0x20, 0);
    restore_screen(install_config.welcome_screen);

    int16_t accepted = 0;
    int16_t failed = 0;
    if (get_key() != KEY_ESC) {
        draw_progress_screen();
        accepted = choose_destination();
    }
    if (accepted) {
        draw_progress_screen();
        prepare_extractor();
        catch_interrupts(end_on_interrupt);
        failed = extract_entries(archive);
        catch_interrupts(0);
        if (failed)
            message_box(install_config.error_line1, install_config.error_line2);
        else
            show_completion_box();
    }

    // Without a block the start-up screen was never saved: leave the screen.
    if (start_screen)
        restore_screen(start_screen);
    if (accepted) {
        console_print(install_config.final_message);
        if (install_config.run_after[0])
            run_program(install_config.run_after);  // returns only when it failed
    } else {
        console_print("Installation Aborted!");
    }
    console_print("\r\n");
    if (failed) {
        console_print(install_config.error_line1);
        console_print("\r\n");
        console_print(install_config.error_line2);
        console_print("\r\n");
    }
    close_file(archive);
    set_cursor_shape(6, 7);
    if (start_screen)
        free_block(start_screen);
    start_screen = 0;
    if (!accepted)
        return EXIT_ABORTED;
    return failed ? EXIT_ENTRY_FAILED : EXIT_COMPLETED;
}
