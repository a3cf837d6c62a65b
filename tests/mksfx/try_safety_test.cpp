// mksfx try's safety: a % anywhere reaches DOS as itself; whatever ends
// the run (its timeout, a signal, Ctrl-C, the installer's own end, a closed
// pipe), nothing of it is left: no folder, no process of its tree.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "stub_architectures.h"
#include "tests/lzh/host_tools.h"
#include "tests/mksfx/mksfx_command.h"
#include "tests/mksfx/try_support.h"

namespace {

using lzh::shell_quoted;
using mksfx_command::CommandResult;
using mksfx_command::mksfx;
using mksfx_command::write_text;
using namespace mksfx_try;

// Whether the process runs (a zombie has ended); one that does is ended,
// so that no case leaves it to the next.
bool still_running(pid_t pid)
{
    std::string stat = text_of("/proc/" + std::to_string(pid) + "/stat");
    size_t name_end = stat.rfind(')');
    bool running = name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z';
    if (running)
        kill(pid, SIGKILL);
    return running;
}

// The numbers a program of the run wrote in the file, once it holds a line.
std::vector<pid_t> pids_in(const std::string &path)
{
    std::vector<pid_t> pids;
    std::string text = text_of(path);
    if (text.find('\n') == std::string::npos)
        return pids;
    for (const char *at = text.c_str(); *at;) {
        char *end;
        long pid = strtol(at, &end, 10);
        if (end == at)
            break;
        pids.push_back((pid_t)pid);
        at = end;
    }
    return pids;
}

// A % anywhere (TMPDIR, --keep, the installer's name, its arguments) stays
// itself: DOS's batch language would take %NOPE% for a variable and mount,
// run and write into the folders named without it, made here as decoys.
TEST(MksfxTry, PercentSignsInPathsNamesAndArgumentsReachDosAsThemselves)
{
    if (!installed("dosbox"))
        GTEST_SKIP() << "dosbox is not installed (scripts/setup.sh installs it)";
    Project project;
    std::string installer = project.build("--stub dos", "", "T%NOPE%.EXE");
    std::string scratch = project.dir.file("t%NOPE%x"), kept = project.dir.file("k%NOPE%x");
    for (const std::string &folder : {scratch, project.dir.file("tx"), project.dir.file("kx")})
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    CommandResult run = mksfx(project.dir,
                              "try " + shell_quoted(installer) + " --keep " + shell_quoted(kept) + " -- '/D:C:\\50%NOPE%' /Q",
                              "env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR=" + shell_quoted(scratch));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Running A:\\T%NOPE%.EXE /D:C:\\50%NOPE% /Q in DOSBox"), std::string::npos) << run.err;
    EXPECT_EQ(text_of(kept + "/50%NOPE%/README.TXT"), project.readme);
    EXPECT_EQ(names_in(scratch), std::vector<std::string>{});
    EXPECT_EQ(names_in(project.dir.file("tx")), std::vector<std::string>{});
    EXPECT_EQ(names_in(project.dir.file("kx")), std::vector<std::string>{});
}

// A Linux installer on a terminal of its own chains to a program that
// starts a long-running child in the background and then waits itself (or
// ends at once). However the run ends, both processes end with it and the
// drive goes; mksfx's status is the installer's, or 128 and the interrupt.
TEST(MksfxTry, EveryEndingOfALinuxRunInATerminalEndsWhatItStarted)
{
    Project project;
    std::string pids = project.dir.file("pids");
    // Both ignore the hangup that the terminal's end sends, as a daemon does.
    write_text(project.dir.file("WAIT"), "#!/bin/sh\ntrap '' HUP\nsleep 300 &\necho \"$! $$\" > " + shell_quoted(pids) +
                                             "\nexec sleep \"${TRY_WAIT:-300}\"\n");
    std::string installer = project.build("--stub " SFX_HOST_STUB, project.dir.file("WAIT"), "setup");
    const struct {
        const char *ending;
        std::vector<std::string> options, environment;
        std::function<void(pid_t mksfx_pid, int terminal)> action;
        int status;
        std::string message;
    } endings[] = {
        {"timeout", {"--timeout", "1"}, {}, nullptr, 128 + SIGTERM, "setup was stopped after 1 second.\n"},
        {"SIGTERM to mksfx alone", {}, {}, [](pid_t mksfx_pid, int) { kill(mksfx_pid, SIGTERM); }, 128 + SIGTERM,
         "setup was ended by signal 15"},
        {"Ctrl-C on the terminal", {}, {},
         [](pid_t, int terminal) { EXPECT_EQ(write(terminal, "\x03", 1), 1); }, 128 + SIGINT, "setup was ended by signal 2"},
        {"the installer's own end", {}, {"TRY_WAIT=0"}, nullptr, 0,
         "The run left 1 program running, which mksfx stopped.\n"},
    };
    for (const auto &c : endings) {
        SCOPED_TRACE(c.ending);
        unlink(pids.c_str());
        Launch how;
        how.arguments = {"try", installer};
        how.arguments.insert(how.arguments.end(), c.options.begin(), c.options.end());
        for (const char *argument : {"--", "--target", "app", "--run", "--quiet"})
            how.arguments.push_back(argument);
        how.environment = c.environment;
        how.environment.push_back("TMPDIR=" + project.scratch);
        how.streams = Launch::TERMINAL;
        how.started = [&] { return pids_in(pids).size() == 2; };
        how.then = c.action;
        Ended ended = launch(how, project.dir);
        if (c.action)
            EXPECT_TRUE(ended.started) << ended.out;
        EXPECT_EQ(exit_status(ended), c.status) << ended.out;
        EXPECT_NE(without_carriage_returns(ended.out).find(c.message), std::string::npos) << ended.out;
        std::vector<pid_t> started = pids_in(pids);
        EXPECT_EQ(started.size(), 2u);
        for (pid_t pid : started)
            EXPECT_FALSE(still_running(pid)) << pid;
        EXPECT_EQ(project.left(), std::vector<std::string>{});
    }
}

// Standard output (and error) closed by its reader, as in `mksfx try X |
// true`: mksfx is not ended by SIGPIPE, leaves neither drive nor DOSBox's
// folder, and gives the installer's errorlevel.
TEST(MksfxTry, AClosedPipeTakesNothingAndLeavesNothing)
{
    if (!installed("dosbox"))
        GTEST_SKIP() << "dosbox is not installed (scripts/setup.sh installs it)";
    Project project;
    std::string installer = project.build("--stub dos", std::string(SFX_SOURCE_DIR) + "/examples/demo/HELLO.COM");
    for (auto streams : {Launch::CLOSED_OUTPUT, Launch::CLOSED_OUTPUT_AND_ERRORS}) {
        SCOPED_TRACE(streams);
        Launch how;
        how.arguments = {"try", installer, "--", "/D:C:\\APP", "/Q", "/R"};
        how.environment = {"TMPDIR=" + project.scratch};
        how.streams = streams;
        Ended ended = launch(how, project.dir);
        EXPECT_EQ(exit_status(ended), 0) << ended.err;
        if (streams == Launch::CLOSED_OUTPUT)
            EXPECT_NE(ended.err.find("SETUP.EXE exited with errorlevel 0.\n"), std::string::npos) << ended.err;
        EXPECT_EQ(project.left(), std::vector<std::string>{});
    }
}

// DOSBox started by a wrapper that keeps it as its child, as some systems'
// dosbox commands do, and a chained program that never ends: the timeout
// ends the wrapper and DOSBox, without a window and in one.
TEST(MksfxTry, ATimeoutEndsDosboxAndWhatStartedIt)
{
    if (!installed("dosbox"))
        GTEST_SKIP() << "dosbox is not installed (scripts/setup.sh installs it)";
    Project project;
    std::string installer = project.build("--stub dos", project.program("FOREVER.COM", FOREVER_PROGRAM));
    std::string real = lzh::run_command("command -v dosbox > " + shell_quoted(project.dir.file("real"))) == 0
                           ? text_of(project.dir.file("real"))
                           : "";
    real.erase(real.find_last_not_of('\n') + 1);
    std::string wrappers = project.dir.file("bin"), pids = project.dir.file("pids");
    ASSERT_EQ(mkdir(wrappers.c_str(), 0755), 0);
    write_text(wrappers + "/dosbox", "#!/bin/sh\n" + shell_quoted(real) + " \"$@\" &\necho \"$! $$\" > " +
                                         shell_quoted(pids) + "\nwait\n");
    ASSERT_EQ(chmod((wrappers + "/dosbox").c_str(), 0755), 0);
    VirtualDesktop desktop;
    for (bool window : {false, true}) {
        SCOPED_TRACE(window ? "window" : "no window");
        if (window && desktop.display.empty()) {
            printf("Xvfb is not installed (scripts/setup.sh installs it): no window case\n");
            continue;
        }
        unlink(pids.c_str());
        Launch how;
        how.arguments = {"try", installer, "--timeout", "2", "--", "/D:C:\\APP", "/Q", "/R"};
        how.environment = {"TMPDIR=" + project.scratch, "PATH=" + wrappers + ":" + getenv("PATH")};
        if (window)
            how.environment.push_back("DISPLAY=" + desktop.display);
        Ended ended = launch(how, project.dir);
        EXPECT_EQ(exit_status(ended), 1) << ended.err;
        EXPECT_NE(ended.err.find("mksfx: DOSBox was stopped after 2 seconds: the installer had not ended"), std::string::npos)
            << ended.err;
        std::vector<pid_t> started = pids_in(pids);
        EXPECT_EQ(started.size(), 2u);
        for (pid_t pid : started)
            EXPECT_FALSE(still_running(pid)) << pid;
        EXPECT_EQ(project.left(), std::vector<std::string>{});
    }
}

} // namespace
