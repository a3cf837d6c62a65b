#include "installer/records.h"

#include <string.h>

#include "installer/entry.h"
#include "installer/unattended.h"
#include "platform/platform.h"
#include "text/text.h"

FolderTable folder_table;

enum {
    CRC32_POLYNOMIAL = 0xEDB88320,
    CRC32_TABLE_BYTES = CRC32_SLICES * CRC32_TABLE_ENTRIES * 4,
    // One read of the pass; the folders' check keeps the paths' hashes here.
    CHECK_BUFFER_BYTES = 32768,
    SLOW_CHECK_MILLISECONDS = 1000,
    LONGEST_NAME = 12,
};
static_assert(CHECK_BUFFER_BYTES / 8 >= MAX_FOLDERS, "the buffer holds the hashes of every folder");

#ifndef SFX_CHECK_LOOP_IN_ASSEMBLY
// Slicing: the four bytes under the CRC each look up the slice of their
// count of bytes behind them in the word, then the rest go one at a time.
uint32_t fold_crc32(const uint32_t *table, uint32_t crc, const uint8_t *data, uint16_t count)
{
    for (; CRC32_SLICES == 4 && count >= 4; count = (uint16_t)(count - 4), data += 4) {
        uint32_t word;
        memcpy(&word, data, sizeof word);
        crc ^= word;
        crc = table[3 * CRC32_TABLE_ENTRIES + (crc & 0xFF)] ^ table[2 * CRC32_TABLE_ENTRIES + (crc >> 8 & 0xFF)] ^
              table[CRC32_TABLE_ENTRIES + (crc >> 16 & 0xFF)] ^ table[crc >> 24];
    }
    for (; count != 0; --count, ++data)
        crc = table[(crc ^ *data) & 0xFF] ^ crc >> 8;
    return crc;
}
#endif
static_assert(CRC32_SLICES == 1 || CRC32_SLICES == sizeof(uint32_t), "one slice, or one for each byte of the CRC");

static void fill_crc32_table(uint32_t *table)
{
    for (uint16_t i = 0; i < CRC32_TABLE_ENTRIES; ++i) {
        uint32_t r = i;
        for (uint8_t bit = 0; bit < 8; ++bit)
            r = r & 1 ? r >> 1 ^ CRC32_POLYNOMIAL : r >> 1;
        table[i] = r;
    }
    // One zero byte more behind each slice than behind the one before it.
    for (uint16_t i = CRC32_TABLE_ENTRIES; i < CRC32_SLICES * CRC32_TABLE_ENTRIES; ++i) {
        uint32_t r = table[i - CRC32_TABLE_ENTRIES];
        table[i] = table[r & 0xFF] ^ r >> 8;
    }
}

// Up to count bytes from offset at: the bytes read, or -1.
static int32_t read_at(int16_t archive, uint32_t at, void *bytes, uint16_t count)
{
    return seek_file(archive, (int32_t)at, SEEK_FROM_START) == (int32_t)at ? read_bytes(archive, bytes, count) : -1;
}

int16_t read_folder(int16_t archive, uint16_t index, FolderRecord *folder)
{
    uint32_t at = (uint32_t)folder_table.folders_at + (uint32_t)index * FOLDER_RECORD_BYTES;
    return read_at(archive, at, folder, FOLDER_RECORD_BYTES) == FOLDER_RECORD_BYTES ? 0 : -1;
}

// A record's head and the first bytes of its body: the folder table's head
// or the whole-file CRC-32.
#pragma pack(push, 1)
struct RecordStart {
    RecordHead head;
    union {
        FolderTableHead table;
        uint32_t crc;
    };
};
#pragma pack(pop)
static_assert(sizeof(RecordStart) == RECORD_HEAD_BYTES + FOLDER_TABLE_HEAD_BYTES, "RecordStart layout");

