// What the system an installer runs on takes from its record: a default_dir
// that DOS creates as it is written, with room beneath it for the tree, and
// a run_after program that the stub can start once its search has found it
// among the entries.
#ifndef TOOLS_MKSFX_TARGET_RULES_H
#define TOOLS_MKSFX_TARGET_RULES_H

#include <string>
#include <vector>

#include "tools/mksfx/plan_files.h"

// Why DOS would not create default_dir (code page 437, starting with a
// backslash) level by level as written: the level at fault and the reason,
// as a phrase to follow the setting's name ("has the level 'LONGNAME', ...");
// empty when every level is a DOS 8.3 name and no device.
std::string default_dir_fault(const std::string &default_dir);

// Why the folders and files would not fit beneath default_dir as DOS and
// the installer hold paths, as a phrase to follow the setting's name:
// more than MAX_FOLDERS folders, a deepest folder beyond the 63
// characters DOS's current directory holds after "C:\", or an entry's path
// beyond the 127 characters the installer holds; empty when they fit.
std::string tree_fault(const std::string &default_dir, const std::vector<PlannedFolder> &folders,
                       const std::vector<PlannedFile> &files);

// What run_after gives for the stub (DOS, or a Linux stub): a fault that
// keeps the installer from starting it, as a phrase to follow the setting's
// name, or a warning when it is none of the entries and names no directory
// (the installer then looks for it only along the PATH). Both empty when
// the installer will start it. An entry is found as the installer finds it
// (its path beneath the destination, in any case, as written, then without
// an extension with .COM and .EXE) or by the sources' names of its path
// ("bin/Star Blaster.exe"); found so, *entry is its DOS path, which the
// installer is to start instead. Faults: a pattern, no name after the last
// separator, a space outside an entry's name (the program is started
// without arguments), for DOS an extension other than .COM and .EXE or an
// entry that is a batch file, a folder, and an entry the stub cannot run
// (for DOS no MZ image or .COM; for Linux a DOS program, or neither an ELF
// image nor a script, as entries are written without the execute bit).
struct ChainVerdict {
    std::string fault;
    std::string warning;
    std::string entry;   // the DOS path of the entry run_after names by its source's name, or empty
};
ChainVerdict check_chained_program(const std::string &program, const std::vector<PlannedFile> &files,
                                   const std::vector<PlannedFolder> &folders, bool for_dos);

#endif
