// The host stub run as a command with its payload appended, no terminal and
// no keys, installing unattended into a target: over existing files under
// each overwrite choice, its failures and the chained program, a FIFO in an
// entry's way, an interrupt in the middle of an entry, and names that
// appear or were planted in the target meanwhile.
#include <gtest/gtest.h>

#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/installer/installer_harness.h"
#include "tests/installer/stub_command.h"
#include "tests/lzh/host_tools.h"

using namespace harness;
using namespace stub_command;
using support::PayloadEntry;

namespace {

TEST_F(Cli, TargetInstallsIntoANewDirectoryWithoutScreensOrKeys)
{
    config.overwrite_mode = 2;   // ask: nobody answers, and the input must not be read
    build();
    Result result = run({"--target", "new/nested/dir"}, "yyyy");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "README.TXT   written\nDATA.BIN     written\nNOTES.TXT    written\nInstallation finished.\n");
    EXPECT_EQ(result.err, "");
    expect_no_screen(result);
    for (const PayloadEntry &entry : entries) {
        std::string path = run_dir + "/new/nested/dir/" + entry.name;
        EXPECT_EQ(file_text(path), content_of(entry)) << entry.name;
        EXPECT_EQ(modified(path), host_time(entry.stamp)) << entry.name;
    }
    // An absolute directory, quietly: errors only, so nothing.
    std::string absolute = temp.file("abs");
    Result quiet = run({"--quiet", "--target=" + absolute});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(file_text(absolute + "/NOTES.TXT"), "Notes, notes, notes.\n");
}

// Over existing files (one older, one newer than the entry), each policy.
TEST_F(Cli, TargetOverExistingFilesFollowsEachOverwriteChoice)
{
    struct Case {
        uint8_t configured;
        const char *option;   // null: none
        const char *readme, *notes;   // "written" or "kept"
    };
    const Case cases[] = {
        {2, nullptr, "kept", "kept"},            // ask keeps
        {1, nullptr, "written", "written"},      // the configured replace
        {1, "skip", "kept", "kept"},
        {0, "replace", "written", "written"},
        {2, "newer", "written", "kept"},         // README's copy is older than the entry, NOTES' newer
        {0, nullptr, "kept", "kept"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.option ? c.option : "configured") + " " + std::to_string(c.configured));
        std::string dir = run_dir + "/over";
        lzh::run_command("rm -rf '" + dir + "'");
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        ASSERT_TRUE(lzh::write_file(dir + "/README.TXT", bytes_of("user's readme")));
        ASSERT_TRUE(lzh::write_file(dir + "/NOTES.TXT", bytes_of("user's notes")));
        struct timeval older[2] = {{host_time(OLD) - 86400, 0}, {host_time(OLD) - 86400, 0}};
        struct timeval newer[2] = {{host_time(OLD) + 86400, 0}, {host_time(OLD) + 86400, 0}};
        utimes((dir + "/README.TXT").c_str(), older);
        utimes((dir + "/NOTES.TXT").c_str(), newer);
        config.overwrite_mode = c.configured;
        build();
        std::vector<std::string> words = {"--target", "over"};
        if (c.option)
            words.insert(words.end(), {"--overwrite", c.option});
        Result result = run(words, "yyyy");
        EXPECT_EQ(result.status, 0);
        // Files kept where the installer would ask end with how to replace them.
        const bool unasked = c.configured == 2 && !c.option;
        EXPECT_EQ(result.out, std::string("README.TXT   ") + c.readme + "\nDATA.BIN     written\nNOTES.TXT    " +
                                  c.notes + "\nInstallation finished.\n" +
                                  (unasked ? "--overwrite HOW: existing files: skip, replace or newer (ask keeps them)\n"
                                           : ""));
        EXPECT_EQ(file_text(dir + "/README.TXT"),
                  c.readme == std::string("kept") ? "user's readme" : content_of(entries[0]));
        EXPECT_EQ(file_text(dir + "/NOTES.TXT"),
                  c.notes == std::string("kept") ? "user's notes" : content_of(entries[2]));
    }
}

