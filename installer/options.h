// The command line: which run the installer makes, and how.
#ifndef INSTALLER_OPTIONS_H
#define INSTALLER_OPTIONS_H

#include <stddef.h>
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
// Where the option's name ends in its form: at the blank or colon in
// front of its value, else at its end.
size_t option_name_length(int16_t kind);

enum { OVERWRITE_CONFIGURED = -1 };

// Why a command line is bad usage.
enum UsageFault {
    USAGE_UNKNOWN_OPTION,   // bad_word is no option
    USAGE_NO_VALUE,         // bad_word's option needs a value
    USAGE_VALUE_NOT_TAKEN,  // bad_value is not one bad_word's option takes
    USAGE_TAKES_NO_VALUE,   // bad_word holds a value its option does not take
    USAGE_TWO_RUNS,         // bad_word chooses a run, as an earlier word did (mode)
    USAGE_NEEDS_TARGET,     // bad_word is for an unattended install only
    USAGE_NEEDS_CHECK_OR_TARGET,
};

struct RunOptions {
    int16_t mode;             // RunMode
    int16_t overwrite_mode;   // an OverwriteMode, or OVERWRITE_CONFIGURED
    uint8_t quiet;            // no line per entry
    uint8_t run_after;        // chain to run_after after an unattended install
    const char *target;       // the directory of RUN_INSTALL
    int16_t fault;            // a UsageFault, for bad usage
    int16_t bad_kind;         // the option of bad_word, for every fault but an unknown option
    const char *bad_word;     // the word bad usage was found at
    const char *bad_value;    // the value refused, for a value not taken
};

// The one set of options of the run.
extern RunOptions run_options;

// Reads the command words into run_options; 0, or -1 for bad usage.
int16_t read_options();

#endif
