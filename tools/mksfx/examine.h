// `mksfx list` and `test`: an installer read without running it.
#ifndef TOOLS_MKSFX_EXAMINE_H
#define TOOLS_MKSFX_EXAMINE_H

#include <string>

// Each gives the command's exit code (console.h).
int list_installer(const std::string &path);
int test_installer(const std::string &path);

#endif