// A damaged entry, a name DOS refuses and a destination that cannot be made
// end with status 1; the program runs only with --run, started in the
// destination.
TEST_F(Cli, TargetFailuresAndTheChainedProgram)
{
    entries[1].crc ^= 1;
    entries.push_back(text_entry("CON", "a device", OLD));
    config.file_count = 4;
    build();
    Result damaged = run({"--target", "d"});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.out, "README.TXT   written\nDATA.BIN     damaged: wrong CRC-16\nNOTES.TXT    written\n"
                           "CON          damaged: a device name\n"
                           "Installation finished.\nA file failed its check.\nPlease try again.\n");
    // Quietly, the errors alone: every failed entry and the error lines.
    Result quiet = run({"--target", "q", "--quiet"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "DATA.BIN     damaged: wrong CRC-16\nCON          damaged: a device name\n"
                         "A file failed its check.\nPlease try again.\n");
    Result checked = run({"--check", "--quiet"});
    EXPECT_EQ(checked.status, 1);
    // The check holds the entries to the install's rule: the device name too.
    EXPECT_EQ(checked.out, "DATA.BIN     damaged: wrong CRC-16\nCON          damaged: a device name\n"
                           "Error: The installer is damaged.\n");
    entries.pop_back();
    entries[1].crc ^= 1;

    // Cut between two entries: every entry there is sound, but one is missing.
    build();
    Result cut = run({"--target", "cut"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.out, "README.TXT   written\nDATA.BIN     written\nNOTES.TXT    written\nInstallation finished.\n"
                       "Error: The installer is damaged! (cut)\nA file failed its check.\nPlease try again.\n");
    config.file_count = 3;

    // The destination refused names the directory and the system's reason.
    ASSERT_TRUE(lzh::write_file(run_dir + "/file", bytes_of("in the way")));
    for (const char *target : {"file", "file/sub", "file/sub/deeper"}) {
        Result blocked = run({"--target", target});
        EXPECT_EQ(blocked.status, 1);
        EXPECT_EQ(blocked.out, "");
        EXPECT_EQ(blocked.err, "Error: Invalid drive/directory.\n" + std::string(target) + ": Not a directory\n");
    }
    std::string long_name(300, 'n');
    Result too_long = run({"--target", long_name});
    EXPECT_EQ(too_long.err, "Error: Invalid drive/directory.\n" + long_name + ": File name too long\n");

    strcpy(config.run_after, "REPORT");
    build();
    ASSERT_EQ(mkdir((run_dir + "/chained").c_str(), 0755), 0);
    ASSERT_TRUE(lzh::write_file(run_dir + "/chained/REPORT", bytes_of("#!/bin/sh\necho \"ran in $(pwd)\"\n")));
    Result without = run({"--target", "chained"});
    EXPECT_EQ(without.status, 0);
    EXPECT_EQ(without.out, "README.TXT   written\nDATA.BIN     written\nNOTES.TXT    written\nInstallation finished.\n");
    Result with = run({"--target", "chained", "--quiet", "--run"});
    EXPECT_EQ(with.status, 0);
    char real[PATH_MAX];
    ASSERT_NE(realpath((run_dir + "/chained").c_str(), real), nullptr);
    EXPECT_EQ(with.out, "ran in " + std::string(real) + "\n");
}

// A FIFO at an entry's name is an existing file that cannot be replaced:
// kept by skip, a failed write otherwise, and never opened to wait on it.
TEST_F(Cli, AFifoAtAnEntrysNameIsKeptOrFailsWithoutBlocking)
{
    struct Case {
        const char *overwrite;
        int status;
        const char *readme;
    };
    const Case cases[] = {
        {"skip", 0, "kept"}, {"replace", 1, "write failed: a device in the way"}, {"newer", 1, "write failed: a device in the way"}};
    build();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.overwrite);
        std::string dir = run_dir + "/fifo";
        lzh::run_command("rm -rf " + lzh::shell_quoted(dir));
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        ASSERT_EQ(mkfifo((dir + "/README.TXT").c_str(), 0644), 0);
        Result result = run({"--target", "fifo", "--overwrite", c.overwrite});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')), std::string("README.TXT   ") + c.readme);
        struct stat info;
        ASSERT_EQ(lstat((dir + "/README.TXT").c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        EXPECT_TRUE(file_text(dir + "/DATA.BIN") == content_of(entries[1])) << "DATA.BIN was not installed";
        EXPECT_EQ(lzh::entry_count(dir), 3u) << "a temporary file was left";
    }
}

// SIGINT or SIGQUIT in the middle of a large entry: its temporary file goes,
// nothing else was written, and the run says it was aborted.
TEST_F(Cli, AnInterruptedUnattendedInstallLeavesNothingBehind)
{
    entries = {repeated_entry("BIG.BIN", 0, 300u << 20, NEW)};
    config.file_count = 1;
    build();
    for (int signal_number : {SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal_number));
        std::string target = run_dir + "/big";
        lzh::run_command("rm -rf " + lzh::shell_quoted(target));
        pid_t child = start({"--target", "big"});
        bool writing = false;
        for (int wait = 0; wait < 5000 && !(writing = lzh::writes_in(child, target)); ++wait)
            usleep(1000);
        ASSERT_TRUE(writing) << "no file was being written";
        kill(child, signal_number);
        Result result = finish(child);
        EXPECT_NE(result.status, 0);
        EXPECT_EQ(result.out, "Installation Aborted!\n");
        EXPECT_TRUE(harness::directory_names(target).empty()) << "a file was left in the target";
    }
}

