// The files and folders `mksfx create` packs: gathered from files, folders
// (with the folders in them), patterns, FreeDOS package ZIPs and a
// description's { src, name } entries into the tree they make beneath the
// destination, every level named as DOS holds it.
#ifndef TOOLS_MKSFX_PLAN_FILES_H
#define TOOLS_MKSFX_PLAN_FILES_H

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/mksfx/dos_names.h"
#include "tools/mksfx/stored_dates.h"

// The folder index of a file that goes into the destination itself.
constexpr int IN_DESTINATION = -1;

struct PlannedFolder {
    std::string path;     // beneath the destination, levels joined by '\': "DOC\PKG"
    FileStamp stamp;
    std::string source;   // what it comes from, for messages; empty when only a description's name makes it
};

struct PlannedFile {
    std::string path;          // host path of the file to pack; empty when contents holds its bytes
    std::string entry_name;    // its DOS 8.3 name
    int folder = IN_DESTINATION;   // index in the folder table
    FileStamp stamp;           // the date stored
    std::string source;        // what it comes from, for messages: "mygame/x.dat", "pkg.zip:bin/x.exe"
    std::string source_path;   // its path beneath the destination by the sources' own names: "saves/x.dat"
    std::shared_ptr<const std::string> contents;   // a ZIP member's bytes, or null
};

// A file or folder installed under another name than its own (case aside):
// "mygame/hi-scores~1.dat -> HI-SCO~1.DAT", "mygame/Save Games/ -> SAVEGA~1\".
struct Renaming {
    std::string source;
    std::string path;
};

struct GatheredFiles {
    std::vector<PlannedFolder> folders;   // parents before their children
    std::vector<PlannedFile> files;       // the destination's own first, then each folder's in table order
    std::vector<Renaming> renamings;
    std::vector<std::string> packages;    // ZIP packages read, whose members are packed
    std::string empty_folder;             // a folder named that held nothing, for "nothing to pack"
};

// "SAVES\HI-SCO~1.DAT": the file's path beneath the destination.
std::string entry_path(const PlannedFile &file, const std::vector<PlannedFolder> &folders);

// The levels of a path, split at each separator; a run of them separates
// like one, and none stands in front or behind.
std::vector<std::string> levels_of(const std::string &path, char separator);
// "a/b" of "a/b/c", "." of "c".
std::string directory_of(const std::string &path);
std::string base_name(const std::string &path);
// path as seen from the directory base ("." for the current one), tidied.
std::string joined(const std::string &base, const std::string &path);

// Whether path names a regular file (found by its name, never opened);
// false with the reason.
bool is_regular_file(const std::string &path, std::string *reason);

// Gathers the tree from what the paths and entries name, in their order;
// finish() names it and checks the names.
class FileGatherer {
public:
    FileGatherer(const DateRule &dates, bool strict_names);
    ~FileGatherer();
    FileGatherer(const FileGatherer &) = delete;
    FileGatherer &operator=(const FileGatherer &) = delete;

    // A path as it stands: a file, a folder's contents (hidden ones, named
    // ".name", left out), a FreeDOS package ZIP's tree, or, with patterns,
    // the files a glob pattern matches. shown: as the user gave it, relative
    // to base; where: the position that named it, as a message prefix
    // ("setup.toml:14:10: "), or empty.
    void add_path(const std::string &base, const std::string &shown, bool patterns, const std::string &where);

    // { src, name }: the file src under the DOS path name ('BIN\TOOL.EXE';
    // 'BIN\' keeps its own name), or, when src is a folder or a pattern,
    // its contents into the folder name ('SAVES\'). src may give a level by
    // the DOS name its folder gives it; a file or folder named so leaves
    // the place a folder's walk would give it.
    void add_named(const std::string &base, const std::string &src, const std::string &name,
                   const std::string &src_where, const std::string &name_where);

    // Reads what was added, names every level (author's names kept, DOS
    // names kept in capitals, the others mapped, or refused with
    // strict_names) and orders the tree. On failure *error gives the first
    // fault that keeps a file from being read, or else every name refused,
    // each with its fault and how a description names it.
    bool finish(GatheredFiles *gathered, std::string *error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

#endif
