// Turns the planned files into archive entries: each file compressed into
// its -lh5- stream behind its 4-byte output count, with its header.
#ifndef TOOLS_MKSFX_PACK_H
#define TOOLS_MKSFX_PACK_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/mksfx/build_plan.h"
#include "tools/mksfx/installer_image.h"

// Packs files in their order at the given level. *total_bytes is the sum of
// their sizes. False with *error naming the file at fault.
bool pack_entries(const std::vector<PlannedFile> &files, int level, std::vector<PackedEntry> *entries,
                  uint64_t *total_bytes, std::string *error);

#endif