// The guard, then [DIRS] SUM4 [SIGN] up to total_length, which the file's
// length is: a record that the reads find whole lies inside it. Sets
// folder_table and the SUM4 record's offset and CRC; 1 when they hold.
static int16_t records_hold(int16_t archive, uint32_t *check_at, uint32_t *stored_crc)
{
    const Preamble &p = payload_preamble;
    uint32_t total = p.total_length;
    uint32_t at = p.records_offset;
    struct {
        EntryHeader guard;
        RecordStart record;
    } found;
    static_assert(sizeof found == ENTRY_HEADER_BYTES + sizeof(RecordStart), "the guard and a record, read as one");
    EntryHeader expected;
    memset(&expected, 0, sizeof expected);
    memcpy(expected.name, GUARD_NAME, sizeof GUARD_NAME);
    expected.compressed_size = total - at - ENTRY_HEADER_BYTES;
    int32_t got = read_at(archive, at, &found, sizeof found) - ENTRY_HEADER_BYTES;
    if (got < 0 || memcmp(&found.guard, &expected, sizeof expected) != 0)
        return 0;
    at += ENTRY_HEADER_BYTES;
    RecordStart &record = found.record;
    if (got == sizeof record && record.head.tag == RECORD_DIRS) {
        FolderTable &t = folder_table;
        t.head = record.table;
        t.folders_at = (int32_t)(at + sizeof record);
        uint16_t count = t.head.folder_count;
        if (count == 0 || count > MAX_FOLDERS ||
            record.head.length != FOLDER_TABLE_HEAD_BYTES + (uint32_t)count * FOLDER_RECORD_BYTES)
            return 0;
        at += RECORD_HEAD_BYTES + record.head.length;
        got = read_at(archive, at, &record, sizeof record);
    }
    if (got < RECORD_HEAD_BYTES + SUM4_BODY_BYTES || record.head.tag != RECORD_SUM4 ||
        record.head.length != SUM4_BODY_BYTES)
        return 0;
    *check_at = at;
    *stored_crc = record.crc;
    at += RECORD_HEAD_BYTES + SUM4_BODY_BYTES;
    if (at == total)
        return 1;
    return read_at(archive, at, &record, RECORD_HEAD_BYTES) == RECORD_HEAD_BYTES &&
           record.head.tag == RECORD_SIGN && record.head.length == total - at - RECORD_HEAD_BYTES;
}

// The CRC-32 of the bytes in front of check_at against stored_crc. Before
// the rest, the time the first part took tells whether the pass will take
// more than about a second.
static InstallerState pass_holds(int16_t archive, const uint32_t *table, uint8_t *buffer, uint32_t check_at,
                                 uint32_t stored_crc)
{
    uint32_t crc = 0xFFFFFFFF;
    uint32_t started = clock_milliseconds();
    for (uint32_t at = 0; at < check_at;) {
        uint16_t count = check_at - at < CHECK_BUFFER_BYTES ? (uint16_t)(check_at - at) : (uint16_t)CHECK_BUFFER_BYTES;
        if (read_at(archive, at, buffer, count) != count)
            return INSTALLER_CUT;
        crc = fold_crc32(table, crc, buffer, count);
        at += count;
        uint32_t elapsed = clock_milliseconds() - started;
        if (at == count && at < check_at &&
            (elapsed >= SLOW_CHECK_MILLISECONDS || elapsed * (check_at / CHECK_BUFFER_BYTES) >= SLOW_CHECK_MILLISECONDS))
            print_line("Checking the installer...");
    }
    return ~crc == stored_crc ? INSTALLER_SOUND : INSTALLER_ALTERED;
}

// A folder's path told apart from every other by two 32-bit hashes of it
// in capitals (DOS takes names in either case), a CRC-32 and an FNV-1a: of
// the 64-bit pair, one in 2^64 stands for another path as well.
struct PathHash {
    uint32_t crc, fnv;
};

// 1 when one of the first count hashes is hash.
static int16_t found_before(const PathHash *hashes, uint16_t count, const PathHash &hash)
{
    for (uint16_t j = 0; j < count; ++j)
        if (hashes[j].crc == hash.crc && hashes[j].fnv == hash.fnv)
            return 1;
    return 0;
}

