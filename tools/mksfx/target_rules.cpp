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

const char DOS_EXEC_RUNS[] = "its EXEC, which starts the program, runs only .COM and .EXE programs";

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
    // A name without a dot and one ending in a dot both give an empty extension.
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

// A program's text in the two forms an entry is named by: its DOS path
// ("BIN\TOOL") and the path by the sources' names ("BIN/TOOL"), in capitals
// as the installer's search matches them.
struct ProgramPaths {
    std::string dos, source;
};

ProgramPaths paths_of(const std::string &program)
{
    ProgramPaths paths{upper_case(program), upper_case(program)};
    std::replace(paths.dos.begin(), paths.dos.end(), '/', '\\');
    std::replace(paths.source.begin(), paths.source.end(), '\\', '/');
    return paths;
}

bool has_extension(const std::string &dos_path)
{
    return !extension_of(dos_path.substr(dos_path.find_last_of('\\') + 1)).empty();
}

// The entry that the installer's search finds in the destination: the path
// as written, then, when it has no extension, with .COM and then .EXE;
// else the entry whose path by its sources' names it is, tried alike.
const PlannedFile *chained_entry(const std::string &program, const std::vector<PlannedFile> &files,
                                 const std::vector<PlannedFolder> &folders, bool *by_source)
{
    const char *const suffixes[] = {"", ".COM", ".EXE"};
    ProgramPaths paths = paths_of(program);
    int tries = has_extension(paths.dos) ? 1 : 3;
    for (bool source : {false, true}) {
        *by_source = source;
        for (int n = 0; n < tries; ++n)
            for (const PlannedFile &file : files)
                if (source ? upper_case(file.source_path) == paths.source + suffixes[n]
                           : entry_path(file, folders) == paths.dos + suffixes[n])
                    return &file;
    }
    return nullptr;
}

bool starts_with(const std::string &text, const std::string &head)
{
    return text.size() > head.size() && text.compare(0, head.size(), head) == 0;
}

// What run_after gives when the search finds none of the entries: a fault
// when it names a folder, or for DOS an entry that is a batch file, which
// the search passes over; else the warning that only the PATH, or a
// destination that holds it already, can give it.
ChainVerdict unfound_program(const std::string &program, bool bare, const std::vector<PlannedFile> &files,
                             const std::vector<PlannedFolder> &folders, bool for_dos)
{
    ChainVerdict verdict;
    std::string shown = upper_case(program);
    ProgramPaths paths = paths_of(program);
    bool folder = std::any_of(folders.begin(), folders.end(), [&](const PlannedFolder &f) { return f.path == paths.dos; }) ||
                  std::any_of(files.begin(), files.end(),
                              [&](const PlannedFile &f) { return starts_with(upper_case(f.source_path), paths.source + "/"); });
    if (folder) {
        verdict.fault = "names " + shown + ", which is a folder of the installer: the installer starts only a program";
        return verdict;
    }
    // An entry of the name with an extension the search does not add.
    auto extends = [](const std::string &path, const std::string &stem, char separator) {
        return starts_with(path, stem + ".") && path.find(separator, stem.size()) == std::string::npos;
    };
    std::string near;
    for (size_t n = 0; n < files.size() && near.empty() && !has_extension(paths.dos); ++n)
        if (extends(entry_path(files[n], folders), paths.dos, '\\') || extends(upper_case(files[n].source_path), paths.source, '/'))
            near = entry_path(files[n], folders);
    if (for_dos && extension_of(near) == "BAT") {
        verdict.fault = "names " + shown + ", which the installer looks for with .COM and .EXE only; the entry " + near +
                        " is a batch file, which DOS cannot start: " + DOS_EXEC_RUNS;
        return verdict;
    }
    verdict.warning = "names " + shown + ", which is none of the entries" +
                      (near.empty() ? "" : " (the installer adds .COM or .EXE to it, never the extension of " + near + ")") +
                      "; the installer will find it " +
                      (bare ? "only on the PATH" : "only if the destination holds it already");
    return verdict;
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
    // The stubs give up on these before they search.
    if (shown.find_first_of("*?") != std::string::npos) {
        verdict.fault = "names " + shown + ", a pattern: the installer starts one program by its name, never a * or ?";
        return verdict;
    }
    if (name.empty()) {
        verdict.fault = "names " + shown + ", which ends before a program's name";
        return verdict;
    }
    // A drive or a path from the root is looked for there alone, outside the entries.
    bool from_root = shown.find(':') != std::string::npos || shown[0] == '\\' || shown[0] == '/';
    bool by_source = false;
    const PlannedFile *entry = from_root ? nullptr : chained_entry(program, files, folders, &by_source);
    // Only a source's name has spaces: any other space begins an argument.
    size_t space = shown.find_first_of(" \t");
    if (!entry && space != std::string::npos) {
        std::string first_word = program.substr(0, space);
        bool scratch;
        bool first_is_entry = !from_root && !first_word.empty() && chained_entry(first_word, files, folders, &scratch);
        verdict.fault = "names '" + shown + "', which holds a space: the chained program takes no arguments, and the " +
                        "installer would look for a file of that whole name" +
                        (first_is_entry ? "; name the program alone (" + upper_case(first_word) + ")" : "");
        return verdict;
    }
    std::string extension = extension_of(name);
    if (for_dos && !extension.empty() && extension != "COM" && extension != "EXE") {
        verdict.fault = "names " + shown + (extension == "BAT" ? ", a batch file" : "") + ", which DOS cannot start: " +
                        DOS_EXEC_RUNS;
        return verdict;
    }
    if (from_root)
        return verdict;
    if (!entry)
        return unfound_program(program, name_at == std::string::npos, files, folders, for_dos);
    std::string path = entry_path(*entry, folders);
    if (by_source) {
        verdict.entry = path;
        shown = program;
    }
    std::string found = "names " + shown + (path == shown ? "" : ", found as the entry " + path);
    ProgramKind kind = kind_of(*entry);
    if (kind == ProgramKind::UNREADABLE)
        return verdict;   // packing it fails and says why
    bool dot_com = extension_of(entry->entry_name) == "COM";
    if (for_dos) {
        if (kind == ProgramKind::MZ_IMAGE || (dot_com && kind == ProgramKind::OTHER))
            return verdict;
        const char *what = kind == ProgramKind::SCRIPT ? "a script (#!)"
                           : kind == ProgramKind::ELF  ? "a Linux program (ELF)"
                                                       : "neither an MZ image nor a .COM";
        verdict.fault = found + ", which is " + what +
                        ": no DOS program; DOS would load it as a .COM image and run its bytes as machine code";
    } else if (kind == ProgramKind::MZ_IMAGE || dot_com) {
        verdict.fault = found + ", which is a DOS program (" + (kind == ProgramKind::MZ_IMAGE ? "an MZ image" : "a .COM") +
                        "): a Linux installer cannot start it";
    } else if (kind == ProgramKind::OTHER) {
        // Entries are written without the execute bit: the stub starts only
        // what it can start without it.
        verdict.fault = found + ", which is neither a Linux program (ELF) nor a script (#!): a Linux installer cannot start it";
    }
    return verdict;
}
