/*
 * Splits a host path at its slashes and builds it up again level by level, asking the file system
 * only when a ".." might cancel the level before it. With a/b a real folder, "a//./b/../c" becomes
 * "a/c"; with a/b a symbolic link it becomes "a/b/../c".
 */
#include "tools/mksfx/tidy_path.h"

#include <sys/stat.h>

#include <vector>

namespace {

bool is_real_folder(const std::string &path)
{
    // lstat looks at the link itself, where stat would report the folder behind it.
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string joined_levels(bool absolute, const std::vector<std::string> &levels, size_t count)
{
    std::string path = absolute ? "/" : "";
    for (size_t i = 0; i < count; ++i)
        path += (i == 0 ? "" : "/") + levels[i];
    return path;
}

} // namespace

std::string tidy_path(const std::string &path, const std::string &from)
{
    if (path.empty())
        return path;
    bool absolute = path[0] == '/';
    std::vector<std::string> levels;
    // A path ending in a slash gives one last empty level, which is dropped.
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string level = path.substr(start, end - start);
        start = end + 1;
        if (level.empty() || level == ".")
            continue;
        if (level == ".." && absolute && levels.empty())
            continue;   // "/.." is "/"
        std::string before = joined_levels(absolute, levels, levels.size());
        // A leading ".." has nothing to cancel and stays, so "../../x" keeps both.
        if (level == ".." && !levels.empty() && levels.back() != ".." &&
            is_real_folder(absolute || from == "." ? before : from + "/" + before)) {
            levels.pop_back();
            continue;
        }
        levels.push_back(level);
    }
    // Everything cancelled out, as in "a/.." with a real folder a, which gives ".".
    if (levels.empty())
        return absolute ? "/" : ".";
    return joined_levels(absolute, levels, levels.size());
}
