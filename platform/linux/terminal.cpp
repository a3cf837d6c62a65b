// The terminal presenter: shows the in-memory video page and cursor on a
// terminal's alternate screen, and keeps standard input raw while keys are
// read. Every way out (release, exit, fatal signal) puts the terminal back.
// The screen goes to standard output when it is a terminal, else to the
// controlling terminal when keys come from one. A terminal smaller than the
// page shows a request for 80x25 instead, until it is resized; a resize
// redraws everything.
#include <stdlib.h>
#include <string.h>

#include <asm/termios.h>

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "platform/linux/host_internal.h"
#include "platform/linux/system.h"

enum {
    FLUSH_INTERVAL_MS = 33,   // about 30 drawings a second
    KEY_ESC = 0x011B,
    NO_SCREEN = -1,
    SCREEN_UNDECIDED = -2,
};

static int presenter_enabled = 1;
static int pending_change;          // video memory or cursor changed since the last drawing
static volatile int on_alternate_screen;
static volatile int raw_input;
static struct termios saved_input_mode;
static int exit_paths_guarded;
static int screen_descriptor = SCREEN_UNDECIDED;
static int normal_cursor_hidden;    // the terminal's cursor as last set off the alternate screen

static volatile int resized;
static int resize_pipe[2] = {-1, -1};   // the resize handler wakes the key wait through it
static int size_request_shown;          // the 80x25 request stands in for the page

static uint8_t shown[SCREEN_BYTES]; // what the terminal shows, valid while on the alternate screen
static uint8_t shown_start_line;
static uint8_t shown_end_line;
static int shape_known;
static uint32_t last_drawing;   // steady_milliseconds

static char output[8192];
static size_t output_length;

static const char leave_sequence[] = "\x1b[0m\x1b[?1049l";
static const char show_cursor[] = "\x1b[?25h\x1b[0 q";
static const char hide_cursor[] = "\x1b[?25l";

int is_terminal(int descriptor)
{
    struct termios mode;
    return sys_ioctl(descriptor, TCGETS, &mode) == 0;
}

// Standard output when it is a terminal; else the controlling terminal when
// standard input is one, so the screens do not go into a pipe or file.
static int screen()
{
    if (screen_descriptor == SCREEN_UNDECIDED) {
        screen_descriptor = NO_SCREEN;
        if (is_terminal(1)) {
            screen_descriptor = 1;
        } else if (is_terminal(0)) {
            long terminal = sys_open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
            screen_descriptor = terminal < 0 ? NO_SCREEN : (int)terminal;
        }
    }
    return screen_descriptor;
}

