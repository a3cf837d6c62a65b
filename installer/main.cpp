// The installer's run: welcome screen, destination dialog, entry loop,
// completion or error box, restored screen, closing console lines, chaining.
// With options on the command line, one of the runs without screens or
// keys instead: help, the list of entries, their check, or an unattended
// install through the same entry loop.
//
// Exit status (only for whoever started the installer; a chained program
// replaces the installer and sets its own):
//   0  installation completed, every entry written or deliberately skipped;
//      help shown; every entry listed or found sound
//   1  installation ran, but at least one entry failed (CRC mismatch, an
//      unusable name, a target that could not be created or written, or an
//      archive cut short), or the program to run after it could not be
//      started; an unattended destination that could not be used; a
//      damaged payload listed or checked
//   2  aborted with Esc on the welcome screen or in the destination dialog;
//      bad usage
//   3  no payload found (or the executable could not be read)
//   4  not enough memory: a block the run holds was refused, before
//      anything was drawn or written
//   5  the installer is damaged: cut, extended or altered, found before
//      anything was drawn or written
// Ended by a signal on the host, the status is 128 and the signal's number.
#include <string.h>

#include "decoder/decoder.h"
#include "installer/destination.h"
#include "installer/entry.h"
#include "installer/folders.h"
#include "installer/options.h"
#include "installer/overwrite.h"
#include "installer/payload.h"
#include "installer/records.h"
#include "installer/unattended.h"
#include "platform/platform.h"
#include "text/text.h"
#include "tui/progress.h"
#include "tui/screen.h"

