// The installer's run: welcome screen, destination dialog, entry loop,
// completion or error box, restored screen, closing console lines, chaining.
//
// Exit status (only for whoever started the installer; a chained program
// replaces the installer and sets its own):
//   0  installation completed, every entry written or deliberately skipped
//   1  installation ran, but at least one entry failed (CRC mismatch, an
//      unusable name, or a target that could not be created or written)
//   2  aborted with Esc on the welcome screen or in the destination dialog
//   3  no payload found (or the executable could not be read)
#include <string.h>

#include "decoder/decoder.h"
#include "installer/destination.h"
#include "installer/overwrite.h"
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

// The entry's name decides a path, so only a plain file name is used: one
// that ends inside its field, is not empty, not "." or "..", names no DOS
// device, and holds no drive or directory separator. The target, destination_text followed by the
// name, must fit in DESTINATION_BYTES with its terminator. 1 when target now
// holds the path, 0 when the entry cannot be used.
// DOS opens these devices, not files, whatever extension follows the name.
static const char device_names[] = "CON\0PRN\0AUX\0NUL\0CLOCK$\0COM1\0COM2\0COM3\0COM4\0"
                                   "LPT1\0LPT2\0LPT3\0";

static int16_t is_device_name(const char *name, size_t length)
{
    const char *dot = (const char *)memchr(name, '.', length);
    size_t base = dot ? (size_t)(dot - name) : length;
    for (const char *device = device_names; *device; device += strlen(device) + 1) {
        if (strlen(device) != base)
            continue;
        size_t i = 0;
        while (i < base && (char)upcase_char((uint8_t)name[i]) == device[i])
            ++i;
        if (i == base)
            return 1;
    }
    return 0;
}

static int16_t form_target_path(char *target, const char *name, size_t name_size)
{
    const char *end = (const char *)memchr(name, 0, name_size);
    if (!end || end == name)
        return 0;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return 0;
    if (is_device_name(name, (size_t)(end - name)))
        return 0;
    for (const char *p = name; p < end; ++p) {
        if (*p == '\\' || *p == '/' || *p == ':')
            return 0;
    }
    size_t prefix = strlen(destination_text);
    size_t length = (size_t)(end - name);
    if (prefix + length >= DESTINATION_BYTES)
        return 0;
    memcpy(target, destination_text, prefix);
    memcpy(target + prefix, name, length + 1);
    return 1;
}

// Walks the archive from the current position to its end (or to the first
// failed entry when stop_on_crc_error is set). 1 when any entry failed.
static int16_t extract_entries(int16_t archive)
{
    EntryHeader header;
    char target[DESTINATION_BYTES];
    int16_t entry_number = 0;
    int16_t failed = 0;
    while (read_entry_header(archive, &header)) {
        int32_t data_position = seek_file(archive, 0, SEEK_FROM_CURRENT);
        // Stamped afterwards: every target that was written or kept. One that
        // could not be created or written in full is not the archived copy and
        // must not carry its date (a later run would take it as up to date).
        int16_t stamp_target = form_target_path(target, header.name, sizeof header.name);
        int16_t entry_failed = !stamp_target;
        if (stamp_target && should_extract(target, &header.stamp)) {
            show_file_fields((int16_t)(entry_number + 1), header.name);
            progress_total = header.unpacked_size;
            uint16_t crc = extract_entry(archive, target, header.compressed_size);
            if (extract_failed())
                stamp_target = 0;
            entry_failed = crc != header.crc || !stamp_target;
        }
        if (entry_failed) {
            failed = 1;
            if (install_config.stop_on_crc_error)
                break;
        }
        // A next header the file cannot be positioned at ends the archive once
        // this entry is stamped; the sum is checked before it is formed, as it
        // could wrap to a position behind this header and walk the archive
        // again and again.
        int16_t positioned = data_position >= 0 &&
                             header.compressed_size <= (uint32_t)(INT32_MAX - data_position) &&
                             seek_file(archive, data_position + (int32_t)header.compressed_size,
                                       SEEK_FROM_START) >= 0;
        if (stamp_target)
            stamp_file(target, &header.stamp);
        if (!positioned)
            break;
        ++entry_number;
    }
    return failed;
}

static void show_completion_box()
{
    draw_box(2, 8, 76, 13, 0x3F);
    put_text(5, 10, install_config.done_line1, 0x38);
    put_text(5, 11, install_config.done_line2, 0x38);
    get_key();
}

int run_installer()
{
    uint8_t *start_screen = (uint8_t *)allocate_block(SCREEN_BYTES);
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
        failed = extract_entries(archive);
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
    if (!accepted)
        return EXIT_ABORTED;
    return failed ? EXIT_ENTRY_FAILED : EXIT_COMPLETED;
}
