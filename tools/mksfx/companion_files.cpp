#include "tools/mksfx/companion_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "tools/mksfx/tidy_path.h"

namespace {

std::string executable_directory()
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    path[length] = 0;
    std::string text(path);
    return text.substr(0, text.rfind('/'));
}

bool file_exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

} // namespace

bool find_companion(const char *name, std::string *path, std::string *error)
{
    const std::string own = executable_directory();
    // "/usr/bin/../lib/sfx/..." as "/usr/lib/sfx/...", in messages too.
    const std::string candidates[] = {tidy_path(own + "/" SFX_STUBDIR_FROM_BINDIR "/" + name), own + "/" + name};
    for (const std::string &candidate : candidates) {
        if (file_exists(candidate)) {
            *path = candidate;
            return true;
        }
    }
    *error = std::string("no ") + name + ": looked for " + candidates[0] + " and " + candidates[1];
    return false;
}
