// mksfx try: a DOS installer in DOSBox without a display, a Linux one here
// (natively, or under qemu-user), each on a new drive C: that is gone
// afterwards unless --keep names it; arguments after -- reach the installer
// and its status comes back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stub_architectures.h"
#include "tests/lzh/host_tools.h"
#include "tests/mksfx/mksfx_command.h"

namespace {

using lzh::shell_quoted;
using mksfx_command::Bytes;
using mksfx_command::build_dir;
using mksfx_command::CommandResult;
using mksfx_command::exists;
using mksfx_command::mksfx;
using mksfx_command::write_text;

bool installed(const std::string &program)
{
    return lzh::run_command("command -v " + program + " >/dev/null") == 0;
}

std::vector<std::string> names_in(const std::string &directory)
{
    std::vector<std::string> names;
    glob_t found;
    if (glob((directory + "/*").c_str(), 0, nullptr, &found) == 0)
        for (size_t i = 0; i < found.gl_pathc; ++i)
            names.push_back(std::string(found.gl_pathv[i]).substr(directory.size() + 1));
    globfree(&found);
    return names;
}

// A project whose installer holds README.TXT and the chained program, and
// the temporary folder that mksfx try makes its drives in.
struct Project {
    lzh::TempDir dir;
    std::string scratch = dir.file("tmp");
    std::string readme = "Read me.\r\n";

    Project() { mkdir(scratch.c_str(), 0755); }

    // The installer made with the stub option, chaining to program (a path,
    // packed) when it is given.
    std::string build(const std::string &stub_option, const std::string &program = "", const std::string &name = "SETUP.EXE")
    {
        write_text(dir.file("README.TXT"), readme);
        std::string installer = dir.file(name);
        std::string run = program.empty() ? "" : " --run " + lzh::shell_quoted(program.substr(program.rfind('/') + 1)) +
                                                     " " + shell_quoted(program);
        CommandResult made = mksfx(dir, "create -q -o " + shell_quoted(installer) + " --title Try --dir '\\APP' " +
                                            stub_option + run + " " + shell_quoted(dir.file("README.TXT")));
        EXPECT_EQ(made.status, 0) << made.err;
        return installer;
    }

