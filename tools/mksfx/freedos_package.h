// FreeDOS packages: a folder or a ZIP with an APPINFO folder at its top, as
// FreeDOS lays them out beneath its own directory, and the title that its
// APPINFO\*.LSM file gives.
#ifndef TOOLS_MKSFX_FREEDOS_PACKAGE_H
#define TOOLS_MKSFX_FREEDOS_PACKAGE_H

#include <stddef.h>

#include <string>
#include <vector>

#include "tools/mksfx/zip_package.h"

// Where FreeDOS installs its packages, the destination proposed for one.
extern const char FREEDOS_DIRECTORY[];

// Whether the ZIP's members lie in a package's layout: an APPINFO folder
// (in any case) at the top.
bool is_package_layout(const std::vector<ZipMember> &members);

struct PackageFacts {
    bool is_package = false;
    std::string title;   // "Title Version" of its LSM file, or empty when none gives a Title
};

// What the folder or ZIP at path is as a package, with the title (at most
// title_limit characters) when it has an LSM file (of several, the first in
// comes_before order). False with *error only for a ZIP that cannot be read.
bool package_facts(const std::string &path, size_t title_limit, PackageFacts *facts, std::string *error);

// "Title Version" from the text of an LSM file, read leniently: any line
// end, fields in any case and order or missing, a value going on over
// indented lines. Every character has a code page 437 glyph ('?' for one
// that has none), and the text is at most limit characters, the title cut
// to leave room for the version. Empty without a Title.
std::string lsm_title(const std::string &text, size_t limit);

#endif