static void write_all(const char *bytes, size_t length)
{
    sys_write_all(screen_descriptor, bytes, length);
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
    static_assert(sizeof value == 4, "ten digits hold any value");
    char digits[10];
    size_t count = 0;
    do {
        digits[sizeof digits - 1 - count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    emit(digits + sizeof digits - count, count);
}

static void emit_utf8(uint16_t point)
{
    char bytes[3];
    emit(bytes, encode_utf8(point, bytes));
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

static int emulated_cursor_hidden()
{
    uint8_t column, row, start_line, end_line;
    bios_read_cursor(&column, &row, &start_line, &end_line);
    return (start_line & 0x20) != 0;
}

static void set_normal_cursor(int hidden)
{
    if (hidden)
        write_all(hide_cursor, sizeof hide_cursor - 1);
    else
        write_all(show_cursor, sizeof show_cursor - 1);
    normal_cursor_hidden = hidden;
}

// Back on the normal screen the terminal's cursor is shown or hidden as
// cursor_hidden says.
static void restore_terminal(int cursor_hidden)
{
    if (on_alternate_screen) {
        write_all(leave_sequence, sizeof leave_sequence - 1);
        set_normal_cursor(cursor_hidden);
    }
    on_alternate_screen = 0;
    if (raw_input)
        sys_ioctl(0, TCSETS, &saved_input_mode);
    raw_input = 0;
}

// The core's handler for SIGINT, SIGQUIT, SIGTERM and SIGHUP (catch_interrupts).
static void (*volatile interrupt_handler)();
static volatile int interrupt_signal;
static volatile int resume_raw_input;

// The user gets the terminal back with its cursor, and the signal takes its
// default action at once: the process ends by it, as shells expect, or
// stops, and goes on here when continued.
static void take_default_action(int signal_number)
{
    restore_terminal(0);
    sys_set_signal(signal_number, SIGNAL_DEFAULT, 0, 0);
    sys_kill(sys_process_id(), signal_number);
}

// Only system calls here. The core's handler removes files by
// DOS path, which may list directories and allocate, so with a handler set
// the signal is only noted and the handler runs at the next file operation
// or key wait (run_pending_interrupt); a second signal ends the run at once.
static void restore_on_signal(int signal_number)
{
    if (interrupt_handler && !interrupt_signal) {
        interrupt_signal = signal_number;
        return;
    }
    take_default_action(signal_number);
}

void run_pending_interrupt()
{
    int signal_number = interrupt_signal;
    void (*handler)() = interrupt_handler;
    if (!signal_number || !handler)
        return;
    interrupt_handler = 0;
    handler();
    take_default_action(signal_number);
}

// A full pipe has a wake-up pending already.
static void note_resize(int)
{
    resized = 1;
    char byte = 0;
    sys_write(resize_pipe[1], &byte, 1);
}

static void watch_resizes()
{
    if (sys_pipe(resize_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        resize_pipe[0] = resize_pipe[1] = -1;
        return;
    }
    sys_set_signal(SIGNAL_WINDOW_CHANGED, note_resize, 1, 0);
}

// A signal the process was started ignoring stays ignored.
static void catch_signal(int signal_number, void (*handler)(int))
{
    SignalHandler previous;
    if (sys_set_signal(signal_number, handler, 0, &previous) == 0 && previous == SIGNAL_IGNORE)
        sys_set_signal(signal_number, SIGNAL_IGNORE, 0, 0);
}

// A reader gone from standard output ends no run: the write fails (EPIPE),
// the line is lost and the exit status still tells the result. A handler,
// not SIG_IGN, which a chained program would inherit.
static void drop_broken_pipe(int) {}

void catch_broken_pipe()
{
    catch_signal(SIGNAL_BROKEN_PIPE, drop_broken_pipe);
}

// Ctrl-Z: the shell gets its terminal back as it was; on SIGCONT the next
// drawing takes the alternate screen and raw input again and redraws it all.
static void stop_on_signal(int signal_number)
{
    resume_raw_input = raw_input;
    take_default_action(signal_number);
    sys_set_signal(signal_number, stop_on_signal, 0, 0);
    pending_change = 1;
}

static void guard_exit_paths()
{
    if (exit_paths_guarded)
        return;
    exit_paths_guarded = 1;
    atexit(host_finish);
    watch_resizes();
    static const uint8_t fatal_signals[] = {SIGNAL_INTERRUPT, SIGNAL_TERMINATE, SIGNAL_HANGUP, SIGNAL_QUIT};
    for (int signal_number : fatal_signals)
        catch_signal(signal_number, restore_on_signal);
    catch_signal(SIGNAL_STOP_FROM_TERMINAL, stop_on_signal);
}

void catch_interrupts(void (*handler)())
{
    guard_exit_paths();
    // One noted under the handler being replaced is still its to handle.
    run_pending_interrupt();
    interrupt_handler = handler;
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

// Off the alternate screen the terminal's cursor follows the emulated one at
// once: a chained program finds it hidden, the end of the run shows it.
void presenter_cursor_changed()
{
    pending_change = 1;
    if (!on_alternate_screen && (!HOST_CONTROLS || presenter_enabled) && screen_descriptor >= 0 &&
        emulated_cursor_hidden() != normal_cursor_hidden)
        set_normal_cursor(!normal_cursor_hidden);
}

// While keys come from the terminal, one smaller than the page shows the
// request for 80x25 in its place; 1 when it does.
static int show_size_request()
{
    struct winsize size;
    if (!raw_input || sys_ioctl(screen_descriptor, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 ||
        size.ws_row == 0 || (size.ws_col >= SCREEN_COLUMNS && size.ws_row >= SCREEN_ROWS))
        return 0;
    if (!size_request_shown) {
        emit_text("\x1b[0m\x1b[H\x1b[2J\x1b[?25lThis installer needs a terminal of 80x25.\r\nThis one has ");
        emit_number(size.ws_col);
        emit_text("x");
        emit_number(size.ws_row);
        emit_text(": enlarge it, or press Esc to leave.");
        flush_output();
        size_request_shown = 1;
        shape_known = 0;
    }
    return 1;
}

int presenter_takes_key(uint16_t key_code)
{
    return !size_request_shown || key_code == KEY_ESC;
}

void presenter_wait_for_input()
{
    while (on_alternate_screen && resize_pipe[0] >= 0) {
        PollWatch watch[2] = {{0, POLL_INPUT, 0}, {resize_pipe[0], POLL_INPUT, 0}};
        long ready = sys_poll(watch, 2, -1);
        if (ready < 0) {
            if (ready != -EINTR)
                return;
            run_pending_interrupt();
            // Continued after Ctrl-Z: the screen comes back at once.
            presenter_flush();
            continue;
        }
        if (watch[1].returned_events) {
            char drained[16];
            while (sys_read(resize_pipe[0], drained, sizeof drained) > 0) {
            }
            presenter_flush();
        }
        if (watch[0].returned_events)
            return;
    }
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
    if ((!pending_change && !resized) || (HOST_CONTROLS && !presenter_enabled) || keys_scripted() || screen() < 0)
        return;
    if (resume_raw_input) {
        resume_raw_input = 0;
        terminal_raw_input();
    }
    pending_change = 0;
    int everything = !on_alternate_screen || resized || size_request_shown;
    if (!on_alternate_screen) {
        guard_exit_paths();
        emit_text("\x1b[?1049h");
        on_alternate_screen = 1;
    }
    resized = 0;
    if (show_size_request()) {
        pending_change = 1;   // the page is still to be drawn
        return;
    }
    if (everything) {
        emit_text("\x1b[H\x1b[2J");
        shape_known = 0;
        size_request_shown = 0;
    }
    const uint8_t *page = host_video_page();
    int last_attribute = -1;
    unsigned next_offset = SCREEN_BYTES;   // where the terminal's cursor stands after the last cell
    for (unsigned offset = 0; offset < SCREEN_BYTES; offset += 2) {
        uint8_t character = page[offset];
        uint8_t attribute = page[offset + 1];
        if (!everything && shown[offset] == character && shown[offset + 1] == attribute)
            continue;
        unsigned column = offset / 2 % SCREEN_COLUMNS;
        if (offset != next_offset)
            emit_move(column, offset / SCREEN_ROW_BYTES);
        if (attribute != last_attribute)
            emit_attribute(attribute);
        last_attribute = attribute;
        emit_utf8(cp437_point(character));
        shown[offset] = character;
        shown[offset + 1] = attribute;
        // After the last column the terminal holds its cursor there: move anew.
        next_offset = column + 1 < SCREEN_COLUMNS ? offset + 2 : (unsigned)SCREEN_BYTES;
    }
    draw_cursor();
    flush_output();
    last_drawing = steady_milliseconds();
}

void presenter_flush_throttled()
{
    if (!pending_change && !resized)
        return;
    if (steady_milliseconds() - last_drawing >= FLUSH_INTERVAL_MS)
        presenter_flush();
}

void terminal_raw_input()
{
    if (raw_input || sys_ioctl(0, TCGETS, &saved_input_mode) != 0)
        return;
    guard_exit_paths();
    struct termios mode = saved_input_mode;
    // Signals stay on, so Ctrl+C still ends the run (and the handler restores).
    mode.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    mode.c_lflag &= ~(ICANON | ECHO | IEXTEN);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (sys_ioctl(0, TCSETS, &mode) == 0)
        raw_input = 1;
}

void terminal_release()
{
    output_length = 0;
    pending_change = 0;
    size_request_shown = 0;
    restore_terminal(emulated_cursor_hidden());
}
