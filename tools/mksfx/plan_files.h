// The files `mksfx create` packs: their DOS 8.3 entry names, and the regular
// files found at paths, in folders and by patterns.
#ifndef TOOLS_MKSFX_PLAN_FILES_H
#define TOOLS_MKSFX_PLAN_FILES_H

#include <set>
#include <string>
#include <vector>

struct PlannedFile {
    std::string path;        // host path of the file to pack
    std::string entry_name;  // its DOS 8.3 name in the archive
};

// The files gathered so far, their entry names, and the folders named that
// held none (as the user named them).
struct FileList {
    std::vector<PlannedFile> *files;
    std::set<std::string> names;
    std::vector<std::string> empty_folders;
};

std::string upper_case(std::string text);
std::string base_name(const std::string &path);
// path as seen from the directory base ("." for the current one).
std::string joined(const std::string &base, const std::string &path);

// Whether path names a regular file (found by its name, never opened);
// false with the reason.
bool is_regular_file(const std::string &path, std::string *reason);

// Upper-cases name and checks that it is a DOS 8.3 file name with no
// directory or drive; false with the reason in *error otherwise.
bool make_entry_name(const std::string &name, std::string *entry_name, std::string *error);

// Adds the file at path as the entry name; a name DOS refuses or one that is
// taken already is an error. where: the position that named the file, as a
// message prefix ("setup.toml:14:10: "), or empty.
bool add_file(const std::string &path, const std::string &name, const std::string &where, FileList *list,
              std::string *error);

// Adds a file, a folder's regular files in sorted order (hidden ones left
// out; a folder in it is an error, the archive being flat), or, when patterns
// are allowed, the regular files a glob pattern matches. shown is the path
// as the user gave it, relative to base.
bool add_path(const std::string &base, const std::string &shown, bool patterns, const std::string &where,
              FileList *list, std::string *error);

#endif
