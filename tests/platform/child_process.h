// Runs a piece of a test in a forked child, so that what it does to its
// standard streams or its process image (exec) stays out of the test binary.
#ifndef TESTS_PLATFORM_CHILD_PROCESS_H
#define TESTS_PLATFORM_CHILD_PROCESS_H

#include <functional>
#include <string>

struct ChildResult {
    int exit_status = -1;          // -1 when it did not exit normally
    int signal = 0;                // the signal that ended it, if one did
    std::string output;            // what it wrote to standard output
    bool canonical_after = false;  // terminal only: the terminal was in line mode at the end
};

// Pipes: standard input gives input, then ends. Terminal: standard input and
// output are a fresh terminal in its usual line mode; input is typed once the
// child has written something. body's result is the exit status.
ChildResult run_in_child(const std::function<int()> &body, const std::string &input = "", bool terminal = false);

#endif
