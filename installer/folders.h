// The folder table during an install or a listing: every folder made in
// table order before the first entry (the empty ones too), the directory
// each entry goes into, and the folders' dates once every entry is in. The
// records are read from the file as they are needed: the table is never
// held in memory.
#ifndef INSTALLER_FOLDERS_H
#define INSTALLER_FOLDERS_H

#include <stdint.h>

#include "installer/destination.h"

// The directory the next entry goes into: destination_text, then its
// folder's path and a backslash (nothing for the destination itself).
extern char entry_directory[DESTINATION_BYTES];

// The entry's folder beneath the destination, as entry_directory ends
// ("SAVES\"; "" for the destination itself).
const char *entry_folder();

// Makes every folder of the table beneath destination_text, or with dating
// gives each its stored date where the platform can. A folder that cannot
// be made is shown with the reason in a run without screens (its entries
// then fail as their files cannot be made); 1 when one could not.
int16_t walk_folders(int16_t archive, int16_t dating);

// entry_directory at the destination, before the first entry.
void start_entry_directories();
// entry_directory for the next entry, past the folders whose entries are
// all in. The archive is left anywhere.
void next_entry_directory(int16_t archive);

#endif
