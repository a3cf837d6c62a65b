/*
 * Resolves the paths a user names into a flat list of host files, each paired with a DOS 8.3 entry
 * name. add_path tells a pattern, a folder and a single file apart; all three end in add_file,
 * which gets the name from make_entry_name and refuses one already taken. The FileList carries
 * over from call to call, so clashes between different folders or patterns are caught too. A
 * failure leaves the files added before it in the list, so after false the list is incomplete.
 * list->files must point to a vector before the first call.
 */
#include "tools/mksfx/plan_files.h"

#include <dirent.h>
#include <errno.h>
#include <glob.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "installer/entry.h"

namespace {

// A folder's regular files in sorted order; hidden ones (".name") are left out.
bool add_folder(const std::string &folder, const std::string &shown, const std::string &where, FileList *list,
                std::string *error)
{
    DIR *directory = opendir(folder.c_str());
    if (!directory) {
        *error = where + "folder '" + shown + "' cannot be read: " + strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    // Faults are only noted during the scan and reported after closedir, so the directory is
    // closed on one path. An empty string means none was found, and of several the last one read
    // is named.
    std::string subfolder, unreadable;
    while (const dirent *item = readdir(directory)) {
        std::string name = item->d_name;
        struct stat info;
        if (name[0] == '.')
            continue;
        // strerror(errno) is taken at once, since later calls in the loop may change errno. The
        // text starts inside a quotation: the message below supplies the opening quote before the
        // name.
        if (stat((folder + "/" + name).c_str(), &info) != 0)
            unreadable = name + "': " + strerror(errno);
        else if (S_ISDIR(info.st_mode))
            subfolder = name;
        else if (S_ISREG(info.st_mode))
            names.push_back(name);
    }
    closedir(directory);
    if (!subfolder.empty()) {
        *error = where + "folder '" + shown + "' holds the folder '" + subfolder +
                 "': the archive is flat (it has no folders), so name the files to pack instead";
        return false;
    }
    if (!unreadable.empty()) {
        *error = where + "folder '" + shown + "': cannot read '" + unreadable;
        return false;
    }
    if (names.empty())
        list->empty_folders.push_back(shown);
    // readdir gives no fixed order, so sorting makes the archive repeatable. The name itself
    // breaks ties: "a.txt" and "A.TXT" share the upper-case key, sort as "A.TXT", "a.txt", and the
    // second then fails in add_file as a duplicate.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return std::make_pair(upper_case(a), a) < std::make_pair(upper_case(b), b);
    });
    for (const std::string &name : names)
        if (!add_file(folder + "/" + name, name, where, list, error))
            return false;
    return true;
}

bool has_glob_characters(const std::string &pattern)
{
    return pattern.find_first_of("*?[") != std::string::npos;
}

} // namespace

bool is_regular_file(const std::string &path, std::string *reason)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        *reason = strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *reason = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file";
        return false;
    }
    return true;
}

std::string base_name(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joined(const std::string &base, const std::string &path)
{
    // With base "cfg", "a.txt" becomes "cfg/a.txt", while "/tmp/a.txt" stays as it is; base "."
    // adds no "./" prefix.
    return base == "." || (!path.empty() && path[0] == '/') ? path : base + "/" + path;
}

std::string upper_case(std::string text)
{
    // The cast matters: toupper is undefined for negative values, which bytes above 127 are where
    // char is signed.
    for (char &c : text)
        c = (char)toupper((unsigned char)c);
    return text;
}

bool add_file(const std::string &path, const std::string &name, const std::string &where, FileList *list,
              std::string *error)
{
    PlannedFile file;
    file.path = path;
    std::string reason;
    if (!make_entry_name(name, &file.entry_name, &reason)) {
        *error = where + "file '" + path + "': " + reason;
        return false;
    }
    // The set holds upper-cased names, so "readme.txt" and "README.TXT" from different folders
    // collide here. Inserting and testing in one step keeps the set and the file vector matched.
    if (!list->names.insert(file.entry_name).second) {
        *error = where + "file '" + path + "': a second file named " + file.entry_name + " (names are upper-cased)";
        return false;
    }
    list->files->push_back(file);
    return true;
}

bool add_path(const std::string &base, const std::string &shown, bool patterns, const std::string &where,
              FileList *list, std::string *error)
{
    std::string full = joined(base, shown);
    // Only the part the user gave is tested, so a bracket or star in base alone does not turn a
    // plain name into a pattern.
    if (patterns && has_glob_characters(shown)) {
        glob_t found;
        size_t before = list->files->size();
        bool ok = true;
        if (glob(full.c_str(), 0, nullptr, &found) == 0) {
            // Folders and special files that match are passed over, not refused. The loop ends at
            // the first failing add_file, yet still reaches globfree.
            for (size_t i = 0; ok && i < found.gl_pathc; ++i) {
                struct stat info;
                if (stat(found.gl_pathv[i], &info) == 0 && S_ISREG(info.st_mode))
                    ok = add_file(found.gl_pathv[i], base_name(found.gl_pathv[i]), where, list, error);
            }
            globfree(&found);
        }
        // Comparing counts also catches a pattern that matched nothing but folders. Testing ok
        // first keeps add_file's own message from being overwritten.
        if (ok && list->files->size() == before) {
            *error = where + "pattern '" + shown + "' matches no file";
            return false;
        }
        return ok;
    }
    struct stat info;
    if (stat(full.c_str(), &info) != 0) {
        *error = where + "file '" + shown + "' cannot be read: " + strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode))
        return add_folder(full, shown, where, list, error);
    if (!S_ISREG(info.st_mode)) {
        *error = where + "file '" + shown + "' is not a regular file";
        return false;
    }
    return add_file(full, base_name(full), where, list, error);
}

bool make_entry_name(const std::string &name, std::string *entry_name, std::string *error)
{
    std::string upper = upper_case(name);
    if (upper.find_first_of("/\\") != std::string::npos || upper.find(':') != std::string::npos) {
        *error = "'" + name + "' holds a directory or drive; the archive has no directories";
        return false;
    }
    if (upper == "." || upper == ".." || upper.find("..") != std::string::npos) {
        *error = "'" + name + "' is not a file name";
        return false;
    }
    // Splits at the first dot, so "A.B.C" gives the extension "B.C": short enough at three
    // characters, but refused for its dot. "README" has no dot and passes with an empty extension,
    // whereas "README." is refused.
    size_t dot = upper.find('.');
    std::string stem = upper.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : upper.substr(dot + 1);
    if (stem.empty() || stem.size() > 8 || extension.size() > 3 || extension.find('.') != std::string::npos ||
        (dot != std::string::npos && extension.empty())) {
        *error = "'" + name + "' is not a DOS 8.3 name (1 to 8 characters, then optionally a dot and 1 to 3)";
        return false;
    }
    // The installers' own rule has the last word; the checks above only
    // name the fault more precisely.
    if (!is_dos_file_name(upper.c_str(), upper.size() + 1)) {
        *error = "'" + name + "' is a DOS device name or holds a character DOS file names cannot have";
        return false;
    }
    *entry_name = upper;
    return true;
}
