/*
 * Runs a function in a forked child whose standard input and output are two pipes or a fresh
 * pseudo-terminal, and gathers what it writes and how it ended. The parent reads until the child's
 * side closes or stays silent too long, then reaps it. Pipe input is written before the reading
 * starts, terminal input after the first output. Standard error stays that of the test binary.
 */
#include "tests/platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

ChildResult run_in_child(const std::function<int()> &body, const std::string &input, bool terminal)
{
    ChildResult result;
    int input_pipe[2];
    int output_pipe[2];
    if (pipe(input_pipe) != 0 || pipe(output_pipe) != 0)
        return result;
    int master = -1;
    std::string slave_name;
    if (terminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return result;
        slave_name = ptsname(master);
    }
    pid_t child = fork();
    if (child == 0) {
        int in = input_pipe[0];
        int out = output_pipe[1];
        if (terminal) {
            setsid();
            in = out = open(slave_name.c_str(), O_RDWR);
        }
        dup2(in, 0);
        dup2(out, 1);
        // Without this the child would itself hold a writing end of its input, and its standard
        // input would never end.
        close(input_pipe[1]);
        close(output_pipe[0]);
        alarm(10);   // a child that hangs ends all the same
        // _exit skips the exit handlers and stdio buffers inherited from the test binary, so body
        // must flush what it prints through stdio.
        _exit(body());
    }
    close(input_pipe[0]);
    // The read below sees the end of the pipe only when no writing end is left open, this copy
    // included.
    close(output_pipe[1]);
    bool typed = false;
    auto type_input = [&] {
        int target = terminal ? master : input_pipe[1];
        if (!input.empty() && write(target, input.data(), input.size()) != (ssize_t)input.size())
            result.output = "input not written";
        close(input_pipe[1]);
        typed = true;
    };
    if (!terminal)
        type_input();
    int source = terminal ? master : output_pipe[0];
    char buffer[4096];
    for (;;) {
        struct pollfd watch = {source, POLLIN, 0};
        // The wait starts anew with each read and is longer than the child's alarm of 10 seconds,
        // so the alarm normally strikes first and shows as the result's signal.
        if (poll(&watch, 1, 15000) <= 0) {
            kill(child, SIGKILL);   // hung: the alarm did not end it either
            break;
        }
        ssize_t got = read(source, buffer, sizeof buffer);
        if (got <= 0)
            break;   // end of pipe, or EIO once the terminal's other side is closed
        result.output.append(buffer, (size_t)got);
        if (!typed)
            type_input();
    }
    if (!typed)
        close(input_pipe[1]);
    int status = 0;
    waitpid(child, &status, 0);
    if (terminal) {
        struct termios mode;
        // The mode has to be read before master is closed.
        result.canonical_after = tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON);
        close(master);
    }
    close(output_pipe[0]);
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}
