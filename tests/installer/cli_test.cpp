// The host stub's options: the words read in process, then the real stub
// run as a command with its payload appended, no terminal and no keys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "encoder/lh5_encoder.h"
#include "installer/options.h"
#include "platform/linux/host.h"
#include "tests/installer/installer_harness.h"
#include "tests/lzh/lzh_archive.h"

using namespace harness;
using support::PayloadEntry;

namespace {

// Reads words as the host stub's command line; -1 for bad usage.
int16_t read_words(const Words &words)
{
    host_start("");
    host_set_command_words(words.list.data());
    return read_options();
}

TEST(Options, TheWordsChooseTheRunAndItsSettings)
{
    struct Case {
        std::vector<std::string> words;
        int16_t mode, overwrite_mode;
        uint8_t quiet, run_after;
        const char *target;
    };
    const Case cases[] = {
        {{}, RUN_SCREENS, OVERWRITE_CONFIGURED, 0, 0, nullptr},
        {{"--help"}, RUN_HELP, OVERWRITE_CONFIGURED, 0, 0, nullptr},
        {{"--list"}, RUN_LIST, OVERWRITE_CONFIGURED, 0, 0, nullptr},
        {{"--check", "--quiet"}, RUN_CHECK, OVERWRITE_CONFIGURED, 1, 0, nullptr},
        {{"--target", "out dir"}, RUN_INSTALL, OVERWRITE_CONFIGURED, 0, 0, "out dir"},
        {{"--quiet", "--target=/x/y", "--run"}, RUN_INSTALL, OVERWRITE_CONFIGURED, 1, 1, "/x/y"},
        {{"--overwrite", "skip", "--target", "d"}, RUN_INSTALL, 0, 0, 0, "d"},
        {{"--target", "d", "--overwrite=REPLACE"}, RUN_INSTALL, 1, 0, 0, "d"},
        {{"--target", "d", "--overwrite", "n"}, RUN_INSTALL, 3, 0, 0, "d"},
        // A value is taken as it is, even one that looks like an option.
        {{"--target", "--list"}, RUN_INSTALL, OVERWRITE_CONFIGURED, 0, 0, "--list"},
    };
    for (const Case &c : cases) {
        Words words(c.words);
        SCOPED_TRACE(testing::PrintToString(c.words));
        ASSERT_EQ(read_words(words), 0);
        EXPECT_EQ(run_options.mode, c.mode);
        EXPECT_EQ(run_options.overwrite_mode, c.overwrite_mode);
        EXPECT_EQ(run_options.quiet, c.quiet);
        EXPECT_EQ(run_options.run_after, c.run_after);
        if (c.target)
            EXPECT_STREQ(run_options.target, c.target);
        else
            EXPECT_EQ(run_options.target, nullptr);
    }
}

TEST(Options, BadUsageNamesTheWordItWasFoundAtAndWhy)
{
    struct Case {
        std::vector<std::string> words;
        int16_t fault;
        const char *bad_word;
    };
    const Case cases[] = {
        {{"--bogus"}, USAGE_UNKNOWN_OPTION, "--bogus"},
        {{"-h"}, USAGE_UNKNOWN_OPTION, "-h"},
        {{"--help", "extra"}, USAGE_UNKNOWN_OPTION, "extra"},
        {{"--helpme"}, USAGE_UNKNOWN_OPTION, "--helpme"},
        {{"/T"}, USAGE_UNKNOWN_OPTION, "/T"},
        {{"--list", "--check"}, USAGE_TWO_RUNS, "--check"},
        {{"--target", "d", "--help"}, USAGE_TWO_RUNS, "--help"},
        {{"--target"}, USAGE_NO_VALUE, "--target"},
        {{"--target="}, USAGE_NO_VALUE, "--target="},
        {{"--target", "d", "--overwrite"}, USAGE_NO_VALUE, "--overwrite"},
        {{"--list=x"}, USAGE_TAKES_NO_VALUE, "--list=x"},
        {{"--quiet="}, USAGE_TAKES_NO_VALUE, "--quiet="},
        {{"--target", "d", "--overwrite", "ask"}, USAGE_VALUE_NOT_TAKEN, "--overwrite"},
        {{"--overwrite", "skip"}, USAGE_NEEDS_TARGET, "--overwrite"},
        {{"--check", "--run"}, USAGE_NEEDS_TARGET, "--run"},
        {{"--quiet"}, USAGE_NEEDS_CHECK_OR_TARGET, "--quiet"},
        {{"--list", "--quiet"}, USAGE_NEEDS_CHECK_OR_TARGET, "--quiet"},
    };
    for (const Case &c : cases) {
        Words words(c.words);
        SCOPED_TRACE(testing::PrintToString(c.words));
        ASSERT_EQ(read_words(words), -1);
        EXPECT_EQ(run_options.fault, c.fault);
        EXPECT_STREQ(run_options.bad_word, c.bad_word);
    }
}

// Words are counted without wrapping: an unknown word behind the 32,768th
// or the 65,536th is found, never passed over as the end of the line.
TEST(Options, ALineOfManyWordsIsReadWhole)
{
    std::vector<std::string> many(70000, "--quiet");
    many.push_back("--check");
    Words accepted(many);
    EXPECT_EQ(read_words(accepted), 0);
    EXPECT_EQ(run_options.mode, RUN_CHECK);

    for (size_t at : {size_t{INT16_MAX + 1}, size_t{UINT16_MAX + 1}}) {
        std::vector<std::string> words = many;
        words[at] = "--bogus";
        Words refused(words);
        EXPECT_EQ(read_words(refused), -1) << at;
        EXPECT_STREQ(run_options.bad_word, "--bogus") << at;
    }
}

const FileStamp OLD = stamp(1994, 7, 14, 9, 30, 20);
const FileStamp NEW = stamp(2003, 1, 2, 3, 4, 6);

std::vector<uint8_t> bytes_of(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

PayloadEntry text_entry(const std::string &name, const std::string &text, FileStamp when)
{
    std::vector<uint8_t> content = bytes_of(text);
    std::vector<uint8_t> data = {(uint8_t)content.size(), (uint8_t)(content.size() >> 8), 0, 0};
    std::vector<uint8_t> stream = lh5_encode(content.data(), content.size(), 5);
    data.insert(data.end(), stream.begin(), stream.end());
    PayloadEntry entry = support::entry(name.c_str(), data);
    entry.stamp = when;
    entry.unpacked_size = (uint32_t)content.size();
    entry.crc = lzh::reference_crc16(content.data(), content.size());
    return entry;
}

struct Result {
    int status = -1;
    std::string out, err;
};

struct Cli : ::testing::Test {
    lzh::TempDir temp;
    std::string run_dir = temp.file("run");
    std::string installer = temp.file("SETUP.EXE");
    InstallConfig config = support::default_config();
    std::vector<PayloadEntry> entries = {
        text_entry("README.TXT", "Read me first.\nThen the rest.\n", OLD),
        repeated_entry("DATA.BIN", 0x5A, 30000, NEW),
        text_entry("NOTES.TXT", "Notes, notes, notes.\n", OLD),
    };

    void SetUp() override
    {
        ASSERT_EQ(mkdir(run_dir.c_str(), 0755), 0);
        config.file_count = 3;
    }

    // The real stub with the payload behind it.
    void build()
    {
        std::vector<uint8_t> stub;
        ASSERT_TRUE(lzh::read_file(SFX_STUB, &stub));
        std::vector<uint8_t> file = support::payload_file(stub.size(), config, entries);
        std::copy(stub.begin(), stub.end(), file.begin());
        ASSERT_TRUE(lzh::write_file(installer, file));
        ASSERT_EQ(chmod(installer.c_str(), 0755), 0);
    }

    // Starts the installer in run_dir with the words; standard input gives
    // input. prepare, when given, runs with the installer's process id before
    // the installer is started in it.
    pid_t start(const std::vector<std::string> &words, const std::string &input = "",
                const std::function<void(pid_t)> &prepare = nullptr)
    {
        std::string out_file = temp.file("out"), err_file = temp.file("err"), in_file = temp.file("in");
        lzh::write_file(in_file, bytes_of(input));
        int gate[2];
        if (pipe(gate) != 0)
            return -1;
        pid_t child = fork();
        if (child == 0) {
            char go;
            close(gate[1]);
            int in = open(in_file.c_str(), O_RDONLY);
            int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0 || chdir(run_dir.c_str()) != 0 || read(gate[0], &go, 1) != 1)
                _exit(99);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            alarm(60);   // kept across the exec: a stub that hangs ends all the same
            struct rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);   // SIGQUIT leaves no core file in the run
            std::vector<char *> argv = {const_cast<char *>(installer.c_str())};
            for (const std::string &word : words)
                argv.push_back(const_cast<char *>(word.c_str()));
            argv.push_back(nullptr);
            execv(installer.c_str(), argv.data());
            _exit(98);
        }
        close(gate[0]);
        if (prepare)
            prepare(child);
        if (write(gate[1], "g", 1) != 1)
            kill(child, SIGKILL);
        close(gate[1]);
        return child;
    }

