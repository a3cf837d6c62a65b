#include "installer/folders.h"

#include <string.h>

#include "installer/options.h"
#include "installer/records.h"
#include "installer/unattended.h"
#include "platform/platform.h"

char entry_directory[DESTINATION_BYTES];

static uint16_t next_folder;     // the table's folder behind the entries' one
static uint16_t entries_left;    // entries still to go into the entries' folder

const char *entry_folder()
{
    return entry_directory + strlen(destination_text);
}

// Reads folder index into *folder, and into entry_directory
// destination_text followed by the folder's path; 0, or -1 when it cannot
// be read or does not fit with a backslash behind.
static int16_t read_folder_path(int16_t archive, uint16_t index, FolderRecord *folder)
{
    if (read_folder(archive, index, folder) != 0 ||
        strlen(destination_text) + strlen(folder->path) + 1 >= DESTINATION_BYTES)
        return -1;
    strcpy(entry_directory, destination_text);
    strcat(entry_directory, folder->path);
    return 0;
}

int16_t walk_folders(int16_t archive, int16_t dating)
{
    int16_t failed = 0;
    FolderRecord folder;
    for (uint16_t index = 0; index < folder_table.head.folder_count; ++index) {
        if (read_folder_path(archive, index, &folder) != 0) {
            failed = 1;
        } else if (dating) {
            // The packed record holds the stamp unaligned.
            FileStamp stamp;
            memcpy(&stamp, &folder.stamp, sizeof stamp);
            set_directory_stamp(entry_directory, &stamp);
        } else if (const char *refusal = make_level(entry_directory)) {
            failed = 1;
            if (run_options.mode != RUN_SCREENS)
                print_error_pair(entry_folder(), refusal);
        }
    }
    return failed;
}

void start_entry_directories()
{
    strcpy(entry_directory, destination_text);
    next_folder = 0;
    entries_left = folder_table.head.root_entries;
}

void next_entry_directory(int16_t archive)
{
    // A flat installer puts every entry into the destination; an entry
    // the table has no place for, into the last folder's.
    FolderRecord folder;
    while (!entries_left && next_folder < folder_table.head.folder_count) {
        if (read_folder_path(archive, next_folder++, &folder) == 0) {
            entries_left = folder.entries;
            strcat(entry_directory, "\\");
        }
    }
    if (entries_left)
        --entries_left;
}
