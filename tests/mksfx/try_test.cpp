// mksfx try: a DOS installer in DOSBox from drive A: (without a display, and
// in a window on a virtual desktop), a Linux one here (natively, or under
// qemu-user), each on a new drive C: that is gone afterwards unless --keep
// names it, or on an earlier one (--drive); arguments after -- reach the
// installer and its status comes back. Whatever ends the run, nothing of it
// is left: no folder, no process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "stub_architectures.h"
#include "tests/lzh/host_tools.h"
#include "tests/mksfx/mksfx_command.h"
#include "tests/support/game_folder.h"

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

std::string text_of(const std::string &path)
{
    Bytes bytes;
    lzh::read_file(path, &bytes);
    return std::string(bytes.begin(), bytes.end());
}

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

// COM programs for DOS, assembled by hand. FOREVER.COM never ends; DUMP.COM
// writes the text screen (80x25 cells at B800:0000) to C:\SCREEN.BIN.
const Bytes FOREVER_PROGRAM = {0xEB, 0xFE};  // jmp $
const Bytes DUMP_PROGRAM = [] {
    Bytes code = {
        0xB4, 0x3C,        // mov ah, 3Ch: create
        0x31, 0xC9,        // xor cx, cx
        0xBA, 0x22, 0x01,  // mov dx, name (at 122h)
        0xCD, 0x21,        // int 21h
        0x89, 0xC3,        // mov bx, ax
        0xB8, 0x00, 0xB8,  // mov ax, 0B800h
        0x8E, 0xD8,        // mov ds, ax
        0x31, 0xD2,        // xor dx, dx
        0xB9, 0xA0, 0x0F,  // mov cx, 4000
        0xB4, 0x40,        // mov ah, 40h: write
        0xCD, 0x21,        // int 21h
        0xB4, 0x3E,        // mov ah, 3Eh: close
        0xCD, 0x21,        // int 21h
        0xB8, 0x00, 0x4C,  // mov ax, 4C00h
        0xCD, 0x21,        // int 21h
    };
    const char name[] = "C:\\SCREEN.BIN";
    code.insert(code.end(), name, name + sizeof name);
    return code;
}();

// A text screen's rows as text, each without its trailing blanks, up to the
// last that holds something.
std::string screen_rows(const std::string &screen)
{
    std::string text, pending;
    for (size_t row = 0; row < 25 && screen.size() == 4000; ++row) {
        std::string line;
        for (size_t column = 0; column < 80; ++column)
            line += screen[row * 160 + column * 2];
        line.erase(line.find_last_not_of(' ') + 1);
        pending += line + "\n";
        if (!line.empty()) {
            text += pending;
            pending.clear();
        }
    }
    return text;
}

// A line of the drive's listing that mksfx try prints at the end, its
// folders in a column as wide as the longest or 30 characters.
std::string listing_line(const std::string &folder, const std::string &files, size_t width = 30)
{
    return "\n  " + folder + std::string(width - folder.size(), ' ') + " " + files + "\n";
}

std::string without_carriage_returns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// A project whose installer holds README.TXT and the chained program, and
// the temporary folder that mksfx try makes its drives in.
struct Project {
    lzh::TempDir dir;
    std::string scratch = dir.file("tmp");
    std::string readme = "Read me.\r\n";

    Project() { mkdir(scratch.c_str(), 0755); }

    // The installer made with the stub option, chaining to program (a path,
    // packed) when it is given; more is added to create's options.
    std::string build(const std::string &stub_option, const std::string &program = "", const std::string &name = "SETUP.EXE",
                      const std::string &more = "")
    {
        write_text(dir.file("README.TXT"), readme);
        std::string installer = dir.file(name);
        std::string run = program.empty() ? "" : " --run " + lzh::shell_quoted(program.substr(program.rfind('/') + 1)) +
                                                     " " + shell_quoted(program);
        CommandResult made = mksfx(dir, "create -q -o " + shell_quoted(installer) + " --title Try --dir '\\APP' " +
                                            stub_option + more + run + " " + shell_quoted(dir.file("README.TXT")));
        EXPECT_EQ(made.status, 0) << made.err;
        return installer;
    }