// Every folder's path levels of 8.3 names that are no devices, joined by
// single backslashes; its parent earlier in the table and no path twice;
// the counts adding up to file_count; and deepest_folder and longest_path
// as the paths can have them.
static int16_t folders_hold(int16_t archive, const uint32_t *table, PathHash *hashes)
{
    const FolderTableHead &t = folder_table.head;
    uint32_t placed = t.root_entries;
    size_t deepest = 0;
    for (uint16_t i = 0; i < t.folder_count; ++i) {
        FolderRecord folder;
        char *path = folder.path;
        if (read_folder(archive, i, &folder) != 0 || !memchr(path, 0, sizeof folder.path))
            return 0;
        PathHash hash = {0xFFFFFFFF, 2166136261u}, parent = {0, 0};
        char *level = path;
        char *at = path;
        // Each level checked as a name of its own, ended in place.
        for (;; ++at) {
            char c = *at;
            if (c == '\\' || c == 0) {
                *at = 0;
                if (dos_name_fault(level, (size_t)(at - level) + 1))
                    return 0;
                if (!c)
                    break;
                level = at + 1;
                parent = hash;
            }
            uint8_t capital = (uint8_t)upcase_char((uint8_t)c);
            hash.crc = table[(hash.crc ^ capital) & 0xFF] ^ hash.crc >> 8;
            hash.fnv = (hash.fnv ^ capital) * 16777619u;
        }
        if (found_before(hashes, i, hash) || (level != path && !found_before(hashes, i, parent)))
            return 0;
        hashes[i] = hash;
        size_t length = (size_t)(at - path);
        if (length > deepest)
            deepest = length;
        placed += folder.entries;
        // An entry's path: the folder's, a backslash and a name.
        if (folder.entries && length + 2 > t.longest_path)
            return 0;
    }
    return placed == (uint16_t)install_config.file_count && deepest == t.deepest_folder &&
           (t.longest_path || !t.root_entries) && t.longest_path <= deepest + 1 + LONGEST_NAME;
}

int16_t folder_table_holds(int16_t archive)
{
    uint8_t *block = (uint8_t *)allocate_block(CRC32_TABLE_BYTES + CHECK_BUFFER_BYTES);
    if (!block)
        return -1;
    uint32_t *table = (uint32_t *)block;
    fill_crc32_table(table);
    int16_t holds = folders_hold(archive, table, (PathHash *)(block + CRC32_TABLE_BYTES));
    free_block(block);
    return holds;
}

InstallerState check_installer(int16_t archive, int16_t record_whole)
{
    memset(&folder_table, 0, sizeof folder_table);
    if (!record_whole)
        return INSTALLER_CUT;
    if (!announces_records())
        return INSTALLER_SOUND;
    const Preamble &p = payload_preamble;
    uint32_t total = p.total_length;
    uint32_t records = p.records_offset;
    // The file is reached with signed 32-bit positions.
    if (p.version != PREAMBLE_VERSION || records < (uint32_t)first_entry_at || total > INT32_MAX ||
        total < ENTRY_HEADER_BYTES || records > total - ENTRY_HEADER_BYTES)
        return INSTALLER_ALTERED;
    uint8_t probe[2];
    int32_t got = read_at(archive, total - 1, probe, sizeof probe);
    if (got < 1)
        return INSTALLER_CUT;
    if (got > 1)
        return INSTALLER_EXTENDED;
    uint32_t check_at, stored_crc;
    if (!records_hold(archive, &check_at, &stored_crc))
        return INSTALLER_ALTERED;
    uint8_t *block = (uint8_t *)allocate_block(CRC32_TABLE_BYTES + CHECK_BUFFER_BYTES);
    if (!block)
        return INSTALLER_NO_MEMORY;
    uint32_t *table = (uint32_t *)block;
    fill_crc32_table(table);
    uint8_t *buffer = block + CRC32_TABLE_BYTES;
    InstallerState state = pass_holds(archive, table, buffer, check_at, stored_crc);
    if (state == INSTALLER_SOUND && folder_table.head.folder_count && !folders_hold(archive, table, (PathHash *)buffer))
        state = INSTALLER_ALTERED;
    free_block(block);
    return state;
}
