// A DOS installer run in DOSBox for `mksfx try`, as from a floppy: drive A:
// holds the installer alone, drive C: is a host folder, and a batch file on
// a drive of its own starts the installer from C:\ and keeps its errorlevel.
// DOSBox's window shows it on a desktop, and the user's DOS prompt after it;
// without one, SDL's dummy video driver (no window, no keys).
#ifndef TOOLS_MKSFX_DOSBOX_RUN_H
#define TOOLS_MKSFX_DOSBOX_RUN_H

#include <string>
#include <vector>

#include "tools/mksfx/child_process.h"

// Debian's package that has DOSBox, named in the message when it is missing.
extern const char DOSBOX_PACKAGE[];

// The arguments as the installer's command tail, in code page 437; false
// with *error when DOS cannot take them from a batch file line (a character
// the shell would read as a redirection or a pipe, a control code, more than
// 126 characters).
bool dos_command_tail(const std::vector<std::string> &arguments, std::string *tail, std::string *error);

struct DosboxRun {
    std::string dosbox;    // the program's path
    std::string drive;     // the host folder that is drive C:, absolute
    int installer = -1;    // the installer file, read from its start
    std::string name;      // the installer's name on drive A:, "SETUP.EXE"
    std::string tail;      // from dos_command_tail
    bool window = false;   // a desktop is there to show DOSBox's window
    int timeout = 0;       // seconds, or 0
};

// The command that starts the installer, as DOS takes it: "A:\SETUP.EXE /Q".
std::string dos_command_line(const DosboxRun &run);

// Runs the installer in DOSBox and gives its errorlevel in *errorlevel.
// Without a window, what it wrote on standard output is printed on mksfx's,
// and what else it left on the DOS screen on mksfx's standard error. False
// with *error when DOSBox failed, was closed or was stopped before the
// installer ended.
bool run_in_dosbox(const DosboxRun &run, InterruptHold &hold, int *errorlevel, std::string *error);

#endif
