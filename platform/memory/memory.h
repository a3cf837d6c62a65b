// Host controls of the in-memory platform: drives and files held in memory,
// scripted keys, a video page and a console buffer. Files keep their names,
// sizes and stamps, not their contents: what the installer writes costs no
// memory, whatever its size. Only a file put there from a host descriptor
// (the installer's own) can be read back. A host tool links the
// installer core against it to run the stub's own code without touching the
// disk, the terminal or the keyboard. The installer core never includes this
// header.
#ifndef PLATFORM_MEMORY_MEMORY_H
#define PLATFORM_MEMORY_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/platform.h"

// Forgets every file, drive, key, screen and console byte; then drive C
// exists, empty, current, at its root, and program_path gives program.
void memory_start(const char *program);

// Stores a file of size bytes under an absolute DOS path ("C:\APP\X.TXT"),
// making the directories above it; it reads as zeros. False when the path
// does not resolve or a file is in the way.
bool memory_put_file(const char *path, uint32_t size);
// The same for a file whose bytes are read from the host descriptor (as
// they are at each read, from offset 0, up to 4 GiB - 1); the descriptor
// stays the caller's and must stay open for the run.
bool memory_put_host_file(const char *path, int descriptor);
// The file at path reads value at offset from now on; the host file behind
// it is not changed. False when there is no such file.
bool memory_change_byte(const char *path, uint32_t offset, uint8_t value);

// Keys read_key_code gives in turn, each (scan << 8) | character; once they
// are used up every read gives Esc.
void memory_script_keys(const std::vector<uint16_t> &codes);

// The page and cursor as a key read found them, in the order of the reads.
struct KeyWait {
    std::vector<uint8_t> page;   // SCREEN_BYTES
    uint8_t column, row, start_line, end_line;   // cursor, counted from 0 as the BIOS does
};
const std::vector<KeyWait> &memory_key_waits();

// Called at the start of every write_bytes with the position in the file
// written to (null: none).
void memory_watch_writes(void (*watcher)(uint32_t position));
// Called at the start of every create_file, create_unique_file and
// create_nameless_file (null: none).
void memory_watch_creates(void (*watcher)());

const uint8_t *memory_video_page();
// Every byte written to the console since the start.
const std::string &memory_console();

#endif