    // mksfx try with the arguments, without a display, its drives in scratch.
    CommandResult try_it(const std::string &arguments, const std::string &environment = "")
    {
        return mksfx(dir, "try " + arguments,
                     "env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR=" + shell_quoted(scratch) + " " + environment);
    }
};

TEST(MksfxTry, DosInstallerRunsInDosboxWithItsArgumentsAndGivesItsErrorlevel)
{
    if (!installed("dosbox"))
        GTEST_SKIP() << "dosbox is not installed (scripts/setup.sh installs it)";
    Project project;
    std::string installer = project.build("--stub dos", std::string(SFX_SOURCE_DIR) + "/examples/demo/HELLO.COM");
    std::string kept = project.dir.file("kept");
    // Installed, then HELLO.COM chained; what DOS printed comes out here.
    CommandResult run = project.try_it(shell_quoted(installer) + " --keep " + shell_quoted(kept) + " -- /D:C:\\\\APP /Q /R");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Hello from the Demo Application!\r\n") << run.out;
    EXPECT_NE(run.err.find("Running SETUP.EXE in DOSBox (no display: no window, no keys) on drive C: " + kept), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("\n  C:\\APP\\ "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" 2 files, 57 bytes\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("SETUP.EXE exited with errorlevel 0.\nDrive C: is kept in " + kept + ".\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(names_in(kept), (std::vector<std::string>{"APP", "SETUP.EXE"}));
    Bytes bytes;
    EXPECT_TRUE(lzh::read_file(kept + "/APP/README.TXT", &bytes) && bytes == Bytes(project.readme.begin(), project.readme.end()));

    // The errorlevel of an option the installer refuses is mksfx's status;
    // the drive goes with DOSBox's files.
    run = project.try_it(shell_quoted(installer) + " -- /Z");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("SETUP.EXE exited with errorlevel 2.\nDrive C: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" is removed again (--keep DIR keeps it).\n"), std::string::npos) << run.err;
    EXPECT_EQ(lzh::entry_count(project.scratch), 0u);

    const struct {
        std::string arguments, environment;
        int status;
        std::string message;
    } refused[] = {
        {"", "", 2, "mksfx: without a display (DISPLAY or WAYLAND_DISPLAY) DOSBox shows no window and takes no keys"},
        {"-- '/D:C:\\APP>NUL'", "", 2, "mksfx: the installer's arguments hold '>', which DOS's shell would not pass on"},
        {"-- " + std::string(127, 'x'), "", 2, "mksfx: the installer's arguments take 127 characters; DOS passes at most 126"},
        {"-- /L", "PATH=/nonexistent", 1,
         "mksfx: DOSBox is not installed: it comes in Debian's package dosbox (apt-get install dosbox)"},
        // A desktop that cannot be reached ends DOSBox, which never draws in the terminal instead.
        {"", "DISPLAY=:99", 1, "mksfx: DOSBox ended (its window closed?) before the installer did; its last lines:\n"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.arguments + " " + c.environment);
        run = project.try_it(shell_quoted(installer) + " " + c.arguments, c.environment);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(lzh::entry_count(project.scratch), 0u);
    }
}

TEST(MksfxTry, LinuxInstallerRunsHereInANewFolder)
{
    Project project;
    std::string installer = project.build("--stub " SFX_HOST_STUB, "", "setup");
    std::string kept = project.dir.file("kept");
    CommandResult run =
        project.try_it(shell_quoted(installer) + " --keep " + shell_quoted(kept) + " -- --target app --quiet");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Running " + installer + " on this terminal in " + kept + ", a new folder that is its drive C:."),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(installer + " exited with status 0.\nDrive C: is kept in " + kept + ".\n"), std::string::npos)
        << run.err;
    Bytes bytes;
    EXPECT_TRUE(lzh::read_file(kept + "/app/README.TXT", &bytes) && bytes == Bytes(project.readme.begin(), project.readme.end()));

    // Its status comes back: 2 for an option it does not know.
    run = project.try_it(shell_quoted(installer) + " -- --bogus");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(installer + " exited with status 2."), std::string::npos) << run.err;
    EXPECT_EQ(lzh::entry_count(project.scratch), 0u);
    // A folder to keep the drive in must be new or empty.
    run = project.try_it(shell_quoted(installer) + " --keep " + shell_quoted(kept) + " -- --check");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find("mksfx: --keep " + kept + ": holds files already"), 0u) << run.err;
    // What is no installer is not run.
    run = project.try_it(shell_quoted(project.dir.file("README.TXT")));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no installer payload"), std::string::npos) << run.err;
}

TEST(MksfxTry, ForeignLinuxInstallerRunsUnderQemuOrIsRefused)
{
    const char *foreign = strcmp(SFX_HOST_STUB, "linux-arm64") == 0 ? "linux-x86_64" : "linux-arm64";
    if (!exists(build_dir() + "/sfx-stub-" + foreign))
        GTEST_SKIP() << foreign << " stub not built";
    Project project;
    std::string installer = project.build(std::string("--stub ") + foreign, "", "setup");
    std::string qemu = std::string("qemu-") + (strcmp(foreign, "linux-arm64") == 0 ? "aarch64" : "x86_64") + "-static";
    if (installed(qemu)) {
        CommandResult run = project.try_it(shell_quoted(installer) + " -- --check");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("README.TXT"), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(" under "), std::string::npos) << run.err;
    }
    CommandResult run = project.try_it(shell_quoted(installer) + " -- --check", "PATH=/nonexistent");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find(std::string("mksfx: ") + installer + " is a " + foreign + " installer, which this " SFX_HOST_STUB +
                           " machine runs only under qemu-user: install Debian's package qemu-user-static"),
              0u)
        << run.err;
    EXPECT_EQ(lzh::entry_count(project.scratch), 0u);
}

// SIGTERM sent to mksfx alone reaches the installer (here a program it
// chained to, waiting); the drive goes, and mksfx ends with 128 + 15.
TEST(MksfxTry, AnInterruptEndsTheInstallerAndRemovesTheDrive)
{
    Project project;
    write_text(project.dir.file("WAIT"), "#!/bin/sh\nexec sleep 30\n");
    std::string installer = project.build("--stub " SFX_HOST_STUB, project.dir.file("WAIT"), "setup");
    std::string program = build_dir() + "/mksfx";
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        setenv("TMPDIR", project.scratch.c_str(), 1);
        execl(program.c_str(), "mksfx", "try", installer.c_str(), "--", "--target", "app", "--run", (char *)nullptr);
        _exit(127);
    }
    ASSERT_GT(child, 0);
    bool waiting = false;
    for (int i = 0; i < 2000 && !waiting; ++i) {
        glob_t found;
        waiting = glob((project.scratch + "/mksfx-try-*/app/WAIT").c_str(), 0, nullptr, &found) == 0;
        globfree(&found);
        if (!waiting)
            usleep(5000);
    }
    // The chained program has a moment to take the installer's place.
    usleep(200 * 1000);
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(waiting);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    EXPECT_EQ(lzh::entry_count(project.scratch), 0u);
}

} // namespace
