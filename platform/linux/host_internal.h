// What the Linux units share among themselves; neither the core nor tests use it.
#ifndef PLATFORM_LINUX_HOST_INTERNAL_H
#define PLATFORM_LINUX_HOST_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "platform/linux/system.h"

// The longest name of one directory entry (NAME_MAX) and its terminator.
enum { NAME_BYTES = 256 };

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

// A text on the heap, grown as it is appended to; bytes is null until the
// first append, and terminated after it.
struct Text {
    char *bytes;
    size_t length;
};
inline const char *text_of(const Text *text) { return text->bytes ? text->bytes : ""; }
// Appends length bytes: 0, or -ENOMEM with text unchanged.
long text_append(Text *text, const char *bytes, size_t length);
// Appends a path component, after a "/" unless text is empty.
long text_append_component(Text *text, const char *name, size_t length);
void text_free(Text *text);

// Finds name in the host directory open as directory case-insensitively
// and stores the entry's own spelling in found: 0 when there is one, 1 when
// the directory's names, current, have none, else -1. listed gets the
// directory's status as the names were looked at.
int match_directory_entry(int directory, const char *name, char *found, size_t capacity, FileStatus *listed);
// A change this process made in a directory, with the directory's status
// just before and just after it and the host names it added and removed
// (either may be null), so that the names kept of it stay usable.
void note_directory_change(const FileStatus *before, const FileStatus *after, const char *added,
                           const char *removed);

// The steady clock in milliseconds, wrapping round; clock_milliseconds
// without a test's steps.
uint32_t steady_milliseconds();

// Bits the start-up was given by the kernel (the static stub's AT_RANDOM),
// or 0: a seed for when no random source can be read.
uint32_t host_start_seed();

// A code point below 0x10000 as UTF-8 into bytes (room for 3); the count.
size_t encode_utf8(uint16_t point, char *bytes);

// 1 when descriptor is a terminal.
int is_terminal(int descriptor);

// The seed host_start_seed gives; the static stub's start-up sets it.
void host_set_start_seed(uint32_t seed);
// The file open_program_file tries before program_path: the static stub's
// start-up names the kernel's link to its executable, which opens whatever
// the path's length. host_start keeps it.
void host_set_program_file(const char *path);
// Opens the running program's own file (open(2) flags): a descriptor, or a
// negative error number.
long open_program_file(int flags);

// 1 while a test's key script stands in for the keyboard.
int keys_scripted();

// Opens path, relative to the directory open as root ("" for root itself),
// by openat2's RESOLVE_BENEATH rule: a relative link that stays beneath root
// is followed, the last component's too; an absolute link, or a ".." that
// would step above root at any point, is refused with -EXDEV. open(2) flags
// without O_CREAT or O_NOFOLLOW (O_TMPFILE makes its file of mode 0666 less
// the umask); a descriptor, or a negative error number.
long open_beneath(int root, const char *path, int flags);

struct Drive;
// A DOS path resolved on its drive: the directory that holds the last
// component, reached from the drive's root level by level under the rule
// of open_beneath, and that component's name as the directory spells it.
// Every change in a drive is made relative to such a directory.
struct Place {
    Drive *drive;
    int directory;
    int owns_directory;   // directory is closed with the place (it is no root)
    Text path;            // below the root, each level as spelled on the host
    const char *name;     // the last component, in path; "." for the root itself
    int absent;           // the directory's names, current, have no such one
    FileStatus listed;    // the directory's status as they were looked at
};
// Resolves dos_path into place: 0, or a negative error number (an unmapped
// drive, no memory, or why a level could not be reached, all the names in
// path all the same). The place is to be released whatever the result.
long find_place(const char *dos_path, Place *place);
void release_place(Place *place);
// Opens what the place names, as open_beneath does from its drive's root.
long open_place(const Place *place, int flags);
// find_place and open_place in one: a descriptor, or a negative error number.
long open_dos_path(const char *dos_path, int flags);
// Appends the place's host path to host_path: its drive's as mapped, then
// the levels and the name as spelled.
long place_host_path(const Place *place, Text *host_path);

// Maps the last letter no drive has, counted from Z down to D, to the host
// directory held open as root (taken over), named host_directory: the
// letter, or 0 when none is free or root is a negative error.
char map_free_drive(long root, const char *host_directory);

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
// From here on a write to a pipe with no reader fails instead of ending the
// process.
void catch_broken_pipe();
// Puts standard input into raw mode when it is a terminal (until released).
void terminal_raw_input();

#endif
