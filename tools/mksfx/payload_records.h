// The extension behind an installer's entries: the preamble that announces
// it, the guard, and the records (the folder table, the whole-file check, the
// signature), written when an installer is finished and read back with their
// order, bounds and check.
#ifndef TOOLS_MKSFX_PAYLOAD_RECORDS_H
#define TOOLS_MKSFX_PAYLOAD_RECORDS_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <sodium.h>

#include "installer/payload.h"
#include "tools/mksfx/signature_files.h"

// The SIGN body around its trusted comment: algorithm, key id, signature and
// the comment's length in front, the global signature behind.
constexpr size_t SIGN_BODY_FIXED_BYTES = 2 + KEY_ID_BYTES + SIGNATURE_BYTES + 2 + SIGNATURE_BYTES;

struct RecordsToWrite {
    std::vector<uint8_t> folder_table;   // the DIRS body, empty for an installer without folders
    const SecretKey *key = nullptr;      // signs the installer when given
    std::string trusted_comment;         // of the signature
};

// Completes an installer whose entries end at the end of file: fills in the
// preamble at preamble_offset and writes the guard and the records. When
// signing, *detached is the signature of the whole finished file. False with
// errno set when the file cannot be read or written.
bool write_records(FILE *file, uint64_t preamble_offset, const RecordsToWrite &records, Signature *detached);

// A folder of the folder table, as read.
struct StoredFolder {
    std::string path;   // "SAVES\OLD": up to its terminator, or the whole field without one
    FileStamp stamp;
    uint16_t entries;
};

// What the preamble announces and the records hold, as read.
struct InstallerRecords {
    bool present = false;          // the preamble announces the extension
    uint64_t entries_end = 0;      // where the entry walk ends: records_offset, else the file's end
    uint64_t records_offset = 0;
    uint64_t total_length = 0;
    uint64_t folder_table_at = 0;  // the DIRS body, 0 for none
    uint32_t folder_table_length = 0;
    FolderTableHead folder_head = {};   // the table's head and folders, when its layout holds
    std::vector<StoredFolder> folders;
    uint64_t check_at = 0;         // the SUM4 record's head, 0 for none
    uint32_t stored_crc = 0;
    uint64_t signature_at = 0;     // the SIGN record's head, 0 for none
    Signature signature;
    std::string damage;            // the cause (cut, extended, altered) and what does not hold, or empty
};

// Reads the preamble at preamble_offset (the first entry stands behind it)
// and, when it announces the extension, the records, and checks the whole
// file against the SUM4 record. A zero or foreign preamble reads as none.
// The folder table is read when its length is that of its folder count;
// whether its paths and counts hold is the stubs' rule (folder_table_holds
// in installer/records.h), which the caller applies.
void read_records(int descriptor, uint64_t file_size, uint64_t preamble_offset, InstallerRecords *records);

// The CRC-32 (when crc is given) and the BLAKE2b state (when hash is) of the
// descriptor's bytes from 0 to length. False with errno set.
bool digest_file(int descriptor, uint64_t length, uint32_t *crc, crypto_generichash_state *hash);

#endif
