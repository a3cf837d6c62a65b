// What every mksfx command shares on the terminal: error lines and a progress bar.
#ifndef TOOLS_MKSFX_CONSOLE_H
#define TOOLS_MKSFX_CONSOLE_H

#include <stdint.h>

#include <string>

// Exit codes of every command.
enum { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

// "mksfx: message" on standard error.
void fail(const std::string &message);

bool stderr_is_terminal();

// A bar on standard error, drawn only when that is a terminal.
struct ProgressBar {
    bool shown = stderr_is_terminal();
    std::string label;
    int last_percent = -1;
    void update(uint64_t done, uint64_t total);
    void finish();
};

#endif