    // Waits for the installer started and gives what it did.
    Result finish(pid_t child)
    {
        Result result;
        int status = 0;
        waitpid(child, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::vector<uint8_t> bytes;
        lzh::read_file(temp.file("out"), &bytes);
        result.out.assign(bytes.begin(), bytes.end());
        lzh::read_file(temp.file("err"), &bytes);
        result.err.assign(bytes.begin(), bytes.end());
        return result;
    }

    Result run(const std::vector<std::string> &words, const std::string &input = "")
    {
        return finish(start(words, input));
    }

    std::string content_of(const PayloadEntry &entry)
    {
        const std::string name = entry.name;
        if (name == "DATA.BIN")
            return std::string(30000, 0x5A);
        return name == "README.TXT" ? "Read me first.\nThen the rest.\n" : "Notes, notes, notes.\n";
    }

    std::string file_text(const std::string &path)
    {
        std::vector<uint8_t> bytes;
        if (!lzh::read_file(path, &bytes))
            return "(missing)";
        return std::string(bytes.begin(), bytes.end());
    }

    time_t modified(const std::string &path)
    {
        struct stat info;
        return stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
    }

    // Nothing of a run without screens may reach the terminal's screen.
    void expect_no_screen(const Result &result)
    {
        EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
        EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
    }
};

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
    Result ended = run({});
    EXPECT_EQ(ended.status, 2);
    EXPECT_EQ(ended.out, "Installation Aborted!\r\n");
    EXPECT_EQ(ended.err, "SETUP.EXE: standard input ended before the first key; --target DIR installs without keys\n");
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
    PayloadEntry empty = support::entry("EMPTY", {0, 0, 0, 0});
    struct Case {
        size_t entries;
        int16_t file_count;
        int status;
    };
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

TEST_F(Cli, WithoutPayloadEveryOptionSaysSo)
{
    std::vector<uint8_t> stub;
    ASSERT_TRUE(lzh::read_file(SFX_STUB, &stub));
    ASSERT_TRUE(lzh::write_file(installer, stub));
    ASSERT_EQ(chmod(installer.c_str(), 0755), 0);
    for (const char *option : {"--help", "--list", "--check"}) {
        Result result = run({option});
        EXPECT_EQ(result.status, 3) << option;
        EXPECT_EQ(result.out, "Error: SFX has no data!\n") << option;
    }
}

} // namespace
