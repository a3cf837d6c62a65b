// Payload appended behind the stub: marker, InstallConfig, 12-byte preamble,
// then EntryHeader + compressed data, repeated to the end of the file.
#ifndef INSTALLER_PAYLOAD_H
#define INSTALLER_PAYLOAD_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

enum {
    MARKER_LENGTH = 15,
    SEARCH_LENGTH = 40000,   // the marker must lie wholly inside these bytes
    MAX_STUB_BYTES = SEARCH_LENGTH - MARKER_LENGTH,
    CONFIG_BYTES = 4795,
    PREAMBLE_BYTES = 12,
    ENTRY_HEADER_BYTES = 39,
};

#pragma pack(push, 1)
struct InstallConfig {
    char title[65];
    char aux_text1[65];          // never read
    char aux_text2[25];          // never read
    char default_dir[128];
    char run_after[128];
    uint8_t stop_on_crc_error;
    uint8_t overwrite_mode;      // 0 skip, 1 replace, 3 newer, other: ask
    char final_message[80];
    char error_line1[74];
    char error_line2[74];
    char done_line1[74];
    char done_line2[74];
    uint32_t required_bytes;
    uint8_t welcome_screen[4000];
    int16_t file_count;
};

struct EntryHeader {
    char name[13];
    FileStamp stamp;
    uint32_t unpacked_size;
    uint32_t compressed_size;    // counts the 4-byte output count in front of the stream
    uint16_t crc;
    uint8_t reserved[12];
};
#pragma pack(pop)

static_assert(sizeof(InstallConfig) == CONFIG_BYTES, "InstallConfig layout");
static_assert(offsetof(InstallConfig, aux_text1) == 65, "InstallConfig layout");
static_assert(offsetof(InstallConfig, aux_text2) == 130, "InstallConfig layout");
static_assert(offsetof(InstallConfig, default_dir) == 155, "InstallConfig layout");
static_assert(offsetof(InstallConfig, run_after) == 283, "InstallConfig layout");
static_assert(offsetof(InstallConfig, stop_on_crc_error) == 411, "InstallConfig layout");
static_assert(offsetof(InstallConfig, overwrite_mode) == 412, "InstallConfig layout");
static_assert(offsetof(InstallConfig, final_message) == 413, "InstallConfig layout");
static_assert(offsetof(InstallConfig, error_line1) == 493, "InstallConfig layout");
static_assert(offsetof(InstallConfig, error_line2) == 567, "InstallConfig layout");
static_assert(offsetof(InstallConfig, done_line1) == 641, "InstallConfig layout");
static_assert(offsetof(InstallConfig, done_line2) == 715, "InstallConfig layout");
static_assert(offsetof(InstallConfig, required_bytes) == 789, "InstallConfig layout");
static_assert(offsetof(InstallConfig, welcome_screen) == 793, "InstallConfig layout");
static_assert(offsetof(InstallConfig, file_count) == 4793, "InstallConfig layout");

static_assert(sizeof(EntryHeader) == ENTRY_HEADER_BYTES, "EntryHeader layout");
static_assert(offsetof(EntryHeader, stamp) == 13, "EntryHeader layout");
static_assert(offsetof(EntryHeader, unpacked_size) == 17, "EntryHeader layout");
static_assert(offsetof(EntryHeader, compressed_size) == 21, "EntryHeader layout");
static_assert(offsetof(EntryHeader, crc) == 25, "EntryHeader layout");
static_assert(offsetof(EntryHeader, reserved) == 27, "EntryHeader layout");

// The one configuration record of the run, zero-filled at start-up.
extern InstallConfig install_config;

// First offset in block at which the whole NUL-terminated pattern matches, or 0.
uint16_t search_block(const char *pattern, const uint8_t *block, uint16_t length);

// Offset of the marker within the first 40,000 bytes of the file, 0 for
// none, or -1 when the heap has no room to search them.
int32_t locate_payload(int16_t handle);

// Reads InstallConfig from behind the marker and skips the preamble, leaving the
// handle at the first EntryHeader. A short read leaves the rest of the record
// zero. 1 when the whole record and preamble arrived, else 0.
int16_t read_config(int16_t handle, int32_t marker_offset);

// Reads the next header: 1 when a whole one arrived, 0 when the archive has
// ended (no byte left), -1 when it is cut short or cannot be read.
int16_t read_entry_header(int16_t handle, EntryHeader *header);

#endif