enum {
    EXIT_COMPLETED = 0,
    EXIT_ENTRY_FAILED = 1,
    EXIT_ABORTED = 2,
    EXIT_BAD_USAGE = 2,
    EXIT_NO_PAYLOAD = 3,
    EXIT_NO_MEMORY = 4,
    EXIT_DAMAGED = 5,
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
// walk the archive again and again. The header's position, where the
// archive stands once the byte in front of it is read (the data's last, or
// the header's own); -1 when it cannot.
static int32_t position_next_header(int16_t archive, int32_t data_position, uint32_t compressed_size)
{
    if (compressed_size > (uint32_t)(INT32_MAX - data_position))
        return -1;
    int32_t next = data_position + (int32_t)compressed_size;
    uint8_t last;
    return seek_file(archive, next - 1, SEEK_FROM_START) >= 0 && read_bytes(archive, &last, 1) == 1 ? next : -1;
}

// Decodes the entry into nothing: 0 when its size and CRC-16 are the
// header's, else the cause the install would give (mksfx test says the
// same, and what it found). The run holds the decoder's buffers from its
// start, so only the stream can fail the decoding.
static const char *entry_damage(int16_t archive, const EntryHeader *header)
{
    progress_total = header->unpacked_size;
    uint16_t crc = extract_entry_to(archive, CRC_ONLY_OUTPUT, header->compressed_size, header->unpacked_size);
    if (extract_damaged())
        return wrong_size;
    return crc == header->crc ? 0 : wrong_crc;
}

// What the run met, for the closing lines.
enum {
    MET_DAMAGE = 1,          // an entry damaged or refused by the entries' rule
    MET_WRITE_FAILURE = 2,   // an entry that could not be written where it goes
    MET_KEPT = 4,            // an existing file kept
    MET_UNASKED = 8,         // kept as the installer would ask, but nobody answers
};
static uint8_t met;
// The archive cut short of file_count, or (without screens) holding more.
static InstallerState archive_state;
// Where the entries' data must end: where the records begin, which the
// check of the installer found below 2 GiB, else at 2 GiB.
static uint32_t archive_end;

// Installs into its folder, or with --list lists, or with --check checks the
// entry, whose data begins at data_position; 1 when it failed. The run with
// screens notes a failure for the lines behind its closing text; the others
// report each entry (quiet: each failure) at once.
static int16_t process_entry(int16_t archive, const EntryHeader *header, int32_t data_position, int16_t entry_number)
{
    // The words of the outcomes one behind the other (an EntryOutcome's, then
    // the check's of a sound entry), and where each starts.
    static const char outcome_words[] = "written\0kept\0damaged\0write failed\0bad name\0sound";
    static const uint8_t word_at[] = {0, 8, 13, 21, 34, 43};
    static const uint8_t met_by_outcome[] = {0, MET_KEPT, MET_DAMAGE, MET_WRITE_FAILURE, MET_DAMAGE, 0};
    enum { CHECKED_SOUND = ENTRY_BAD_NAME + 1 };
    int16_t mode = run_options.mode;
    const char *folder = entry_folder();
    if (mode == RUN_LIST) {
        report_listed(folder, header);
        return 0;
    }
    const char *cause =
        entry_fault(header, (uint32_t)data_position, archive_end, strlen(folder), folder_table.head.longest_path);
    int16_t outcome = ENTRY_DAMAGED;
    if (!cause && mode == RUN_CHECK) {
        cause = entry_damage(archive, header);
        outcome = cause ? (int16_t)ENTRY_DAMAGED : (int16_t)CHECKED_SOUND;
    } else if (!cause) {
        outcome = install_entry(archive, header, entry_directory, entry_number);
        cause = entry_failure;
    }
    met |= met_by_outcome[outcome];
    const char *word = outcome_words + word_at[outcome];
    if (mode == RUN_SCREENS) {
        if (cause)
            note_failed_entry(header, word, cause);
    } else if (cause || !run_options.quiet) {
        report_entry(folder, header, word, cause);
    }
    return cause != 0;
}

// Walks the archive from the current position to its end (or, installing, to
// the first failed entry when stop_on_crc_error is set), each entry into its
// folder, which installing has made first. 1 when any entry or folder failed
// or the archive is cut short (a header or an entry's data, or between two
// entries, leaving fewer entries than file_count). A run without screens
// also fails on more entries than file_count; the run with screens installs
// them.
static int16_t process_entries(int16_t archive)
{
    EntryHeader header;
    int16_t installing = run_options.mode == RUN_SCREENS || run_options.mode == RUN_INSTALL;
    // Each entry takes a header's 39 bytes below the 2 GiB a file position
    // reaches, so the count cannot wrap; a 16-bit one would, and match a
    // file_count of -1 after 65,535 entries.
    int32_t entries = 0;
    int16_t failed = installing && walk_folders(archive, 0);
    archive_end = entries_end ? (uint32_t)entries_end : INT32_MAX;
    start_entry_directories();
    int32_t header_position = first_entry_at;
    seek_file(archive, header_position, SEEK_FROM_START);
    for (;;) {
        int16_t got = read_entry_header(archive, &header);
        if (got == 0) {
            int32_t expected = install_config.file_count;
            if (entries < expected)
                archive_state = INSTALLER_CUT;
            else if (run_options.mode != RUN_SCREENS && entries != expected)
                archive_state = INSTALLER_EXTENDED;
            return failed || archive_state != INSTALLER_SOUND;
        }
        if (got < 0)
            break;
        int32_t data_position = header_position + ENTRY_HEADER_BYTES;
        next_entry_directory(archive);
        seek_file(archive, data_position, SEEK_FROM_START);
        // The progress screen numbers entries in 16 bits, as file_count.
        if (process_entry(archive, &header, data_position, (int16_t)(entries + 1))) {
            failed = 1;
            if (installing && install_config.stop_on_crc_error)
                return 1;
        }
        header_position = position_next_header(archive, data_position, header.compressed_size);
        if (header_position < 0)
            break;
        ++entries;
    }
    archive_state = INSTALLER_CUT;
    return 1;
}

static void show_completion_box()
{
    draw_box(2, 8, 76, 13, 0x3F);
    put_text(5, 10, install_config.done_line1, 0x38);
    put_text(5, 11, install_config.done_line2, 0x38);
    get_key();
}

// The screen as the run found it, or in a run without screens the page
// the progress screen is drawn on, while the run holds it.
static uint8_t *start_screen;

static const char aborted_line[] = "Installation Aborted!";

static const char damaged_line[] = "Error: The installer is damaged!";
static const char damage_causes[][12] = {"", " (cut)", " (extended)", " (altered)"};

// A damaged installer's one line; a run without screens names the damage.
static void report_damage(InstallerState state)
{
    console_print(damaged_line);
    if (run_options.mode != RUN_SCREENS)
        console_print(damage_causes[state]);
    print_line("");
}

// The configured error lines, as the closing lines end.
static void print_error_lines()
{
    end_line_with(install_config.error_line1, 0);
    end_line_with(install_config.error_line2, 0);
}

// The end of an install, either run, behind its closing text (final_message,
// or in the run with screens the aborted line): the configured program
// started where the run chains it (which ends the installer), else the
// remaining closing lines. The run with screens ends its closing text with
// its line end and the configured error lines, then names its failed
// entries; the unattended one shows those error lines only where the
// installer is damaged, not where a file could not be written. Then what
// the lines of the entries do not tell, and what to do. The exit status.
static int finish_install(int16_t accepted, int16_t failed)
{
    int16_t screens = run_options.mode == RUN_SCREENS;
    int16_t not_started = accepted && (screens || run_options.run_after) && install_config.run_after[0];
    if (not_started)
        run_program(install_config.run_after);   // returns only when it failed
    if (screens) {
        end_line_with("", 0);
        if (failed)
            print_error_lines();
    }
    if (not_started) {
        add_to_line("Error: cannot start ");
        end_line_with(install_config.run_after, 0);
    }
    if (archive_state != INSTALLER_SOUND) {
        add_to_line(damaged_line);
        end_line_with(damage_causes[archive_state], 0);
        met |= MET_DAMAGE;
    }
    if (screens) {
        print_failed_entries();
    } else if (met & MET_DAMAGE) {
        print_error_lines();
    }
    if (met & MET_WRITE_FAILURE)
        end_line_with("Fix the causes above and run again.", 0);
    // Kept files are replaced as the option's help tells.
    if ((met & (MET_KEPT | MET_UNASKED)) == (MET_KEPT | MET_UNASKED) && !run_options.quiet)
        end_line_with(option_form(OPTION_OVERWRITE), option_table[OPTION_OVERWRITE].meaning);
    return failed || not_started ? EXIT_ENTRY_FAILED : EXIT_COMPLETED;
}

static const char no_memory_line[] = "Error: Not enough memory!";

// An interrupt in the middle of the extraction leaves no part of a file
// behind and the screen as it was found; a run without screens leaves the
// screen and the cursor alone.
static void end_on_interrupt()
{
    abandon_entry();
    if (run_options.mode == RUN_SCREENS) {
        restore_screen(start_screen);
        set_cursor_shape(6, 7);
    }
    end_line_with(aborted_line, 0);
}

// The entries' loop with interrupts caught, and after an install's the
// folders' dates.
static int16_t run_entries(int16_t archive)
{
    catch_interrupts(end_on_interrupt);
    int16_t failed = process_entries(archive);
    if (run_options.mode == RUN_SCREENS || run_options.mode == RUN_INSTALL)
        walk_folders(archive, 1);
    catch_interrupts(0);
    return failed;
}

// The unattended install's destination, made as the dialog would make a
// typed one (in capitals, as the editor keeps it); 1 when it can take the
// installation, else its error is shown with the path refused and why.
static int16_t accept_target()
{
    const char *refusal = "Error: Invalid drive/directory.";
    const char *path = run_options.target;
    const char *reason = 0;
    if (target_destination(path, destination_text, DESTINATION_BYTES) == 0) {
        for (char *at = destination_text; *at; ++at)
            *at = (char)upcase_char((uint8_t)*at);
        refusal = prepare_destination();
        path = level_refusal.level;
        reason = level_refusal.reason;
    } else {
        reason = failure_reason();
    }
    if (refusal) {
        print_error_line(refusal);
        if (path && reason)
            print_error_pair(path, reason);
        return 0;
    }
    enter_destination();
    return 1;
}

// Existing files are kept when the installer would ask: nobody answers.
static void choose_unattended_policy()
{
    uint8_t &mode = install_config.overwrite_mode;
    if (run_options.overwrite_mode != OVERWRITE_CONFIGURED) {
        mode = (uint8_t)run_options.overwrite_mode;
    } else if (mode != OVERWRITE_NEVER && mode != OVERWRITE_ALWAYS && mode != OVERWRITE_WHEN_NEWER) {
        mode = OVERWRITE_NEVER;
        met = MET_UNASKED;   // the first thing the run meets
    }
}

// Help, list, check or unattended install, with the payload read and found
// sound.
static int run_without_screens(int16_t archive)
{
    if (run_options.mode == RUN_HELP) {
        print_help();
        return EXIT_COMPLETED;
    }
    if (run_options.mode == RUN_INSTALL && !accept_target())
        return EXIT_ENTRY_FAILED;
    // Drawn on a page of its own, the progress screen shows nowhere.
    video_use_page(start_screen);
    choose_unattended_policy();
    int16_t failed = run_entries(archive);
    video_use_page(0);
    if (run_options.mode != RUN_INSTALL) {
        if (failed)
            print_line("Error: The installer is damaged.");
        return failed ? EXIT_ENTRY_FAILED : EXIT_COMPLETED;
    }
    if (!run_options.quiet)
        print_line(install_config.final_message);
    return finish_install(1, failed);
}

// The run with screens and keys, with the payload read and found sound.
static int run_with_screens(int16_t archive)
{
    save_screen(start_screen);
    set_cursor_shape(0x20, 0);
    restore_screen(install_config.welcome_screen);

    int16_t accepted = 0;
    int16_t failed = 0;
    if (get_key() != KEY_ESC) {
        draw_progress_screen(install_config.title);
        accepted = choose_destination();
    }
    if (accepted) {
        draw_progress_screen(install_config.title);
        failed = run_entries(archive);
        if (failed)
            message_box(install_config.error_line1, install_config.error_line2);
        else
            show_completion_box();
    }

    restore_screen(start_screen);
    console_print(accepted ? install_config.final_message : aborted_line);
    int status = finish_install(accepted, failed);
    set_cursor_shape(6, 7);
    return accepted ? status : EXIT_ABORTED;
}

int run_installer()
{
    if (read_options() != 0) {
        print_usage_error();
        return EXIT_BAD_USAGE;
    }
    int16_t mode = run_options.mode;
    met = 0;
    archive_state = INSTALLER_SOUND;
    // Every block the run holds is taken before anything is drawn or
    // written, so that a heap too small ends the run as it found things.
    start_screen = (uint8_t *)allocate_block(SCREEN_BYTES);
    // The check's block is given back before the decoder's are taken.
    int16_t archive = open_read(program_path());
    int32_t marker = archive < 0 ? 0 : start_screen ? locate_payload(archive) : -1;
    InstallerState state = INSTALLER_SOUND;
    if (marker > 0) {
        state = check_installer(archive, read_config(archive, marker));
        if (state == INSTALLER_SOUND && mode != RUN_HELP && mode != RUN_LIST && prepare_extractor() != 0)
            state = INSTALLER_NO_MEMORY;
    }
    int status;
    if (marker < 0 || state == INSTALLER_NO_MEMORY) {
        print_line(no_memory_line);
        status = EXIT_NO_MEMORY;
    } else if (marker == 0) {
        console_print("Error: SFX has no data!\n");
        status = EXIT_NO_PAYLOAD;
    } else if (state != INSTALLER_SOUND) {
        report_damage(state);
        status = EXIT_DAMAGED;
    } else {
        terminate_text_fields();
        progress_file_count = install_config.file_count;
        status = mode == RUN_SCREENS ? run_with_screens(archive) : run_without_screens(archive);
    }
    if (archive >= 0)
        close_file(archive);
    free_block(start_screen);
    start_screen = 0;
    return status;
}
