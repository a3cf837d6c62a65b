// One archive entry into its target file: the name rule, the overwrite
// policy, decoding into a temporary file, the CRC check, the rename and the
// stamp. The installer's run and the host tools share it.
#ifndef INSTALLER_ENTRY_H
#define INSTALLER_ENTRY_H

#include <stddef.h>
#include <stdint.h>

#include "installer/payload.h"

enum EntryOutcome {
    ENTRY_WRITTEN,       // decoded, CRC right, stamped, under its name
    ENTRY_KEPT,          // an existing file the policy keeps, left as it was
    ENTRY_DAMAGED,       // CRC mismatch: an existing file stays as it was; where
                         // none was, the decoded bytes are kept, unstamped.
                         // A stream of the wrong size leaves nothing.
    ENTRY_WRITE_FAILED,  // not created, written or renamed in full; nothing changed
    ENTRY_BAD_NAME,      // not a file name DOS accepts
};

// 1 when the field holds, terminated within field_size bytes, a file name DOS
// accepts as one: 1 to 8 characters, optionally a dot and 1 to 3 more, each a
// letter, digit or one of !#$%&'()-@^_`{}~, and no device name (CON, NUL,
// COM1, ... whatever the extension).
int16_t is_dos_file_name(const char *name, size_t field_size);
// Why is_dos_file_name refuses the name ("a device name", "not a DOS 8.3
// name"); null when it takes it.
const char *dos_name_fault(const char *name, size_t field_size);

// The rule every entry is held to before it is decoded, by the install, the
// stubs' check and mksfx test alike, so that all give it one verdict: null
// when it holds, else why not. The name is a DOS file name; behind its
// folder's path (folder_length characters, the backslash included) it
// takes no more than longest_path characters, the folder table's bound (0
// where there is no table); and its data, from data_position on, ends by
// archive_end: where the records begin, else at the 2 GiB that a signed
// 32-bit file position reaches.
const char *entry_fault(const EntryHeader *header, uint32_t data_position, uint32_t archive_end,
                        size_t folder_length, uint8_t longest_path);

// Installs the entry whose compressed data starts at the archive's current
// position into directory (ending in a backslash) by install_config's
// overwrite policy, showing entry_number on the progress screen. The archive
// is left anywhere in the entry's data.
EntryOutcome install_entry(int16_t archive, const EntryHeader *header, const char *directory,
                           int16_t entry_number);

// Why the last install_entry failed: the system's words where it gave them
// ("No space left on device"), else the installer's ("read-only", "wrong
// CRC-16", "a device name"); null after an entry written or kept.
extern const char *entry_failure;

// The causes of a damaged stream, as the install and the check name them.
extern const char wrong_size[], wrong_crc[];

// Closes and removes the file install_entry is writing, if any; for an
// interrupt in the middle of an entry.
void abandon_entry();

#endif
