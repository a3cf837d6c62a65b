// Payload appended behind the stub: marker, InstallConfig, 12-byte preamble,
// then EntryHeader + compressed data, repeated to the end of the file, or,
// when the preamble announces the extension, up to its records: a guard
// shaped as an EntryHeader, then tagged records to total_length.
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

// The extension's layout, fixed by the format.
enum {
    PREAMBLE_VERSION = 1,
    RECORD_HEAD_BYTES = 8,
    SUM4_BODY_BYTES = 4,          // the CRC-32 of every byte in front of the record's head
    FOLDER_TABLE_HEAD_BYTES = 6,
    FOLDER_RECORD_BYTES = 70,
    FOLDER_PATH_BYTES = 64,       // NUL-terminated inside the field
    MAX_FOLDER_PATH = 63,         // characters: DOS's limit for a current directory
    MAX_FOLDERS = 1024,
};

// Record tags: their four letters read as a little-endian 32-bit number.
enum {
    RECORD_DIRS = 0x53524944,     // "DIRS": the folder table, when there are folders
    RECORD_SUM4 = 0x344D5553,     // "SUM4": the whole-file check, always
    RECORD_SIGN = 0x4E474953,     // "SIGN": the signature, when signed, last
};

// The preamble's tag, and the guard's name: no DOS file name, so that a stub
// that does not know the extension refuses to install the records.
#define PREAMBLE_TAG "SX"
#define GUARD_NAME "*RECORDS"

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

// Twelve zero bytes, or the extension's: tag PREAMBLE_TAG, PREAMBLE_VERSION.
struct Preamble {
    char tag[2];
    uint8_t version;
    uint8_t flags;               // 0
    uint32_t total_length;       // the installer's length, every record included
    uint32_t records_offset;     // where the guard begins, just behind the last entry
};

struct RecordHead {
    uint32_t tag;
    uint32_t length;             // of the body behind the head
};

// The DIRS body: this head, then folder_count FolderRecords.
struct FolderTableHead {
    uint16_t folder_count;       // 1 to MAX_FOLDERS
    uint16_t root_entries;       // the entries that go into the destination itself
    uint8_t deepest_folder;      // characters of the longest folder path
    uint8_t longest_path;        // characters of the longest entry path
};

struct FolderRecord {
    char path[FOLDER_PATH_BYTES];   // levels joined by '\', parents earlier in the table
    FileStamp stamp;
    uint16_t entries;            // the entries, in order, that go into this folder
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

static_assert(sizeof(Preamble) == PREAMBLE_BYTES, "Preamble layout");
static_assert(offsetof(Preamble, total_length) == 4, "Preamble layout");
static_assert(offsetof(Preamble, records_offset) == 8, "Preamble layout");
static_assert(sizeof(RecordHead) == RECORD_HEAD_BYTES, "RecordHead layout");
static_assert(sizeof(FolderTableHead) == FOLDER_TABLE_HEAD_BYTES, "FolderTableHead layout");
static_assert(sizeof(FolderRecord) == FOLDER_RECORD_BYTES, "FolderRecord layout");
static_assert(offsetof(FolderRecord, entries) == 68, "FolderRecord layout");

// The one configuration record of the run, zero-filled at start-up.
extern InstallConfig install_config;

// First offset in block at which the whole NUL-terminated pattern matches, or 0.
uint16_t search_block(const char *pattern, const uint8_t *block, uint16_t length);

// Offset of the marker within the first 40,000 bytes of the file, 0 for
// none, or -1 when the heap has no room to search them.
int32_t locate_payload(int16_t handle);

// Reads InstallConfig from behind the marker and the preamble (noting where
// the entries end), leaving the handle at the first EntryHeader. A short
// read leaves the rest of the record zero. 1 when the whole record and
// preamble arrived, else 0.
int16_t read_config(int16_t handle, int32_t marker_offset);

// The preamble read_config read (zero when it did not arrive whole), and
// the offset of the first entry behind it.
extern Preamble payload_preamble;
extern int32_t first_entry_at;
// Where the entries end when the preamble announces records behind them;
// 0 when they run to the end of the file.
extern int32_t entries_end;
// 1 when the preamble carries the extension's tag, whatever its version.
int16_t announces_records();

// Reads the next header: 1 when a whole one arrived, 0 when the archive has
// ended (no byte left, or the records that the preamble announces begin),
// -1 when it is cut short or cannot be read.
int16_t read_entry_header(int16_t handle, EntryHeader *header);

#endif