    // A DOS program of the project, to chain to.
    std::string program(const std::string &name, const Bytes &code)
    {
        EXPECT_TRUE(lzh::write_file(dir.file(name), code));
        return dir.file(name);
    }

    // mksfx try with the arguments, without a display, its drives in scratch.
    CommandResult try_it(const std::string &arguments, const std::string &environment = "")
    {
        return mksfx(dir, "try " + arguments,
                     "env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR=" + shell_quoted(scratch) + " " + environment);
    }

    // What is left in scratch; each case expects nothing.
    std::vector<std::string> left() const { return names_in(scratch); }
};

// mksfx run by the test itself, for what a shell command cannot give it: a
// terminal of its own, a closed pipe, a signal or keys once it has started.
struct Launch {
    std::vector<std::string> arguments;    // after "mksfx"
    std::vector<std::string> environment;  // NAME=value over the test's, without DISPLAY
    enum { FILES, TERMINAL, CLOSED_OUTPUT, CLOSED_OUTPUT_AND_ERRORS } streams = FILES;
    std::function<bool()> started;         // polled until it holds, then `then` runs
    std::function<void(pid_t mksfx, int terminal)> then;
};

struct Ended {
    int status = -1;         // as waitpid gives it
    std::string out, err;    // standard output (or the terminal's text) and error
    bool started = false;
};

Ended launch(const Launch &how, const lzh::TempDir &dir)
{
    const std::string out = dir.file("launch-out.txt"), err = dir.file("launch-err.txt");
    int terminal = -1, pipe_ends[2] = {-1, -1};
    if (how.streams == Launch::TERMINAL) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_TRUE(terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0);
    } else if (how.streams != Launch::FILES) {
        EXPECT_EQ(pipe(pipe_ends), 0);
        close(pipe_ends[0]);
    }
    const std::string terminal_name = terminal >= 0 ? ptsname(terminal) : "";
    std::string program = build_dir() + "/mksfx";
    std::vector<std::string> words = how.arguments;
    words.insert(words.begin(), "mksfx");
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        for (const std::string &entry : how.environment)
            putenv(const_cast<char *>(entry.c_str()));
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (how.streams == Launch::TERMINAL) {
            // A session of its own, whose controlling terminal the pty is.
            setsid();
            int slave = open(terminal_name.c_str(), O_RDWR);
            for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
                dup2(slave, stream);
        } else {
            dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
            int output = how.streams == Launch::FILES ? open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : pipe_ends[1];
            int errors = how.streams == Launch::CLOSED_OUTPUT_AND_ERRORS ? pipe_ends[1]
                                                                         : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(output, STDOUT_FILENO);
            dup2(errors, STDERR_FILENO);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (pipe_ends[1] >= 0)
        close(pipe_ends[1]);
    Ended ended;
    // What the terminal shows, taken as it comes: a full one would stop mksfx.
    auto read_terminal = [&] {
        struct pollfd ready = {terminal, POLLIN, 0};
        char buffer[4096];
        ssize_t got;
        while (terminal >= 0 && poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) &&
               (got = read(terminal, buffer, sizeof buffer)) > 0)
            ended.out.append(buffer, (size_t)got);
    };
    for (;;) {
        read_terminal();
        if (waitpid(child, &ended.status, WNOHANG) == child) {
            read_terminal();
            break;
        }
        if (how.started && !ended.started && how.started()) {
            ended.started = true;
            if (how.then)
                how.then(child, terminal);
        }
        usleep(20 * 1000);
    }
    if (terminal >= 0)
        close(terminal);
    else
        ended.out = text_of(out);
    ended.err = text_of(err);
    return ended;
}

int exit_status(const Ended &ended)
{
    return WIFEXITED(ended.status) ? WEXITSTATUS(ended.status) : -WTERMSIG(ended.status);
}

