// The built mksfx run as a command, for the tests of its command line.
#ifndef TESTS_MKSFX_MKSFX_COMMAND_H
#define TESTS_MKSFX_MKSFX_COMMAND_H

#include <stdint.h>

#include <string>
#include <vector>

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

// Writes the file, failing the test when it cannot.
void write_text(const std::string &path, const std::string &text);

} // namespace mksfx_command

#endif
