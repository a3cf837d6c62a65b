// Host-only controls of the Linux platform, for the stub's start-up and for
// tests. The installer core never includes this header.
#ifndef PLATFORM_LINUX_HOST_H
#define PLATFORM_LINUX_HOST_H

#include <stddef.h>
#include <stdint.h>

// Sets up the platform: argument 0, drive C at the start directory (held
// open, as every drive's directory is, whatever its path's length), further
// drives from SFX_DRIVES ("D=/mnt/data;E=/srv/x"), every drive's current
// directory at its root, drive C current. Safe to call again (tests): it
// forgets every earlier mapping, script and fault.
void host_start(const char *argument0);

// The command line words behind argument 0: a list ended by a null pointer,
// which must stay valid for the run (null: none). host_start forgets them.
void host_set_command_words(char *const *words);

// Tools that use the core for decoding only turn the terminal presenter off,
// so video memory is never drawn on their terminal (it is on by default and
// draws only when standard output is a terminal).
void host_set_presenter(int enabled);

// Leaves the terminal's alternate screen and restores its mode (idempotent).
void host_finish();

// Maps drive letter to host directory (null: unmaps it), which is opened
// now and held; a directory that cannot be opened leaves the letter
// unmapped. Resets its current directory to the root.
void host_map_drive(char letter, const char *host_directory);

// Resolves a DOS path to a host path: the drive's directory as it was
// mapped (drive C at the start: "."), then each level as the host spells
// it, a level that cannot be reached as written. 0 on success, -1 when it
// cannot be resolved (unmapped drive, too long for capacity).
int host_resolve_path(const char *dos_path, char *host_path, size_t capacity);

// Scripted keys in place of standard input: each code is (scan << 8) | char.
// When the script is used up, every read gives Esc (0x011B).
void host_script_keys(const uint16_t *codes, size_t count);
size_t host_keys_left();

// Console output goes to this buffer instead of standard output (null: back
// to standard output). *length counts bytes stored; output beyond capacity is dropped.
void host_capture_console(char *buffer, size_t capacity, size_t *length);

// The in-memory 80x25 page and cursor state, for tests to read.
uint8_t *host_video_page();
void host_cursor_state(uint8_t *column, uint8_t *row, uint8_t *start_line, uint8_t *end_line);

// Faults for tests: free_bytes reports this value for every drive (negative:
// the host's real query); writes fail once this many more bytes have been
// written (negative: no limit).
void host_set_free_bytes(int64_t bytes);
void host_set_write_budget(int64_t bytes);
// From now on every reading of clock_milliseconds is this many milliseconds
// after the one before (0: the steady clock itself).
void host_set_clock_step(uint32_t milliseconds);
// 1: paths below a drive's root are resolved by the walk that stands in
// for openat2 where the kernel refuses it; 0: by openat2 where it has it.
void host_set_without_openat2(int without);
// 1: new files are made under a unique name and renamed, as on a file
// system without nameless files; 0: nameless where the kernel links them.
void host_set_without_nameless_files(int without);

// The error number (as errno would hold it) of the last file operation that
// failed since the last call, or 0; it is forgotten once taken. The
// platform sets no errno: host tools word their failures from this.
int host_take_error();

// Decodes terminal input bytes into one PC key code; consumes as many bytes
// as the key took and returns that count (0 when more bytes are needed and
// more_may_follow is set). A lone ESC is Esc only when no more follow.
// Unknown sequences and characters outside code page 437 give key code 0.
size_t host_decode_key(const uint8_t *bytes, size_t length, int more_may_follow, uint16_t *key_code);

// Code page 437 as Unicode code points: the presenter draws with it, typed
// input and the builder's welcome text are converted through it. The
// static stub has the function only, over a table of the codes that are
// not ASCII.
uint16_t cp437_point(uint8_t code);
extern const uint16_t (&cp437_unicode)[256];

#endif