// An X server of the test's own, with no screen but memory: a desktop for
// DOSBox's window. Empty display without Xvfb.
struct VirtualDesktop {
    pid_t pid = -1;
    std::string display;

    VirtualDesktop()
    {
        if (!installed("Xvfb"))
            return;
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            close(ready[0]);
            std::string fd = std::to_string(ready[1]);
            // Without -noreset it resets whenever its last client goes, which
            // SDL meets: it opens the display once to look, then again.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0", "800x600x24",
                   (char *)nullptr);
            _exit(127);
        }
        close(ready[1]);
        // The server writes its display's number, then a line end, once it
        // takes clients; it fails when its pipe closes between the two.
        std::string number;
        char c = 0;
        while (pid > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (c == '\n' && !number.empty())
            display = ":" + number;
    }
    ~VirtualDesktop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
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
    CommandResult run = project.try_it(shell_quoted(installer) + " --keep " + shell_quoted(kept) + " -- '/D:C:\\APP' /Q /R");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Hello from the Demo Application!\r\n") << run.out;
    // The installer on drive A:, started from C:\, as from a floppy: drive C: holds only what it made.
    EXPECT_EQ(run.err.find("Running A:\\SETUP.EXE /D:C:\\APP /Q /R in DOSBox (no display: no window, no keys) on drive C: " +
                           kept + ", a new empty folder.\n"),
              0u)
        << run.err;
    EXPECT_NE(run.err.find(listing_line("C:\\APP\\", "2 files, 57 bytes")), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("SETUP.EXE exited with errorlevel 0.\nDrive C: is kept in " + kept + ".\n"), std::string::npos)
        << run.err;
    // Nothing of DOSBox's own (its banner, a mount, the helper batch file) was left on the DOS
    // screen, which is shown here without a window.
    EXPECT_NE(run.err.find(", a new empty folder.\nDrive C: holds:\n"), std::string::npos) << run.err;
    EXPECT_EQ(names_in(kept), (std::vector<std::string>{"APP"}));
    EXPECT_EQ(text_of(kept + "/APP/README.TXT"), project.readme);

    // The errorlevel of an option the installer refuses is mksfx's status;
    // the drive goes with DOSBox's files.
    run = project.try_it(shell_quoted(installer) + " -- /Z");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("SETUP.EXE exited with errorlevel 2.\nDrive C: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" is removed again (--keep DIR keeps it).\n"), std::string::npos) << run.err;
    EXPECT_EQ(project.left(), std::vector<std::string>{});

    const struct {
        std::string arguments, environment;
        int status;
        std::string message;
    } refused[] = {
        {"", "", 2, "mksfx: without a display (DISPLAY or WAYLAND_DISPLAY) DOSBox shows no window and takes no keys"},
        {"-- '/D:C:\\APP>NUL'", "", 2, "mksfx: the installer's arguments hold '>', which DOS's shell would not pass on"},
        {"-- '/D:C:\\A|B'", "", 2, "mksfx: the installer's arguments hold '|', which DOS's shell would not pass on"},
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
        EXPECT_EQ(project.left(), std::vector<std::string>{});
    }
}

