// The terminal presenter: shows the in-memory video page and cursor on a
// terminal's alternate screen, and keeps standard input raw while keys are
// read. Every way out (release, exit, fatal signal) puts the terminal back.
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/host.h"
#include "platform/posix/host_internal.h"

enum { FLUSH_INTERVAL_NS = 33000000 };   // about 30 drawings a second

static int presenter_enabled = 1;
static int pending_change;          // video memory or cursor changed since the last drawing
static volatile sig_atomic_t on_alternate_screen;
static volatile sig_atomic_t raw_input;
static struct termios saved_input_mode;
static int exit_paths_guarded;

static uint8_t shown[SCREEN_BYTES]; // what the terminal shows, valid while on the alternate screen
static uint8_t shown_start_line;
static uint8_t shown_end_line;
static int shape_known;
static struct timespec last_drawing;

static char output[8192];
static size_t output_length;

static const char leave_sequence[] = "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?1049l";

static void write_all(const char *bytes, size_t length)
{
    while (length > 0) {
        ssize_t put = write(1, bytes, length);
        if (put <= 0)
            return;
        bytes += put;
        length -= (size_t)put;
    }
}

static void flush_output()
{
    write_all(output, output_length);
    output_length = 0;
}

static void emit(const char *text, size_t length)
{
    if (output_length + length > sizeof output)
        flush_output();
    memcpy(output + output_length, text, length);
    output_length += length;
}

static void emit_text(const char *text)
{
    emit(text, strlen(text));
}

static void emit_number(unsigned value)
{
    char digits[10];
    size_t count = 0;
    do {
        digits[sizeof digits - 1 - count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value && count < sizeof digits);
    emit(digits + sizeof digits - count, count);
}

static void emit_utf8(uint16_t point)
{
    char bytes[3];
    if (point < 0x80) {
        bytes[0] = (char)point;
        emit(bytes, 1);
    } else if (point < 0x800) {
        bytes[0] = (char)(0xC0 | (point >> 6));
        bytes[1] = (char)(0x80 | (point & 0x3F));
        emit(bytes, 2);
    } else {
        bytes[0] = (char)(0xE0 | (point >> 12));
        bytes[1] = (char)(0x80 | ((point >> 6) & 0x3F));
        bytes[2] = (char)(0x80 | (point & 0x3F));
        emit(bytes, 3);
    }
}

static void emit_move(unsigned column, unsigned row)
{
    emit_text("\x1b[");
    emit_number(row + 1);
    emit_text(";");
    emit_number(column + 1);
    emit_text("H");
}

// PC colours run black, blue, green, cyan, red, magenta, brown, grey; ANSI
// ones black, red, green, yellow, blue, magenta, cyan, white.
static void emit_attribute(uint8_t attribute)
{
    static const char ansi_of_pc[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
    char sequence[16] = "\x1b[0;3?;4?m";
    sequence[5] = ansi_of_pc[attribute & 7];
    sequence[8] = ansi_of_pc[(attribute >> 4) & 7];
    if (attribute & 0x08)
        sequence[4] = '9';
    if (attribute & 0x80)
        memcpy(sequence + 9, ";5m", 4);
    emit_text(sequence);
}

static void restore_terminal()
{
    if (on_alternate_screen)
        write_all(leave_sequence, sizeof leave_sequence - 1);
    on_alternate_screen = 0;
    if (raw_input)
        tcsetattr(0, TCSANOW, &saved_input_mode);
    raw_input = 0;
}

// Only async-signal-safe calls here: write, tcsetattr, signal, raise.
static void restore_on_signal(int signal_number)
{
    restore_terminal();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

static void guard_exit_paths()
{
    if (exit_paths_guarded)
        return;
    exit_paths_guarded = 1;
    atexit(host_finish);
    static const int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    for (int signal_number : fatal_signals) {
        struct sigaction action;
        if (sigaction(signal_number, 0, &action) == 0 && action.sa_handler == SIG_IGN)
            continue;
        memset(&action, 0, sizeof action);
        action.sa_handler = restore_on_signal;
        sigaction(signal_number, &action, 0);
    }
}

void host_set_presenter(int enabled)
{
    presenter_enabled = enabled;
    if (!enabled)
        terminal_release();
}

void presenter_video_changed()
{
    pending_change = 1;
}

static void draw_cursor()
{
    uint8_t column, row, start_line, end_line;
    bios_read_cursor(&column, &row, &start_line, &end_line);
    emit_move(column < SCREEN_COLUMNS ? column : SCREEN_COLUMNS - 1, row < SCREEN_ROWS ? row : SCREEN_ROWS - 1);
    if (shape_known && start_line == shown_start_line && end_line == shown_end_line)
        return;
    if (start_line & 0x20) {
        emit_text("\x1b[?25l");
    } else {
        // Two scan lines or fewer read as an underline, more as a block.
        int height = end_line - start_line + 1;
        emit_text(height <= 2 ? "\x1b[?25h\x1b[3 q" : "\x1b[?25h\x1b[1 q");
    }
    shown_start_line = start_line;
    shown_end_line = end_line;
    shape_known = 1;
}

// A scripted run has nobody watching; drawing would only bury the test
// binary's own output on the alternate screen.
void presenter_flush()
{
    if (!pending_change || !presenter_enabled || keys_scripted() || !isatty(1))
        return;
    pending_change = 0;
    int everything = !on_alternate_screen;
    if (everything) {
        guard_exit_paths();
        emit_text("\x1b[?1049h\x1b[H\x1b[2J");
        on_alternate_screen = 1;
        shape_known = 0;
    }
    const uint8_t *page = host_video_page();
    int last_attribute = -1;
    unsigned next_offset = SCREEN_BYTES;   // where the terminal's cursor stands after the last cell
    for (unsigned offset = 0; offset < SCREEN_BYTES; offset += 2) {
        uint8_t character = page[offset];
        uint8_t attribute = page[offset + 1];
        if (!everything && shown[offset] == character && shown[offset + 1] == attribute)
            continue;
        if (offset != next_offset)
            emit_move(offset / 2 % SCREEN_COLUMNS, offset / 2 / SCREEN_COLUMNS);
        if (attribute != last_attribute)
            emit_attribute(attribute);
        last_attribute = attribute;
        emit_utf8(cp437_unicode[character]);
        shown[offset] = character;
        shown[offset + 1] = attribute;
        // After the last column the terminal holds its cursor there: move anew.
        next_offset = (offset / 2 + 1) % SCREEN_COLUMNS ? offset + 2 : (unsigned)SCREEN_BYTES;
    }
    draw_cursor();
    flush_output();
    clock_gettime(CLOCK_MONOTONIC, &last_drawing);
}

void presenter_flush_throttled()
{
    if (!pending_change)
        return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t elapsed = (int64_t)(now.tv_sec - last_drawing.tv_sec) * 1000000000 + (now.tv_nsec - last_drawing.tv_nsec);
    if (elapsed >= FLUSH_INTERVAL_NS)
        presenter_flush();
}

void terminal_raw_input()
{
    if (raw_input || !isatty(0) || tcgetattr(0, &saved_input_mode) != 0)
        return;
    guard_exit_paths();
    struct termios mode = saved_input_mode;
    // Signals stay on, so Ctrl+C still ends the run (and the handler restores).
    mode.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    mode.c_lflag &= ~(ICANON | ECHO | IEXTEN);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &mode) == 0)
        raw_input = 1;
}

void terminal_release()
{
    output_length = 0;
    pending_change = 0;
    restore_terminal();
}
