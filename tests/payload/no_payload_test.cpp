// The stub without a payload, run as its own process on a terminal: it prints
// the one line and sends the terminal nothing else (no screen switch, no
// cursor or mode sequences).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace {

std::string stub_path()
{
    return SFX_STUB_PATH;
}

// Runs program with a fresh terminal (in raw mode, so bytes arrive as sent) as
// its standard input, output and error; gives what it wrote and its status.
std::string run_on_terminal(const std::string &program, int *status)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return "no terminal";
    std::string slave_name = ptsname(master);
    pid_t child = fork();
    if (child == 0) {
        setsid();
        int slave = open(slave_name.c_str(), O_RDWR);
        struct termios mode;
        tcgetattr(slave, &mode);
        cfmakeraw(&mode);
        tcsetattr(slave, TCSANOW, &mode);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        execl(program.c_str(), program.c_str(), (char *)nullptr);
        _exit(127);
    }
    std::string output;
    char buffer[512];
    for (;;) {
        struct pollfd watch = {master, POLLIN, 0};
        if (poll(&watch, 1, 10000) <= 0)
            break;
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0)
            break;   // EIO once the child's side is closed
        output.append(buffer, (size_t)got);
    }
    kill(child, SIGKILL);
    waitpid(child, status, 0);
    close(master);
    return output;
}

TEST(NoPayload, StubPrintsTheErrorAndLeavesTheTerminalAlone)
{
    ASSERT_EQ(access(stub_path().c_str(), X_OK), 0) << stub_path();
    int status = 0;
    std::string output = run_on_terminal(stub_path(), &status);
    EXPECT_EQ(output, "Error: SFX has no data!\n");
    EXPECT_TRUE(WIFEXITED(status)) << status;
}

} // namespace
