// What the system an installer runs on takes from its record: a default_dir
// that DOS creates as it is written, and a run_after program that the stub
// can start once its search has found it among the entries.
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

// What run_after (upper-cased) gives for the stub (DOS, or a Linux stub): a
// fault that keeps the installer from starting it, as a phrase to follow the
// setting's name, or a warning when it is none of the entries and names no
// directory (the installer then looks for it only along the PATH). Both
// empty when the installer will start it.
struct ChainVerdict {
    std::string fault;
    std::string warning;
};
ChainVerdict check_chained_program(const std::string &program, const std::vector<PlannedFile> &files, bool for_dos);

#endif
