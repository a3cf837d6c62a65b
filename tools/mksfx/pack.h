// Turns the planned files into archive entries: each file compressed into
// its -lh5- stream behind its 4-byte output count, with its header. Files are
// read in sections and encoded on several threads; each entry goes to the
// installer as soon as its stream is complete.
#ifndef TOOLS_MKSFX_PACK_H
#define TOOLS_MKSFX_PACK_H

#include <stdint.h>

#include <string>
#include <vector>

#include "installer/payload.h"
#include "tools/mksfx/build_plan.h"
#include "tools/mksfx/console.h"
#include "tools/mksfx/installer_image.h"

// A planned file as found before packing: the configuration record, which
// comes before the entries, needs the sizes.
struct SourceFile {
    PlannedFile planned;
    uint32_t size;
    FileStamp stamp;
};

// The files with their sizes and stamps; *total_bytes is the sum of the
// sizes. False with *error naming the file at fault.
bool find_sources(const std::vector<PlannedFile> &files, std::vector<SourceFile> *sources, uint64_t *total_bytes,
                  std::string *error);

// Packs the files in their order at the given level on threads threads (0:
// as the machine allows) into the installer, telling progress how far it
// has come. A file that cannot be read or no longer has its size fails the
// packing, with *error naming it.
bool pack_entries(const std::vector<SourceFile> &sources, int level, int threads, InstallerWriter &installer,
                  PackProgress &progress, std::string *error);

#endif
