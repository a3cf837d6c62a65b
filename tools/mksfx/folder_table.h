// The folder table (the DIRS record) that an installer with folders carries
// behind its entries: its body as bytes, from the plan's folders and files.
#ifndef TOOLS_MKSFX_FOLDER_TABLE_H
#define TOOLS_MKSFX_FOLDER_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "installer/payload.h"
#include "tools/mksfx/plan_files.h"

// In characters: the longest folder path, and the longest entry path (its
// folder's path, '\' and its name; the name alone in the destination).
struct TreeDepth {
    size_t deepest_folder = 0;
    size_t longest_path = 0;
};
TreeDepth tree_depth(const std::vector<PlannedFolder> &folders, const std::vector<PlannedFile> &files);

// The DIRS record's body (its head not included): the folder count, the
// entries of the destination itself, the two depths, then for each folder
// its path, stamp and entry count, all little-endian. Empty without
// folders. The files stand in folder order, and the plan keeps the table
// within its bounds (at most MAX_FOLDERS, paths of at most
// MAX_FOLDER_PATH).
std::vector<uint8_t> folder_table_body(const std::vector<PlannedFolder> &folders, const std::vector<PlannedFile> &files);

#endif