// A new file shows under no name while it is written; one put at its name
// meanwhile stays as it is, and the entry fails.
TEST_F(Cli, AFileThatAppearsAtANewEntrysNameMeanwhileStays)
{
    entries = {repeated_entry("BIG.BIN", 0, 300u << 20, NEW)};
    config.file_count = 1;
    build();
    std::string target = run_dir + "/big";
    pid_t child = start({"--target", "big"});
    bool writing = false;
    for (int wait = 0; wait < 5000 && !(writing = lzh::writes_in(child, target)); ++wait)
        usleep(1000);
    ASSERT_TRUE(writing) << "no file was being written";
    EXPECT_TRUE(harness::directory_names(target).empty()) << "the file being written has a name";
    ASSERT_TRUE(lzh::write_file(target + "/BIG.BIN", {'m', 'i', 'n', 'e'}));
    Result result = finish(child);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "BIG.BIN      write failed: File exists\nInstallation finished.\nFix the causes above and run again.\n");
    EXPECT_EQ(harness::directory_names(target), (std::vector<std::string>{"BIG.BIN"}));
    const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'};
    std::vector<uint8_t> kept;
    EXPECT_TRUE(lzh::read_file(target + "/BIG.BIN", &kept) && kept == mine);
}

// The names a stub would take from its process id and the clock, planted
// in the target before it starts, stand in no entry's way.
TEST_F(Cli, PlantedTemporaryNamesStandInNoEntrysWay)
{
    build();
    std::string target = run_dir + "/planted";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    // Files there to be replaced: a new one would take no name before it is whole.
    for (const char *name : {"README.TXT", "DATA.BIN", "NOTES.TXT"})
        ASSERT_TRUE(lzh::write_file(target + "/" + name, {'o', 'l', 'd'}));
    size_t planted = 0;
    auto plant = [&](pid_t pid) {
        uint32_t now = (uint32_t)time(0);
        for (uint32_t second = now - 1; second <= now + 3; ++second) {
            uint32_t sequence = (uint32_t)pid * 2654435761u ^ second;
            for (int attempt = 0; attempt < 64; ++attempt) {
                sequence = sequence * 1103515245u + 12345u;
                char name[16];
                snprintf(name, sizeof name, "%08X", (unsigned)sequence);
                planted += lzh::write_file(target + "/" + name, {0});
            }
        }
    };
    Result result = finish(start({"--target", "planted", "--overwrite", "replace"}, "", plant));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "README.TXT   written\nDATA.BIN     written\nNOTES.TXT    written\nInstallation finished.\n");
    EXPECT_EQ(lzh::entry_count(target), planted + 3);
}

} // namespace
