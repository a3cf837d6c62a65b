// `mksfx list`, `test` and `extract`: an installer read without running it.
#ifndef TOOLS_MKSFX_EXAMINE_H
#define TOOLS_MKSFX_EXAMINE_H

#include <string>
#include <vector>

// Each gives the command's exit code (console.h).
int list_installer(const std::string &path);
int test_installer(const std::string &path);
// Extracts into directory, made with its parents when missing; only the
// named members when members is not empty (each must be in the installer).
int extract_installer(const std::string &path, const std::string &directory, bool force,
                      const std::vector<std::string> &members);

#endif
