#include "tools/mksfx/target_rules.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "installer/entry.h"
#include "tools/mksfx/cp437_text.h"
#include "tools/mksfx/folder_table.h"
#include "tools/mksfx/input_file.h"

namespace {

// What the installer holds for a path: its 128-byte destination and entry paths.
enum { DESTINATION_PATH_CHARACTERS = 127 };

const char EIGHT_DOT_THREE[] = "1 to 8 letters, digits or !#$%&'()-@^_`{}~, then optionally a dot and 1 to 3 more";

// What an entry's first bytes make of it when a program is started.
enum class ProgramKind { MZ_IMAGE, SCRIPT, ELF, OTHER, UNREADABLE };

// A ZIP member's first bytes are in memory; a file's are read.
ProgramKind kind_of(const PlannedFile &file)
{
    unsigned char head[4] = {0};
    ssize_t got;
    if (file.contents) {
        got = (ssize_t)std::min(file.contents->size(), sizeof head);
        memcpy(head, file.contents->data(), (size_t)got);
    } else {
        uint64_t size;
        std::string reason;
        int descriptor = open_input_file(file.path, &size, &reason);
        if (descriptor < 0)
            return ProgramKind::UNREADABLE;   // packing it fails and says why
        got = pread(descriptor, head, sizeof head, 0);
        close(descriptor);
    }
    // DOS takes either byte order of the signature as an .EXE header.
    if (got >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M')))
        return ProgramKind::MZ_IMAGE;
    if (got >= 2 && head[0] == '#' && head[1] == '!')
        return ProgramKind::SCRIPT;
    if (got == 4 && memcmp(head, "\x7F" "ELF", 4) == 0)
        return ProgramKind::ELF;
    return ProgramKind::OTHER;
}

std::string extension_of(const std::string &name)
{
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

// The entry that the installer's search finds in the destination: the path
// as written, then, when it has no extension, with .COM and then .EXE;
// else the entry whose path by its sources' names it is, tried alike.
const PlannedFile *chained_entry(const std::string &program, const std::vector<PlannedFile> &files,
                                 const std::vector<PlannedFolder> &folders, bool *by_source)
{
    const char *const suffixes[] = {"", ".COM", ".EXE"};
    std::string dos_path = upper_case(program), source_path = upper_case(program);
    std::replace(dos_path.begin(), dos_path.end(), '/', '\\');
    std::replace(source_path.begin(), source_path.end(), '\\', '/');
    int tries = extension_of(dos_path.substr(dos_path.find_last_of('\\') + 1)).empty() ? 3 : 1;
    for (bool source : {false, true}) {
        *by_source = source;
        for (int n = 0; n < tries; ++n)
            for (const PlannedFile &file : files)
                if (source ? upper_case(file.source_path) == source_path + suffixes[n]
                           : entry_path(file, folders) == dos_path + suffixes[n])
                    return &file;
    }
    return nullptr;
}

} // namespace

std::string default_dir_fault(const std::string &default_dir)
{
    // Runs of backslashes separate like one, as the installer reads them.
    for (const std::string &level : levels_of(default_dir, '\\')) {
        const char *fault = dos_name_fault(level.c_str(), level.size() + 1);
        if (!fault)
            continue;
        std::string shown = "'" + cp437_to_utf8(level.data(), level.size()) + "'";
        if (strcmp(fault, "a device name") == 0)
            return "has the level " + shown + ", which is a DOS device name, not a directory";
        return "has the level " + shown + ", which is not a DOS 8.3 name (" + EIGHT_DOT_THREE +
               "); DOS would not create it as it is written";
    }
    return "";
}

std::string tree_fault(const std::string &default_dir, const std::vector<PlannedFolder> &folders,
                       const std::vector<PlannedFile> &files)
{
    if (folders.size() > MAX_FOLDERS)
        return "cannot hold the tree: it has " + std::to_string(folders.size()) + " folders; an installer holds at most " +
               std::to_string((int)MAX_FOLDERS);
    // DOS's current directory as DOS keeps it: one backslash between levels.
    std::string directory;
    for (const std::string &level : levels_of(default_dir, '\\'))
        directory += (directory.empty() ? "" : "\\") + level;
    TreeDepth depth = tree_depth(folders, files);
    if (!folders.empty() && directory.size() + 1 + depth.deepest_folder > MAX_FOLDER_PATH) {
        const PlannedFolder *deepest = &folders[0];
        for (const PlannedFolder &folder : folders)
            if (folder.path.size() > deepest->path.size())
                deepest = &folder;
        std::string path = (directory.empty() ? "" : directory + "\\") + deepest->path;
        return "leaves too little room for the folder " + deepest->path +
               (deepest->source.empty() ? "" : " (" + deepest->source + ")") + ": C:\\" + path + " has " +
               std::to_string(path.size()) + " characters after C:\\, and DOS's current directory holds at most " +
               std::to_string((int)MAX_FOLDER_PATH);
    }
    std::string text = "C:" + default_dir + (default_dir.back() == '\\' ? "" : "\\");
    if (text.size() + depth.longest_path > DESTINATION_PATH_CHARACTERS) {
        for (const PlannedFile &file : files) {
            std::string path = text + entry_path(file, folders);
            if (path.size() > DESTINATION_PATH_CHARACTERS)
                return "leaves too little room for the file " + entry_path(file, folders) + " (" + file.source +
                       "): " + path + " has " + std::to_string(path.size()) +
                       " characters, and the installer holds at most " +
                       std::to_string((int)DESTINATION_PATH_CHARACTERS) + " for a path";
        }
    }
    return "";
}

ChainVerdict check_chained_program(const std::string &program, const std::vector<PlannedFile> &files,
                                   const std::vector<PlannedFolder> &folders, bool for_dos)
{
    ChainVerdict verdict;
    if (program.empty())
        return verdict;
    std::string shown = upper_case(program);
    size_t name_at = shown.find_last_of("\\/:");
    std::string name = name_at == std::string::npos ? shown : shown.substr(name_at + 1);
    std::string extension = extension_of(name);
    if (for_dos && !extension.empty() && extension != "COM" && extension != "EXE") {
        verdict.fault = "names " + shown + (extension == "BAT" ? ", a batch file" : "") +
                        ", which DOS cannot start: its EXEC, which starts the program, runs only .COM and .EXE programs";
        return verdict;
    }
    // A drive or a path from the root is looked for there alone, outside the entries.
    if (shown.find(':') != std::string::npos || shown[0] == '\\' || shown[0] == '/')
        return verdict;
    bool by_source;
    const PlannedFile *entry = chained_entry(program, files, folders, &by_source);
    if (!entry) {
        verdict.warning = "names " + shown + ", which is none of the entries; the installer will find it " +
                          (name_at == std::string::npos ? "only on the PATH" : "only if the destination holds it already");
        return verdict;
    }
    std::string path = entry_path(*entry, folders);
    if (by_source) {
        verdict.entry = path;
        shown = program;
    }
    std::string found = "names " + shown + (path == shown ? "" : ", found as the entry " + path);
    ProgramKind kind = kind_of(*entry);
    bool dot_com = extension_of(entry->entry_name) == "COM";
    if (for_dos) {
        if (kind == ProgramKind::MZ_IMAGE || kind == ProgramKind::UNREADABLE ||
            (dot_com && kind == ProgramKind::OTHER))
            return verdict;
        const char *what = kind == ProgramKind::SCRIPT ? "a script (#!)"
                           : kind == ProgramKind::ELF  ? "a Linux program (ELF)"
                                                       : "neither an MZ image nor a .COM";
        verdict.fault = found + ", which is " + what +
                        ": no DOS program; DOS would load it as a .COM image and run its bytes as machine code";
    } else if (kind == ProgramKind::MZ_IMAGE || dot_com) {
        verdict.fault = found + ", which is a DOS program (" + (kind == ProgramKind::MZ_IMAGE ? "an MZ image" : "a .COM") +
                        "): a Linux installer cannot start it";
    }
    return verdict;
}
