// Host paths as messages show them and as they are opened: one slash
// between levels, no "." level, and no ".." behind a folder that it merely
// leaves again ("/usr/bin/../lib" is "/usr/lib").
#ifndef TOOLS_MKSFX_TIDY_PATH_H
#define TOOLS_MKSFX_TIDY_PATH_H

#include <string>

// The same file's path, tidied. A ".." is taken back over the level in
// front of it only when that level is a folder and no symbolic link (behind
// a link ".." leads elsewhere), so the path still names what it named;
// from is the folder a relative path starts from. An empty path stays empty.
std::string tidy_path(const std::string &path, const std::string &from = ".");

#endif
