// The harness of the cases that run every stub the build made: the stubs
// `mksfx stubs` lists that can run here (the DOS one in DOSBox, the Linux
// ones natively or under qemu-user), a Linux stub's installer run in a
// directory of its own, mksfx run as a command, and the cases' fixture.
#ifndef TESTS_DOS_EVERY_STUB_H
#define TESTS_DOS_EVERY_STUB_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tests/installer/installer_harness.h"
#include "tests/lzh/host_tools.h"
#include "tests/support/payload_builder.h"

namespace every_stub {

using Bytes = std::vector<uint8_t>;

// A stub as `mksfx stubs` names it, and what runs it here: nothing (DOSBox
// for the DOS one, the machine itself) or the qemu-user program.
struct Stub {
    std::string name, path, runner;
    bool dos() const { return name == "dos"; }
};

std::string program_on_path(const std::string &program);

// The stubs that can run here; those that cannot are named on standard error.
std::vector<Stub> runnable_stubs();

// What one run of a Linux stub did.
struct Result {
    int status = -1;
    std::string out, err;
};

// Runs the Linux stub's installer in directory with the words, standard
// input giving input, the time zone UTC; with small, on a 64 KB tmpfs
// mounted there for the run alone (on_small_disk).
Result run_linux(const Stub &stub, const std::string &installer, const std::string &directory,
                 const std::vector<std::string> &words, const std::string &input = "", const std::string &small = "");

// mksfx with the arguments (words the shell reads): its status and output.
Result run_mksfx(const std::string &arguments);

// An installer file ready to run from a directory of its own.
std::string place_installer(const lzh::TempDir &dir, const Bytes &installer);

class EveryStub : public ::testing::Test {
  protected:
    std::vector<Stub> stubs = runnable_stubs();
    InstallConfig config = support::default_config();
    harness::Tree tree = harness::sample_tree();

    void SetUp() override { ASSERT_FALSE(stubs.empty()); }
};

} // namespace every_stub

#endif
