// The installer's only seam to the operating system, the screen and the keyboard.
// installer/, decoder/, tui/ and text/ include nothing else from the system.
// Each platform (platform/linux, platform/dos, platform/memory) implements
// every operation below.
#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

// DOS packed time word followed by DOS packed date word.
//   time: bits 0-4 seconds/2, 5-10 minutes, 11-15 hours
//   date: bits 0-4 day, 5-8 month, 9-15 years since 1980
struct FileStamp {
    uint16_t time;
    uint16_t date;
};
static_assert(sizeof(FileStamp) == 4, "FileStamp is 4 bytes");

// The installer's run, entered by the platform's start-up code once it has
// recorded argument 0. Returns the process exit status.
int run_installer();

// --- Program start ---------------------------------------------------------
// Path under which the running executable was started (argument 0).
const char *program_path();
// The words of the command line behind argument 0, counted from 0; null past
// the last. On DOS the command tail, cut at blanks and in front of each "/".
const char *command_word(int32_t index);
// 1 where options take the DOS form ("/?", "/D:C:\DIR"), 0 where they take
// the host's ("--help", "--target DIR").
int16_t dos_option_form();
// The destination text of an unattended install into target, a directory
// named the host's own way: on DOS the DOS path itself; on the host the
// directory, created with its parents and mapped as a drive, as "X:\". 0, or
// -1 when it cannot be had or does not fit in capacity. On DOS the program
// then ends with the current drive and every drive's current directory as
// they were, unless a chained program ends it.
int16_t target_destination(const char *target, char *destination, uint16_t capacity);

// --- Files and directories --------------------------------------------------
// Paths are NUL-terminated DOS paths, with or without a drive ("C:\APP\X.TXT",
// "APP\X.TXT", "\X"). Handles are small non-negative integers; -1 is failure.
int16_t open_read(const char *path);                 // existing file, read only
int16_t create_file(const char *path);               // create or truncate, normal attribute
// A new file with a name no entry of the directory has. path holds the
// directory, ending in a backslash, and has room for UNIQUE_NAME_ROOM more
// bytes; on success it holds the whole path of the file created.
enum { UNIQUE_NAME_ROOM = 13 };   // an 8.3 name and its terminator
int16_t create_unique_file(char *path);
// A new file in directory (ending in a backslash) that has no name until
// name_file gives it one, so that nothing of it shows before it is whole
// and nothing is left when the program ends first; -1 where the system
// cannot make one (DOS, a file system without such files), and
// create_unique_file and rename_file stand in.
int16_t create_nameless_file(const char *directory);
// Gives the file create_nameless_file made, still open as handle, the name
// path (in that directory); -1 with nothing named when an entry appeared
// there meanwhile, which stays as it is. The handle is still to be closed.
int16_t name_file(int16_t handle, const char *path);
// Gives the file from the name to; an existing file to is replaced (a link
// there is replaced itself, never followed). Both lie in one directory.
int16_t rename_file(const char *from, const char *to);
int16_t delete_file(const char *path);
int32_t read_bytes(int16_t handle, void *buffer, uint16_t count);        // bytes read or -1
int32_t write_bytes(int16_t handle, const void *buffer, uint16_t count); // bytes written or -1
enum { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1 };
int32_t seek_file(int16_t handle, int32_t offset, int16_t origin);     // new position or -1
int16_t close_file(int16_t handle);
int16_t path_exists(const char *path);               // 0 when a file or directory exists
// A device (on the host a FIFO, a socket or a device node) shows as a
// read-only file with ATTRIBUTE_DEVICE: no file can take its place.
enum { ATTRIBUTE_READ_ONLY = 0x01, ATTRIBUTE_DIRECTORY = 0x10, ATTRIBUTE_ARCHIVE = 0x20, ATTRIBUTE_DEVICE = 0x40 };
int16_t get_attributes(const char *path);            // attribute bits or -1
int16_t make_directory(const char *path);            // one level; parent must exist
int16_t change_directory(const char *path);          // of the drive the path names
int16_t select_drive(int16_t drive);                 // 1 = A; -1 when it did not become current
int16_t current_drive();                             // 0 = A
uint32_t free_bytes(int16_t drive);                  // 1 = A
int16_t get_file_stamp(int16_t handle, FileStamp *stamp);
int16_t set_file_stamp(int16_t handle, const FileStamp *stamp); // works on a read-only handle
// Dates an existing directory; 0 or -1. DOS has no call that dates a
// directory (function 57h takes a file's handle, and a directory opens as
// none), so there it returns -1 and the directory keeps the time it was made.
int16_t set_directory_stamp(const char *path, const FileStamp *stamp);
// The system's words for why the last file or directory operation that
// failed did so ("Not a directory"; on DOS its error, "Access denied"), or
// null when the system gave none.
const char *failure_reason();

