// The command line: which run the installer makes, and how.
#ifndef INSTALLER_OPTIONS_H
#define INSTALLER_OPTIONS_H

#include <stdint.h>

// The run: with no word the one on screen, else one without screens or keys.
enum RunMode { RUN_SCREENS, RUN_HELP, RUN_LIST, RUN_CHECK, RUN_INSTALL };

// The options in the order help shows them.
enum OptionKind {
    OPTION_HELP,
    OPTION_LIST,
    OPTION_CHECK,
    OPTION_TARGET,
    OPTION_OVERWRITE,
    OPTION_RUN,
    OPTION_QUIET,
    OPTION_COUNT,
};

struct OptionEntry {
    const char *host_form;   // "--target DIR": a blank means a value follows
    const char *dos_form;    // "/D:DIR": a colon means a value follows
    const char *meaning;
};
extern const OptionEntry option_table[OPTION_COUNT];

// The option's form where the installer runs: host_form or dos_form.
const char *option_form(int16_t kind);

enum { OVERWRITE_CONFIGURED = -1 };

struct RunOptions {
    int16_t mode;             // RunMode
    int16_t overwrite_mode;   // an OverwriteMode, or OVERWRITE_CONFIGURED
    uint8_t quiet;            // no line per entry
    uint8_t run_after;        // chain to run_after after an unattended install
    const char *target;       // the directory of RUN_INSTALL
    const char *bad_word;     // the word bad usage was found at
};

// The one set of options of the run.
extern RunOptions run_options;

// Reads the command words into run_options; 0, or -1 for bad usage.
int16_t read_options();

#endif
