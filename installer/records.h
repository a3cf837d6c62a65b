// The records behind the entries, checked before anything is drawn or
// written: the installer's length against its preamble, the records' order
// and bounds, the whole-file CRC-32 (SUM4) over a walk of the entries, and
// the folder table (DIRS), whose records stay in the file.
#ifndef INSTALLER_RECORDS_H
#define INSTALLER_RECORDS_H

#include <stdint.h>

#include "installer/payload.h"

// What check_installer found.
enum InstallerState {
    INSTALLER_SOUND,       // whole, or without the extension
    INSTALLER_CUT,         // shorter than it says, or a short read
    INSTALLER_EXTENDED,    // bytes behind its end
    INSTALLER_ALTERED,     // a record out of place or shape, or another CRC-32
    INSTALLER_NO_MEMORY,   // the heap refused the check's block
};

// The DIRS record's head, and where its folder records stand; folder_count
// is 0 for an installer without folders.
struct FolderTable {
    FolderTableHead head;
    int32_t folders_at;       // offset of the first FolderRecord
};
extern FolderTable folder_table;

// Checks the installer read_config has read (record_whole: its record and
// preamble arrived in full). An installer without the extension is sound
// unless its record is cut; with it every check runs. The pass over the
// whole file first writes "Checking the installer..." when its first part
// shows that it will take more than about a second.
InstallerState check_installer(int16_t archive, int16_t record_whole);

// The folder table check_installer holds folder_table to, alone, whatever
// the rest of the file: for the host tools, which read damaged installers
// too. folder_table and install_config's file_count set, 1 when it holds,
// 0 when not, -1 when the heap refused the check's block.
int16_t folder_table_holds(int16_t archive);

// Reads folder index of the table; 0, or -1 when it cannot be read.
int16_t read_folder(int16_t archive, uint16_t index, FolderRecord *folder);

// CRC-32 (reflected 0xEDB88320, as zlib's, without the final inversion) of
// count bytes of data folded into crc, by a table of CRC32_SLICES slices of
// 256 entries: slice k holds byte i followed by k zero bytes. Four bytes a
// step where the pass's time is held to a bound (x86-64) and on DOS, where
// it may read a floppy's worth; elsewhere one, for the smaller code.
#if defined(__x86_64__) || defined(SFX_CHECK_LOOP_IN_ASSEMBLY)
enum { CRC32_SLICES = 4 };
#else
enum { CRC32_SLICES = 1 };
#endif
enum { CRC32_TABLE_ENTRIES = 256 };
uint32_t fold_crc32(const uint32_t *table, uint32_t crc, const uint8_t *data, uint16_t count);

#endif
