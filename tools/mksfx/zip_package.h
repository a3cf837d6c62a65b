// The members of a ZIP file, read with zlib's minizip: their paths, dates
// and, when asked, their bytes, held in memory until they are packed.
#ifndef TOOLS_MKSFX_ZIP_PACKAGE_H
#define TOOLS_MKSFX_ZIP_PACKAGE_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

struct ZipMember {
    std::string path;   // as stored, in UTF-8, levels joined by '/' (a '\' is taken as one)
    bool is_folder;     // its name ends in a separator
    FileStamp stamp;    // its DOS date and time
    uint64_t size;      // unpacked
    std::shared_ptr<const std::string> contents;   // its bytes, when they were read
};

// Whether the name is that of a ZIP file (".zip" in any case).
bool has_zip_extension(const std::string &path);

// Every member of the ZIP at path, with its bytes for those whose path
// wanted takes (none when it is empty). Refused with *error (naming shown):
// a file that is no ZIP or is damaged, and among the members read one that
// is encrypted, packed by a method other than stored and Deflate, or one
// that brings the members to more than limit bytes, found before any is
// read.
bool read_zip(const std::string &path, const std::string &shown, const std::function<bool(const std::string &)> &wanted,
              uint64_t limit, std::vector<ZipMember> *members, std::string *error);

#endif
