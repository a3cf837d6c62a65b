// The harness of mksfx try's tests: a project whose installer try runs, on
// drives made in a scratch folder of its own; mksfx run by the test itself
// (on a terminal, with a closed pipe, interrupted once started); an X server
// of the test's own for DOSBox's window; and what a run left behind.
#ifndef TESTS_MKSFX_TRY_SUPPORT_H
#define TESTS_MKSFX_TRY_SUPPORT_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/lzh/host_tools.h"
#include "tests/mksfx/mksfx_command.h"

namespace mksfx_try {

// COM programs for DOS, assembled by hand. FOREVER.COM never ends; DUMP.COM
// writes the text screen (80x25 cells at B800:0000) to C:\SCREEN.BIN.
extern const mksfx_command::Bytes FOREVER_PROGRAM;
extern const mksfx_command::Bytes DUMP_PROGRAM;

bool installed(const std::string &program);

std::vector<std::string> names_in(const std::string &directory);

std::string text_of(const std::string &path);

std::string without_carriage_returns(std::string text);

// A project whose installer holds README.TXT and the chained program, and
// the temporary folder that mksfx try makes its drives in.
struct Project {
    lzh::TempDir dir;
    std::string scratch = dir.file("tmp");
    std::string readme = "Read me.\r\n";

    Project();

    // The installer made with the stub option, chaining to program (a path,
    // packed) when it is given; more is added to create's options.
    std::string build(const std::string &stub_option, const std::string &program = "", const std::string &name = "SETUP.EXE",
                      const std::string &more = "");

    // A DOS program of the project, to chain to.
    std::string program(const std::string &name, const mksfx_command::Bytes &code);

    // mksfx try with the arguments, without a display, its drives in scratch.
    mksfx_command::CommandResult try_it(const std::string &arguments, const std::string &environment = "");

    // What is left in scratch; each case expects nothing.
    std::vector<std::string> left() const;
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

Ended launch(const Launch &how, const lzh::TempDir &dir);

int exit_status(const Ended &ended);

// An X server of the test's own, with no screen but memory: a desktop for
// DOSBox's window. Empty display without Xvfb.
struct VirtualDesktop {
    pid_t pid = -1;
    std::string display;

    VirtualDesktop();
    ~VirtualDesktop();
};

} // namespace mksfx_try

#endif
