// A program that `mksfx try` runs to its end: the installer, DOSBox or
// qemu, with every process it starts. The interrupt signals and SIGPIPE
// wait while mksfx prepares and removes what the program works in, so that
// none leaves it behind.
#ifndef TOOLS_MKSFX_CHILD_PROCESS_H
#define TOOLS_MKSFX_CHILD_PROCESS_H

#include <signal.h>

#include <string>
#include <vector>

// Holds the interrupts (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1,
// SIGUSR2), SIGPIPE and SIGCHLD (which run_child waits for) pending from its
// making to its end. With SIGPIPE held, a write to a closed pipe fails with
// EPIPE instead of ending mksfx. received() gives the first interrupt taken
// meanwhile, or 0.
class InterruptHold {
public:
    InterruptHold();
    ~InterruptHold();
    InterruptHold(const InterruptHold &) = delete;
    InterruptHold &operator=(const InterruptHold &) = delete;
    int received();
    void note(int signal_number);
    // The signal mask mksfx had before, which a program it runs gets.
    const sigset_t &mask_before() const { return before_; }

private:
    sigset_t held_, before_;
    int received_ = 0;
};

struct ChildRun {
    std::vector<std::string> argv;         // argv[0] is the program's path
    std::string directory;                 // where it starts
    std::vector<std::string> environment;  // NAME=value, put over mksfx's own
    int output = -1;                       // its standard output and error, or -1 for mksfx's own
    bool no_input = false;                 // standard input from /dev/null, else mksfx's own
    int timeout = 0;                       // seconds until it is stopped, or 0
};

struct ChildEnd {
    bool exited = false;     // with a status; else ended by a signal
    int code = 0;            // the status, or the signal
    bool timed_out = false;  // stopped after the timeout
};

// Runs the program to its end in the foreground, where the terminal's keys
// and its Ctrl-C reach it directly. An interrupt sent to mksfx alone (by
// kill) is passed on to every process of the run, and noted in hold. A
// timeout stops them all, and so does an interrupt that has not ended the
// program within a few seconds; what the program leaves running when it
// ends is stopped then (told on standard error). mksfx is the subreaper of
// the run meanwhile, so that a process that leaves its parent or its process
// group stays within reach. False with *error when it could not be started.
bool run_child(const ChildRun &run, InterruptHold &hold, ChildEnd *end, std::string *error);

// The path of an executable program found along PATH, or empty.
std::string find_on_path(const std::string &name);

#endif
