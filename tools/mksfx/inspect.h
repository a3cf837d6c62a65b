// `mksfx list`, `test` and `extract`: an installer read without running it.
#ifndef TOOLS_MKSFX_INSPECT_H
#define TOOLS_MKSFX_INSPECT_H

#include <string>

// Each gives the command's exit code (console.h).
int list_installer(const std::string &path);
int test_installer(const std::string &path);
int extract_installer(const std::string &path, const std::string &directory, bool force);

#endif
