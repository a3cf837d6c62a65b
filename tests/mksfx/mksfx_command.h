// The built mksfx run as a command, for the tests of its command line, and
// the project and file helpers those tests share.
#ifndef TESTS_MKSFX_MKSFX_COMMAND_H
#define TESTS_MKSFX_MKSFX_COMMAND_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "installer/payload.h"
#include "tests/lzh/host_tools.h"

namespace mksfx_command {

using Bytes = std::vector<uint8_t>;

// Where mksfx and the stubs were built: the environment may say, the build does.
std::string build_dir();

struct CommandResult {
    int status;
    std::string out;
    std::string err;
};

// Runs mksfx with the arguments, its output kept in dir. environment may
// also hold commands to run first ("cd DIR &&"); input names the file
// standard input reads.
CommandResult mksfx(const lzh::TempDir &dir, const std::string &arguments, const std::string &environment = "",
                    const std::string &input = "/dev/null");

Bytes text_bytes(const std::string &text);

// 20103 as "20,103", as mksfx shows numbers.
std::string grouped(uint64_t number);

// Writes the file, failing the test when it cannot.
void write_text(const std::string &path, const std::string &text);

// The moment of a date and time, local or in UTC.
time_t moment_of(int year, int month, int day, int hour, int minute, int second, bool utc = false);
// Sets a file's modification time to a local time on an even second.
void set_mtime(const std::string &path, int year, int month, int day, int hour, int minute, int second);
// Sets a file's or folder's modification time to the moment.
void set_time(const std::string &path, time_t moment);
time_t mtime_of(const std::string &path);
bool exists(const std::string &path);

// Files a create left behind in the directory: its temporaries are hidden.
size_t temporary_files(const lzh::TempDir &dir);

// A sparse file of size bytes: nothing is written but its end.
void make_sparse(const std::string &path, off_t size);

extern const char *const base_config;

// A project directory with a setup.toml and files of several kinds.
struct Project {
    lzh::TempDir dir;
    std::vector<std::string> names{"README.TXT", "EMPTY.TXT", "A.DAT", "B.DAT"};
    std::vector<Bytes> contents;

    Project();
    void write_config(const std::string &extra, const char *base = base_config);
    std::string create_arguments(const std::string &output = "SETUP.EXE") const;
};

// The build machine's Linux stub, for installers that the tests run here.
extern const std::string HOST_STUB;

// The configuration record of an installer that mksfx wrote.
bool config_of(const std::string &installer, InstallConfig *config);

// mksfx with arguments in a child of its own, its output dropped and no core
// file made when a signal ends it; the child's pid, or -1.
pid_t start_mksfx(const std::vector<std::string> &arguments);

// Waits (up to about 10 s) until started() holds, sends the child the
// signal and waits for its end; whether started() was seen, and its status.
bool interrupt_once_started(pid_t child, const std::function<bool()> &started, int signal_number, int *status);

} // namespace mksfx_command

#endif
