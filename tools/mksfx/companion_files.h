// The files installed with mksfx: the stubs and the previewer.
#ifndef TOOLS_MKSFX_COMPANION_FILES_H
#define TOOLS_MKSFX_COMPANION_FILES_H

#include <string>

// A program or file installed with mksfx's stubs: in the stub directory of an
// installed tree (relative to mksfx's own), else beside mksfx (the build
// tree). False with *error naming the places looked at.
bool find_companion(const char *name, std::string *path, std::string *error);

#endif
