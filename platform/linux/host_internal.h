// What the Linux units share among themselves; neither the core nor tests use it.
#ifndef PLATFORM_LINUX_HOST_INTERNAL_H
#define PLATFORM_LINUX_HOST_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

struct FileStatus;

enum { HOST_PATH_BYTES = 1024 };

// 1 where tests and host tools may set the controls of host.h (scripted
// keys, captured console, faults, the presenter); the static stub sets none,
// and its build (HOST_CONTROLS=0) leaves their checks out.
#ifndef HOST_CONTROLS
#define HOST_CONTROLS 1
#endif

// Start-up resets of each unit (host_start calls them in turn).
void drives_reset();
void files_reset();
void directory_names_reset();
void console_reset();
void keys_reset();
void video_reset();
void command_line_reset();
void clock_reset();

// result, with a failure's error (a negative error number) kept for
// host_take_error and failure_reason.
long note_failure(long result);

// Copies text into target when it fits in capacity (terminator included): 0,
// else -1 and target unchanged.
int copy_text(char *target, size_t capacity, const char *text);

// Finds name in host directory case-insensitively (an exact match first) and
// stores the entry's own spelling in found; 0 when there is one, else -1.
int match_directory_entry(const char *directory, const char *name, char *found, size_t capacity);
// A change this process made in a directory, with the directory's status
// just before and just after it and the host names it added and removed
// (either may be null), so that the names kept of it stay usable.
void note_directory_change(const FileStatus *before, const FileStatus *after, const char *added,
                           const char *removed);

// Calls take for each name in the host directory at path until it returns
// non-zero; 0, or -1 when the directory cannot be read.
int list_directory(const char *path, int (*take)(const char *name, void *context), void *context);

// Bits the start-up was given by the kernel (the static stub's AT_RANDOM),
// or 0: a seed for when no random source can be read.
uint32_t host_start_seed();

// A code point below 0x10000 as UTF-8 into bytes (room for 3); the count.
size_t encode_utf8(uint16_t point, char *bytes);

// 1 when descriptor is a terminal.
int is_terminal(int descriptor);

// The seed host_start_seed gives; the static stub's start-up sets it.
void host_set_start_seed(uint32_t seed);

// 1 while a test's key script stands in for the keyboard.
int keys_scripted();

// Opens a DOS path so that no step leaves its drive's root: a symbolic link
// is followed only while it stays beneath the root (open(2) flags and mode).
// A descriptor, or a negative error number.
int open_beneath(const char *dos_path, int flags, unsigned mode);
// The directory that holds a DOS path's last component, opened (O_PATH)
// beneath its drive's root, with that component's name stored in name ("."
// for the root itself); negative when the directory cannot be reached.
int open_parent_beneath(const char *dos_path, char *name, size_t capacity);

// Host path of the current directory of the current drive, or -1.
int current_directory_host_path(char *host_path, size_t capacity);

// The terminal presenter: video memory or the cursor changed; draw pending
// changes now (before a key wait); draw at most ~30 times a second (file
// writes); leave the alternate screen and restore the terminal mode.
void presenter_video_changed();
void presenter_cursor_changed();
void presenter_flush();
void presenter_flush_throttled();
void terminal_release();
// Runs the core's interrupt handler for a signal noted since, then ends the
// process by that signal; does nothing when none is pending.
void run_pending_interrupt();
// Waits until standard input is readable, redrawing on every resize
// meanwhile; returns at once when nothing is shown.
void presenter_wait_for_input();
// 0 for a key typed while the terminal is too small for the page: only Esc
// counts then.
int presenter_takes_key(uint16_t key_code);
// Puts standard input into raw mode when it is a terminal (until released).
void terminal_raw_input();

#endif
