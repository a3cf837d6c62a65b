/*
 * Checks what a description asks of the target system: that each level of the default directory is
 * a name DOS can create, and that the program to be chained can start there. Both give message
 * fragments beginning with a verb ("has the level", "names"), for the caller to put a subject
 * before; an empty text means no objection. The chained program is first judged by its name, then
 * matched to a planned entry, and last judged by the first bytes of that entry's host file.
 */
#include "tools/mksfx/target_rules.h"

#include <string.h>
#include <unistd.h>

#include "installer/entry.h"
#include "tools/mksfx/cp437_text.h"
#include "tools/mksfx/input_file.h"

namespace {

const char EIGHT_DOT_THREE[] = "1 to 8 letters, digits or !#$%&'()-@^_`{}~, then optionally a dot and 1 to 3 more";

// What an entry's first bytes make of it when a program is started.
enum class ProgramKind { MZ_IMAGE, SCRIPT, ELF, OTHER, UNREADABLE };

ProgramKind kind_of(const std::string &path)
{
    uint64_t size;
    std::string reason;
    int file = open_input_file(path, &size, &reason);
    if (file < 0)
        return ProgramKind::UNREADABLE;   // packing it fails and says why
    // A short file leaves the rest zero, and each test below also checks got, so an empty file or
    // a failed read ends as OTHER.
    unsigned char head[4] = {0};
    ssize_t got = pread(file, head, sizeof head, 0);
    close(file);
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

// The entry that the installer's search finds in the destination: the name
// as written, then, when it has no extension, with .COM and then .EXE.
const PlannedFile *chained_entry(const std::string &program, const std::vector<PlannedFile> &files)
{
    // Suffixes form the outer loop, so their order decides, not the order of the files: "SETUP"
    // finds SETUP.COM before SETUP.EXE even when the latter is listed first. Comparison is exact,
    // so program must be in upper case like the entry names.
    const char *const suffixes[] = {"", ".COM", ".EXE"};
    for (int n = 0; n < (extension_of(program).empty() ? 3 : 1); ++n)
        for (const PlannedFile &file : files)
            if (file.entry_name == program + suffixes[n])
                return &file;
    return nullptr;
}

} // namespace

std::string default_dir_fault(const std::string &default_dir)
{
    // Runs of backslashes separate like one, as the installer reads them.
    for (size_t start = 0; start < default_dir.size();) {
        size_t end = default_dir.find('\\', start);
        if (end == std::string::npos)
            end = default_dir.size();
        // "\GAMES\\QUAKE" yields "", "GAMES", "" and "QUAKE"; the empty levels are skipped. After
        // the last level start passes the end of the text, which ends the loop.
        std::string level = default_dir.substr(start, end - start);
        start = end + 1;
        if (level.empty())
            continue;
        const char *fault = dos_name_fault(level.c_str(), level.size() + 1);
        if (!fault)
            continue;
        std::string shown = "'" + cp437_to_utf8(level.data(), level.size()) + "'";
        // Relies on the exact wording dos_name_fault returns; if that text changes, device names
        // get the general 8.3 message instead.
        if (strcmp(fault, "a device name") == 0)
            return "has the level " + shown + ", which is a DOS device name, not a directory";
        return "has the level " + shown + ", which is not a DOS 8.3 name (" + EIGHT_DOT_THREE +
               "); DOS would not create it as it is written";
    }
    return "";
}

ChainVerdict check_chained_program(const std::string &program, const std::vector<PlannedFile> &files, bool for_dos)
{
    ChainVerdict verdict;
    if (program.empty())
        return verdict;
    size_t name_at = program.find_last_of("\\/:");
    std::string name = name_at == std::string::npos ? program : program.substr(name_at + 1);
    std::string extension = extension_of(name);
    // Comes before the directory test, so a program outside the entries is also held to .COM or
    // .EXE. A name without an extension passes, since the search may still add one.
    if (for_dos && !extension.empty() && extension != "COM" && extension != "EXE") {
        verdict.fault = "names " + program + (extension == "BAT" ? ", a batch file" : "") +
                        ", which DOS cannot start: its EXEC, which starts the program, runs only .COM and .EXE programs";
        return verdict;
    }
    // A name with a directory is looked for there alone, outside the entries.
    if (name_at != std::string::npos)
        return verdict;
    // From here on program has no directory part and can be compared with entry names directly.
    const PlannedFile *entry = chained_entry(program, files);
    if (!entry) {
        verdict.warning = "names " + program + ", which is none of the entries; the installer will find it only on the PATH";
        return verdict;
    }
    std::string found = "names " + program + (entry->entry_name == program ? "" : ", found as the entry " + entry->entry_name);
    ProgramKind kind = kind_of(entry->path);
    // Taken from the entry found, not from program, which may have been written without its
    // extension.
    bool dot_com = extension_of(entry->entry_name) == "COM";
    if (for_dos) {
        // A .COM file has no signature, so unrecognised bytes are accepted only under that
        // extension; a script or ELF file named .COM is still refused. An unreadable file passes
        // here because packing reports it.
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
