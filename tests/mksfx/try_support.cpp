// mksfx try's test harness: the project, mksfx launched by the test, the
// virtual desktop.
#include "tests/mksfx/try_support.h"

#include <fcntl.h>
#include <glob.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace mksfx_try {

using lzh::shell_quoted;
using mksfx_command::Bytes;
using mksfx_command::build_dir;
using mksfx_command::CommandResult;
using mksfx_command::mksfx;
using mksfx_command::write_text;

// Builds installers in a temporary project, runs mksfx on them through a shell command or by fork
// and exec, and collects status and text. Project's methods share one folder: build packs the
// readme and any program given, try_it points TMPDIR at scratch, and left lists what stayed there.
// launch holds the child's pid and terminal itself, so it can act in mid-run, and exit_status
// reduces its result to one number. VirtualDesktop keeps an Xvfb process for its own lifetime;
// callers pass its display in Launch's environment, as launch clears DISPLAY first.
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
    // DOS loads a COM file at 100h and the code above is 34 (22h) bytes, so the name lands at
    // 122h, the address in mov dx. A change in the code's length must change that operand too.
    // sizeof counts the closing zero, which DOS needs to end the name.
    const char name[] = "C:\\SCREEN.BIN";
    code.insert(code.end(), name, name + sizeof name);
    return code;
}();

bool installed(const std::string &program)
{
    return lzh::run_command("command -v " + program + " >/dev/null") == 0;
}

std::vector<std::string> names_in(const std::string &directory)
{
    std::vector<std::string> names;
    glob_t found;
    // glob sorts its matches, so callers can compare the list with a fixed one; no match gives an
    // empty list.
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

std::string without_carriage_returns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// try_it hands scratch to mksfx as TMPDIR, so the folder has to exist before the first run.
Project::Project() { mkdir(scratch.c_str(), 0755); }

std::string Project::build(const std::string &stub_option, const std::string &program, const std::string &name,
                           const std::string &more)
{
    // Written anew for each build, so a changed readme goes into the next installer.
    write_text(dir.file("README.TXT"), readme);
    std::string installer = dir.file(name);
    // The packed name is what follows the last slash: "/demo/HELLO.COM" gives "HELLO.COM". Without
    // a slash, npos + 1 wraps to 0 and the whole string is kept.
    std::string run = program.empty() ? "" : " --run " + lzh::shell_quoted(program.substr(program.rfind('/') + 1)) +
                                                 " " + shell_quoted(program);
    // more is appended as it is and must bring its own leading space, as in " --overwrite
    // replace".
    CommandResult made = mksfx(dir, "create -q -o " + shell_quoted(installer) + " --title Try --dir '\\APP' " +
                                        stub_option + more + run + " " + shell_quoted(dir.file("README.TXT")));
    EXPECT_EQ(made.status, 0) << made.err;
    return installer;
}

std::string Project::program(const std::string &name, const Bytes &code)
{
    EXPECT_TRUE(lzh::write_file(dir.file(name), code));
    return dir.file(name);
}

CommandResult Project::try_it(const std::string &arguments, const std::string &environment)
{
    // environment comes last, so "DISPLAY=:99" there sets again what -u has removed.
    return mksfx(dir, "try " + arguments,
                 "env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR=" + shell_quoted(scratch) + " " + environment);
}

std::vector<std::string> Project::left() const { return names_in(scratch); }

Ended launch(const Launch &how, const lzh::TempDir &dir)
{
    const std::string out = dir.file("launch-out.txt"), err = dir.file("launch-err.txt");
    int terminal = -1, pipe_ends[2] = {-1, -1};
    if (how.streams == Launch::TERMINAL) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_TRUE(terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0);
    } else if (how.streams != Launch::FILES) {
        EXPECT_EQ(pipe(pipe_ends), 0);
        // Closed before the fork, so no process holds a reading end and a write to the pipe fails
        // at once.
        close(pipe_ends[0]);
    }
    const std::string terminal_name = terminal >= 0 ? ptsname(terminal) : "";
    std::string program = build_dir() + "/mksfx";
    std::vector<std::string> words = how.arguments;
    words.insert(words.begin(), "mksfx");
    std::vector<char *> argv;
    // argv points into words, which must not change from here until execv.
    for (std::string &word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // putenv keeps the pointer, not a copy; how outlives the exec, so the entries stay valid.
        for (const std::string &entry : how.environment)
            putenv(const_cast<char *>(entry.c_str()));
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (how.streams == Launch::TERMINAL) {
            // A session of its own, whose controlling terminal the pty is.
            setsid();
            // Opened after setsid: a session leader without a terminal gets this one as its
            // controlling terminal, which turns a written \x03 into SIGINT.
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
        // _exit keeps the forked copy from running the test's exit handlers or flushing its
        // buffers a second time.
        _exit(127);
    }
    if (pipe_ends[1] >= 0)
        close(pipe_ends[1]);
    Ended ended;
    // What the terminal shows, taken as it comes: a full one would stop mksfx.
    auto read_terminal = [&] {
        // The zero timeout below keeps a quiet terminal from blocking the loop that also watches
        // for the child's end.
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
            // mksfx may have written between the last read and its end.
            read_terminal();
            break;
        }
        // then runs at most once, and gets -1 for the terminal unless the streams are TERMINAL.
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
    // A signal that killed mksfx itself comes out negative: SIGTERM gives -15, while mksfx exiting
    // with 128 + SIGTERM gives 143.
    return WIFEXITED(ended.status) ? WEXITSTATUS(ended.status) : -WTERMSIG(ended.status);
}

VirtualDesktop::VirtualDesktop()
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
        // The writing end stays open across the exec, so Xvfb can use it by number.
        std::string fd = std::to_string(ready[1]);
        // Without -noreset it resets whenever its last client goes, which
        // SDL meets: it opens the display once to look, then again.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0", "800x600x24",
               (char *)nullptr);
        _exit(127);
    }
    // With this copy open, the read below would never see the end of the pipe if Xvfb failed to
    // start.
    close(ready[1]);
    // The server writes its display's number, then a line end, once it
    // takes clients; it fails when its pipe closes between the two.
    std::string number;
    char c = 0;
    while (pid > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ready[0]);
    // Only a complete line counts: "99\n" gives ":99", while a pipe that ends early leaves display
    // empty.
    if (c == '\n' && !number.empty())
        display = ":" + number;
}

VirtualDesktop::~VirtualDesktop()
{
    // pid is still -1 if nothing was started, and kill would take -1 as every process it may
    // signal.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

} // namespace mksfx_try
