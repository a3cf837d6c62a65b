// What every mksfx command shares on the terminal: error lines and a progress bar.
#ifndef TOOLS_MKSFX_CONSOLE_H
#define TOOLS_MKSFX_CONSOLE_H

#include <stddef.h>
#include <stdint.h>

#include <chrono>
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

// 17612345 as "17,612,345".
std::string grouped(uint64_t number);

// How far packing has come, on standard error when that is a terminal and
// the work has taken more than a second: files and bytes done of their
// totals and the rate, redrawn in place at most ten times a second and
// cleared at the end.
class PackProgress {
public:
    PackProgress(bool wanted, size_t files, uint64_t bytes);
    ~PackProgress() { clear(); }
    void advance(uint64_t bytes);
    void file_done();
    void clear();

private:
    void draw();
    bool shown_;
    size_t files_total_, files_done_ = 0;
    uint64_t bytes_total_, bytes_done_ = 0;
    std::chrono::steady_clock::time_point start_, drawn_at_;
    size_t drawn_width_ = 0;
};

#endif
