// `mksfx extract`: an installer's entries and folders written beneath a
// directory without running it, as the installer writes them.
#ifndef TOOLS_MKSFX_EXTRACT_H
#define TOOLS_MKSFX_EXTRACT_H

#include <string>
#include <vector>

// Extracts into directory, made with its parents when missing; only the
// named members when members is not empty (each must be in the installer,
// named by its path). The command's exit code (console.h).
int extract_installer(const std::string &path, const std::string &directory, bool force,
                      const std::vector<std::string> &members);

#endif
