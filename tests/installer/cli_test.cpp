// The host stub run as a command with its payload appended, no terminal and
// no keys: its help and usage errors, input that ends before a key, and what
// --list and --check find in sound and damaged payloads.
#include <gtest/gtest.h>

#include <stddef.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/installer/installer_harness.h"
#include "tests/installer/stub_command.h"
#include "tests/lzh/host_tools.h"

using namespace harness;
using namespace stub_command;
using support::PayloadEntry;

namespace {

TEST_F(Cli, HelpTellsTheOptionsAndWhatTheInstallerHolds)
{
    build();
    Result result = run({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind("Test Product\nFiles: 3    default directory: C:\\APP\n", 0), 0u) << result.out;
    for (const char *text : {"Usage: SETUP.EXE [option]...", "--list", "--check", "--target DIR", "--overwrite HOW",
                             "--run", "--quiet", "Exit status: 0", "4 not enough memory, 5 the installer is damaged, 128+N ended by signal N;",
                             "--target /opt/app"})
        EXPECT_NE(result.out.find(text), std::string::npos) << text;
    expect_no_screen(result);
}

// Each usage error names the problem, then the usage line follows.
TEST_F(Cli, BadUsageSaysWhyOnStandardErrorWithStatusTwo)
{
    build();
    struct Case {
        std::vector<std::string> words;
        std::string error;
    };
    // An unknown option is repeated as typed, while a known one is named in its own spelling:
    // "--OVERWRITE=skip" is reported as --overwrite. Two runs are named in the order they were
    // given.
    const Case cases[] = {
        {{"--bogus"}, "unknown option: --bogus"},
        {{"--target"}, "--target needs a value (--target DIR)"},
        {{"--target="}, "--target needs a value (--target DIR)"},
        {{"--run"}, "--run needs --target"},
        {{"--OVERWRITE=skip"}, "--overwrite needs --target"},
        {{"--quiet"}, "--quiet needs --check or --target"},
        {{"--list", "--check"}, "--list and --check cannot run together"},
        {{"--target=d", "--list"}, "--target and --list cannot run together"},
        {{"--target", "d", "--overwrite", "ask"}, "--overwrite does not take 'ask': skip, replace or newer"},
        {{"--help=yes"}, "--help takes no value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        Result result = run(c.words);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "SETUP.EXE: " + c.error + "\nUsage: SETUP.EXE [option]...; --help tells them.\n");
    }
}

// With standard input at its end before any key (/dev/null, an empty pipe),
// the run with screens ends as Esc ends it and says why on standard error;
// a key that did come says nothing more.
TEST_F(Cli, InputEndedBeforeTheFirstKeyIsReported)
{
    build();
    // run() without input gives an empty file as standard input, so the first read already finds
    // the end.
    Result ended = run({});
    EXPECT_EQ(ended.status, 2);
    EXPECT_EQ(ended.out, "Installation Aborted!\r\n");
    EXPECT_EQ(ended.err, "SETUP.EXE: standard input ended before the first key; --target DIR installs without keys\n");
    // The same end brought about by a real Esc: status and output are equal, and just the message
    // on standard error tells the two apart.
    Result escaped = run({}, "\x1b");
    EXPECT_EQ(escaped.status, 2);
    EXPECT_EQ(escaped.out, "Installation Aborted!\r\n");
    EXPECT_EQ(escaped.err, "");
    Result welcomed = run({}, "\r");   // the dialog then reads the end of the input as Esc
    EXPECT_EQ(welcomed.status, 2);
    EXPECT_EQ(welcomed.err, "");
}

TEST_F(Cli, ListShowsNameSizeDateAndTime)
{
    build();
    Result result = run({"--list"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "README.TXT           30 1994-07-14 09:30:20\n"
                          "DATA.BIN          30000 2003-01-02 03:04:06\n"
                          "NOTES.TXT            21 1994-07-14 09:30:20\n");
    EXPECT_EQ(result.err, "");
}

// A payload cut inside the last entry's data, or holding fewer entries than
// it names, is damaged; one cut inside its configuration record is too, and
// found so before anything else (status 5).
TEST_F(Cli, ListAndCheckFindADamagedPayload)
{
    config.file_count = 4;
    build();
    for (const char *option : {"--list", "--check"}) {
        Result result = run({option});
        EXPECT_EQ(result.status, 1) << option;
        EXPECT_NE(result.out.find("NOTES.TXT"), std::string::npos) << option;
        EXPECT_EQ(result.out.substr(result.out.size() - 33), "Error: The installer is damaged.\n") << option;
    }

    config.file_count = 3;
    build();
    std::vector<uint8_t> file;
    ASSERT_TRUE(lzh::read_file(installer, &file));
    file.resize(file.size() - 2);
    ASSERT_TRUE(lzh::write_file(installer, file));
    Result listed = run({"--list"});
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.out, "README.TXT           30 1994-07-14 09:30:20\n"
                          "DATA.BIN          30000 2003-01-02 03:04:06\n"
                          "NOTES.TXT            21 1994-07-14 09:30:20\n"
                          "Error: The installer is damaged.\n");
    Result checked = run({"--check"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out, "README.TXT   sound\nDATA.BIN     sound\nNOTES.TXT    damaged: wrong CRC-16\n"
                           "Error: The installer is damaged.\n");

    // Cut in front of file_count, which is then zero like the entries found.
    std::vector<uint8_t> stub;
    ASSERT_TRUE(lzh::read_file(SFX_STUB, &stub));
    file.resize(stub.size() + MARKER_LENGTH + offsetof(InstallConfig, file_count));
    ASSERT_TRUE(lzh::write_file(installer, file));
    for (const char *option : {"--list", "--check"}) {
        Result result = run({option});
        EXPECT_EQ(result.status, 5) << option;
        EXPECT_EQ(result.out, "Error: The installer is damaged! (cut)\n") << option;
    }
}

// Empty entries in numbers past what 16 bits count: the stub's count must
// not wrap onto a file_count of -1 (65,535 entries) or 32,767 (98,303).
TEST_F(Cli, CheckCountsEntriesWithoutWrapping)
{
    // The four zero bytes are an output count of 0 with no stream behind it, the smallest data an
    // entry can have and still be sound.
    PayloadEntry empty = support::entry("EMPTY", {0, 0, 0, 0});
    struct Case {
        size_t entries;
        int16_t file_count;
        int status;
    };
    // 32,767 is the largest count the field holds and must pass. 65,535 in 16 bits is -1, and
    // 98,303 is 65,536 + 32,767, so a wrapped count would equal the file_count beside it and the
    // check would wrongly pass.
    const Case cases[] = {
        {32767, 32767, 0},
        {65535, -1, 1},
        {98303, 32767, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entries);
        entries.assign(c.entries, empty);
        config.file_count = c.file_count;
        build();
        Result result = run({"--check", "--quiet"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.status ? "Error: The installer is damaged.\n" : "");
    }
}

TEST_F(Cli, CheckDecodesEveryEntryAndWritesNothing)
{
    build();
    Result sound = run({"--check"});
    EXPECT_EQ(sound.status, 0);
    EXPECT_EQ(sound.out, "README.TXT   sound\nDATA.BIN     sound\nNOTES.TXT    sound\n");
    EXPECT_EQ(run({"--check", "--quiet"}).out, "");
    expect_no_screen(sound);

    // A wrong CRC-16 and a wrong size, each with the other entries sound;
    // stop_on_crc_error does not cut a check short.
    config.stop_on_crc_error = 1;
    entries[0].crc ^= 1;
    entries[2].unpacked_size += 1;
    build();
    Result damaged = run({"--check"});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.out, "README.TXT   damaged: wrong CRC-16\nDATA.BIN     sound\nNOTES.TXT    damaged: wrong size\n"
                           "Error: The installer is damaged.\n");
    EXPECT_TRUE(harness::directory_names(run_dir).empty()) << "the check wrote into its directory";
}

// Entries whose streams cannot give their stated size are damaged to the
// check, and the unattended install writes nothing of them; neither decodes
// the gigabytes their counts or streams would give.
TEST_F(Cli, EntriesWithoutTheirBytesAreDamagedAndNotWritten)
{
    std::vector<PayloadEntry> crafted = support::entries_without_their_bytes();
    entries.insert(entries.begin() + 1, crafted.begin(), crafted.end());
    config.file_count = 5;
    build();
    Result checked = run({"--check"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out, "README.TXT   sound\nNODATA.TXT   damaged: wrong size\nNOSTREAM.BIN damaged: wrong size\nDATA.BIN     sound\n"
                           "NOTES.TXT    sound\nError: The installer is damaged.\n");
    Result installed = run({"--target", "d"});
    EXPECT_EQ(installed.status, 1);
    EXPECT_EQ(installed.out, "README.TXT   written\nNODATA.TXT   damaged: wrong size\nNOSTREAM.BIN damaged: wrong size\n"
                             "DATA.BIN     written\n"
                             "NOTES.TXT    written\nInstallation finished.\nA file failed its check.\nPlease try again.\n");
    EXPECT_EQ(harness::directory_names(run_dir + "/d"), (std::vector<std::string>{"DATA.BIN", "NOTES.TXT", "README.TXT"}));
}

TEST_F(Cli, WithoutPayloadEveryOptionSaysSo)
{
    std::vector<uint8_t> stub;
    ASSERT_TRUE(lzh::read_file(SFX_STUB, &stub));
    // The bare stub is written in place of build()'s result, so nothing follows its last byte.
    ASSERT_TRUE(lzh::write_file(installer, stub));
    ASSERT_EQ(chmod(installer.c_str(), 0755), 0);
    for (const char *option : {"--help", "--list", "--check"}) {
        Result result = run({option});
        // Even --help fails, as its text begins with the title and file count from the payload.
        // Status 3 keeps this case apart from a damaged payload, which gives 1.
        EXPECT_EQ(result.status, 3) << option;
        EXPECT_EQ(result.out, "Error: SFX has no data!\n") << option;
    }
}

} // namespace