// --- Clock ---------------------------------------------------------------------
// A steady count of milliseconds from no fixed start, for how long something
// takes: only a difference of two counts means anything. On DOS it moves in
// steps of the BIOS timer's tick, about 55 ms.
uint32_t clock_milliseconds();

// --- Interrupts ----------------------------------------------------------------
// While a handler is set, an interrupt by the user (Ctrl-C or Ctrl-Break on
// DOS; SIGINT, SIGQUIT, SIGTERM or SIGHUP on the host) calls it and then ends
// the program with a non-zero status. Without a handler an interrupt just
// ends the program.
void catch_interrupts(void (*handler)());

// --- Program chaining -------------------------------------------------------
// Searches the given (else current) directory, then, for a bare name, PATH;
// tries the name as written, then with ".COM" and ".EXE". Replaces the
// installer with the program found (empty command tail); returns -1 only on failure.
int16_t run_program(const char *program);

// --- Console ----------------------------------------------------------------
// One byte to standard output, untranslated ("\n" goes out alone). A host
// terminal shows it in code page 437 as the screen does, control codes other
// than CR, LF, BS and TAB as their glyphs.
void console_put_char(char character);
// count bytes to standard output, each as console_put_char puts it, in one
// piece where the system can: the unattended report writes its lines so.
void console_write(const char *bytes, uint16_t count);
// One byte to standard error, the same way; on DOS to standard output,
// the one handle a batch file's redirection takes (and written to both, a
// console would show it twice).
void error_put_char(char character);
// The line end of the installer's own reports: "\r\n" on DOS, "\n" on the host.
const char *console_line_end();

// --- Heap blocks --------------------------------------------------------------
// size below 65,536; 0 (null) when memory is short.
void *allocate_block(uint16_t size);
void free_block(void *block);                        // null is ignored

// --- Video page -------------------------------------------------------------
// The visible 80x25 text page: 4,000 bytes of character/attribute pairs, cell
// (column c, row r) at byte offset (r - 1) * 160 + (c - 1) * 2. It is reached
// only by byte offset: on DOS it lies in another segment. Bytes at offsets of
// 4,000 and beyond are not part of the page: writes there are dropped and
// reads give 0.
enum { SCREEN_COLUMNS = 80, SCREEN_ROWS = 25, SCREEN_ROW_BYTES = 160, SCREEN_BYTES = 4000 };
void video_write(uint16_t offset, const void *bytes, uint16_t count);
void video_read(uint16_t offset, void *bytes, uint16_t count);
void video_write_byte(uint16_t offset, uint8_t value);
uint8_t video_read_byte(uint16_t offset);
// count cells of (character, attribute) from offset on.
void video_fill_cells(uint16_t offset, uint8_t character, uint8_t attribute, uint16_t count);
// The operations above act on page (4,000 bytes) instead of the screen from
// now on, so a run without screens shows nothing; null: on the screen again.
void video_use_page(uint8_t *page);

// --- BIOS video service, display page 0 --------------------------------------
// Function 01h: cursor shape; a start line with bit 5 set (0x20) hides it.
void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line);
// Function 02h: cursor position, column and row counted from 0.
void bios_set_cursor_position(uint8_t column, uint8_t row);
// Function 03h: cursor position (from 0) and shape.
void bios_read_cursor(uint8_t *column, uint8_t *row, uint8_t *start_line, uint8_t *end_line);

// --- BIOS keyboard service 00h ------------------------------------------------
// Waits for one key; gives (scan code << 8) | character code. Keys without a
// character give character code 0.
uint16_t read_key_code();

#endif