// The README's examples on a game folder, pasted into a shell: made, and
// tried with the backslash quoted, it installs the tree, which try shows
// folder by folder; unquoted, the shell takes the backslash, and what the
// installer says about the destination it got is shown, with the command
// as DOS took it.
TEST(MksfxTry, TheReadmeExampleRunsAsWrittenAndShowsWhatTheInstallerSays)
{
    if (!installed("dosbox"))
        GTEST_SKIP() << "dosbox is not installed (scripts/setup.sh installs it)";
    Project project;
    game_folder::make(project.dir.file("mygame"));
    const std::string in_project =
        "cd " + shell_quoted(project.dir.path) + " && env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR=" + shell_quoted(project.scratch);
    ASSERT_EQ(mksfx(project.dir, "create -o MYGAME.EXE mygame/", in_project).status, 0);
    CommandResult run = mksfx(project.dir, R"(try MYGAME.EXE -- '/D:C:\MYGAME' /Q)", in_project);
    EXPECT_EQ(run.status, 0) << run.err;
    size_t root_bytes = 0;
    for (const game_folder::File &file : game_folder::files())
        if (file.installed.find('\\') == std::string::npos)
            root_bytes += file.contents.size();
    std::string tree = "Drive C: holds:\n";
    for (const auto &folder : {std::make_pair("C:\\MYGAME\\", "6 files, " + mksfx_command::grouped(root_bytes) + " bytes"),
                               std::make_pair("C:\\MYGAME\\MUSIC\\", std::string("no files")),
                               std::make_pair("C:\\MYGAME\\SAVES\\", std::string("1 file, 16 bytes")),
                               std::make_pair("C:\\MYGAME\\SAVES\\OLDSAV~1\\", std::string("1 file, 16 bytes")),
                               std::make_pair("C:\\MYGAME\\SAVES\\OLDSAV~1\\EMPTY\\", std::string("no files"))})
        tree += listing_line(folder.first, folder.second, 31).substr(1);
    EXPECT_NE(run.err.find(tree), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("MYGAME.EXE exited with errorlevel 0."), std::string::npos) << run.err;

    run = mksfx(project.dir, R"(try MYGAME.EXE -- /D:C:\MYGAME /Q)", in_project);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Running A:\\MYGAME.EXE /D:C:MYGAME /Q in DOSBox"), std::string::npos) << run.err;
    // The installer's error reaches the user, from its standard output or the DOS screen.
    EXPECT_NE((run.out + run.err).find("Error: Use the form D:\\DEST"), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.err.find("Drive C: holds nothing from the installer.\nMYGAME.EXE exited with errorlevel 1.\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(project.left(), std::vector<std::string>{});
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

// --drive runs on a drive as an earlier try kept it: the second installer
// replaces the first one's file, and drive C: holds nothing else after.
TEST(MksfxTry, DriveRunsOnAnEarlierDriveAsItIsForAReinstall)
{
    if (!installed("dosbox"))
        GTEST_SKIP() << "dosbox is not installed (scripts/setup.sh installs it)";
    Project project;
    std::string first = project.build("--stub dos", "", "FIRST.EXE");
    project.readme = "Read me, second edition.\r\n";
    std::string second = project.build("--stub dos", "", "SECOND.EXE", " --overwrite replace");
    std::string drive = project.dir.file("drive");
    CommandResult run = project.try_it(shell_quoted(first) + " --keep " + shell_quoted(drive) + " -- '/D:C:\\APP' /Q");
    ASSERT_EQ(run.status, 0) << run.err;
    write_text(drive + "/NOTES.TXT", "the user's own\r\n");
    run = project.try_it(shell_quoted(second) + " --drive " + shell_quoted(drive) + " -- '/D:C:\\APP' /Q");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("on drive C: " + drive + ", as it is.\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(listing_line("C:\\", "1 file, 16 bytes") + "  C:\\APP\\"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Drive C: is kept in " + drive + ".\n"), std::string::npos) << run.err;
    EXPECT_EQ(names_in(drive), (std::vector<std::string>{"APP", "NOTES.TXT"}));
    EXPECT_EQ(text_of(drive + "/APP/README.TXT"), project.readme);
    EXPECT_EQ(project.left(), std::vector<std::string>{});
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
    EXPECT_NE(run.err.find("Running " + installer + " on this terminal in " + kept + ", its drive C:, a new empty folder."),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(installer + " exited with status 0.\nDrive C: is kept in " + kept + ".\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(text_of(kept + "/app/README.TXT"), project.readme);

    // Its status comes back: 2 for an option it does not know.
    run = project.try_it(shell_quoted(installer) + " -- --bogus");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(installer + " exited with status 2."), std::string::npos) << run.err;
    EXPECT_EQ(project.left(), std::vector<std::string>{});

    // A folder to keep the drive in must be new or empty; --drive takes it as it is.
    run = project.try_it(shell_quoted(installer) + " --drive " + shell_quoted(kept) + " -- --check");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(" in " + kept + ", its drive C:, as it is.\n"), std::string::npos) << run.err;
    const struct {
        std::string options;
        int status;
        std::string message;
    } refused[] = {
        {"--keep " + shell_quoted(kept), 1,
         "mksfx: --keep " + kept + ": holds files already; name a new or empty folder (--drive DIR runs on it as it is)"},
        {"--drive " + shell_quoted(kept + "/none"), 1, "mksfx: --drive " + kept + "/none: no such folder; --keep DIR makes one"},
        {"--drive " + shell_quoted(kept + "/app/README.TXT"), 1, "mksfx: --drive " + kept + "/app/README.TXT: is not a folder"},
        {"--drive " + shell_quoted(kept) + " --keep " + shell_quoted(project.dir.file("new")), 2, "mksfx: try: "},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.options);
        run = project.try_it(shell_quoted(installer) + " " + c.options + " -- --check");
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.find(c.message), 0u) << run.err;
        EXPECT_FALSE(exists(project.dir.file("new")));
    }
    EXPECT_EQ(names_in(kept), std::vector<std::string>{"app"});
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
    EXPECT_EQ(project.left(), std::vector<std::string>{});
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

// In DOSBox's window the user sees what a DOS machine shows: the command at
// the prompt and the installer's own lines (DUMP.COM, chained, keeps the
// screen as it is then), then a DOS prompt that takes EXIT, typed as keys.
TEST(MksfxTry, TheWindowShowsTheInstallerAndTheUsersPromptOnly)
{
    if (!installed("dosbox") || !installed("xdotool"))
        GTEST_SKIP() << "dosbox or xdotool is not installed (scripts/setup.sh installs them)";
    VirtualDesktop desktop;
    if (desktop.display.empty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    Project project;
    std::string installer = project.build("--stub dos", project.program("DUMP.COM", DUMP_PROGRAM));
    // The installer's lines, as it prints them without a window.
    CommandResult headless = project.try_it(shell_quoted(installer) + " -- '/D:C:\\APP' /R");
    ASSERT_EQ(headless.status, 0) << headless.err;
    ASSERT_NE(headless.out.find("README.TXT"), std::string::npos) << headless.out;

    std::string kept = project.dir.file("kept"), screen = kept + "/SCREEN.BIN";
    Launch how;
    how.arguments = {"try", installer, "--keep", kept, "--timeout", "60", "--", "/D:C:\\APP", "/R"};
    how.environment = {"TMPDIR=" + project.scratch, "DISPLAY=" + desktop.display};
    how.started = [&] { return text_of(screen).size() == 4000; };
    how.then = [&](pid_t, int) {
        EXPECT_EQ(lzh::run_command("export DISPLAY=" + desktop.display +
                                   "; xdotool mousemove 20 20 && xdotool type --delay 50 exit && xdotool key Return"),
                  0);
    };
    Ended ended = launch(how, project.dir);
    EXPECT_TRUE(ended.started);
    EXPECT_EQ(exit_status(ended), 0) << ended.err;
    EXPECT_NE(ended.err.find("(its window; EXIT at the DOS prompt ends it)"), std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find("SETUP.EXE exited with errorlevel 0.\n"), std::string::npos) << ended.err;
    // Empty rows at the foot do not show (the line end behind the closing
    // text, which mksfx ended with its own as a program is chained).
    std::string lines = without_carriage_returns(headless.out);
    while (lines.size() >= 2 && lines.compare(lines.size() - 2, 2, "\n\n") == 0)
        lines.pop_back();
    EXPECT_EQ(screen_rows(text_of(screen)), "C:\\>A:\\SETUP.EXE /D:C:\\APP /R\n" + lines);
    EXPECT_EQ(project.left(), std::vector<std::string>{});
}

} // namespace
