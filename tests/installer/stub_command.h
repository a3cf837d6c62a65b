// The host stub run as a command with its payload appended, no terminal and
// no keys: the fixture of the cases that run it, with the payload it packs.
#ifndef TESTS_INSTALLER_STUB_COMMAND_H
#define TESTS_INSTALLER_STUB_COMMAND_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/installer/installer_harness.h"
#include "tests/lzh/host_tools.h"
#include "tests/support/payload_builder.h"

namespace stub_command {

extern const FileStamp OLD;
extern const FileStamp NEW;

std::vector<uint8_t> bytes_of(const std::string &text);

support::PayloadEntry text_entry(const std::string &name, const std::string &text, FileStamp when);

struct Result {
    int status = -1;
    std::string out, err;
};

struct Cli : ::testing::Test {
    lzh::TempDir temp;
    std::string run_dir = temp.file("run");
    std::string installer = temp.file("SETUP.EXE");
    InstallConfig config = support::default_config();
    std::vector<support::PayloadEntry> entries = {
        text_entry("README.TXT", "Read me first.\nThen the rest.\n", OLD),
        harness::repeated_entry("DATA.BIN", 0x5A, 30000, NEW),
        text_entry("NOTES.TXT", "Notes, notes, notes.\n", OLD),
    };

    void SetUp() override;

    // The real stub with the payload behind it.
    void build();

    // Starts the installer in run_dir with the words; standard input gives
    // input. prepare, when given, runs with the installer's process id before
    // the installer is started in it.
    pid_t start(const std::vector<std::string> &words, const std::string &input = "",
                const std::function<void(pid_t)> &prepare = nullptr);

    // Waits for the installer started and gives what it did.
    Result finish(pid_t child);

    Result run(const std::vector<std::string> &words, const std::string &input = "");

    std::string content_of(const support::PayloadEntry &entry);

    std::string file_text(const std::string &path);

    time_t modified(const std::string &path);

    // Nothing of a run without screens may reach the terminal's screen.
    void expect_no_screen(const Result &result);
};

} // namespace stub_command

#endif
