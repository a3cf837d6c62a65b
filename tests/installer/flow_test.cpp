// The installer's run in process, as the user meets it: no payload, Esc,
// the entries installed with their stamps and the completion box, text
// fields, the chained program, kept files and the overwrite prompt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "installer/payload.h"
#include "platform/linux/host.h"
#include "tests/installer/flow_fixture.h"
#include "tests/installer/installer_harness.h"

using namespace harness;
using namespace flow;
using support::PayloadEntry;

namespace {

TEST_F(Flow, NoPayloadPrintsTheMessageAndTouchesNothing)
{
    // The file is written by hand and start is called directly, since prepare would put a payload
    // into it.
    lzh::write_file(run.installer_path, std::vector<uint8_t>(5000, 'x'));
    run.start({});
    uint8_t column, row, start_before, end_before;
    host_cursor_state(&column, &row, &start_before, &end_before);
    // The fill comes after start and before execute, so a changed cell can only be the run's
    // doing.
    video_fill_cells(0, 'z', 0x42, 2000);
    EXPECT_EQ(run.execute(), 3);
    EXPECT_EQ(run.console, "Error: SFX has no data!\n");
    uint8_t start, end;
    host_cursor_state(&column, &row, &start, &end);
    EXPECT_EQ(start, start_before);
    EXPECT_EQ(end, end_before);
    // Byte 3998 is the character of the last of the 2000 cells (1999 * 2), which a redraw or a
    // scroll of the page would replace.
    EXPECT_EQ(host_video_page()[3998], 'z');
    EXPECT_TRUE(screens_at_key_reads().empty());
}

TEST_F(Flow, EscOnTheWelcomeScreenOrInTheDialogAborts)
{
    // key_reads counts waits for a key, not the codes handed out. KEY_RIGHT closes the welcome
    // screen with its first half, and its scan code then reaches the dialog without a recorded
    // wait, so the third case also has two reads.
    struct Case {
        const char *what;
        std::vector<uint16_t> keys;
        size_t key_reads;
    } cases[] = {
        {"welcome screen", {KEY_ESC}, 1},
        {"dialog", {KEY_ENTER, KEY_ESC}, 2},
        {"dialog after an extended key", {KEY_RIGHT, KEY_ESC}, 2},  // 'M' typed, then Esc
    };
    strcpy(config.run_after, "NOTHERE");  // an aborted run never chains
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        run.prepare(config, {repeated_entry("A.TXT", 'a', 10, STORED)}, c.keys);
        video_fill_cells(0, 0xB0, 0x07, 2000);
        // The snapshot is taken once the pattern is in place; the aborted run has to put back
        // every character and attribute it covered.
        std::vector<uint8_t> before(host_video_page(), host_video_page() + SCREEN_BYTES);

        EXPECT_EQ(run.execute(), 2);
        EXPECT_EQ(run.console, "Installation Aborted!\r\n");
        EXPECT_EQ(std::vector<uint8_t>(host_video_page(), host_video_page() + SCREEN_BYTES), before);
        EXPECT_FALSE(is_file(run.host("APP/A.TXT")));
        // This is an ASSERT because the next line indexes the first screen, which does not exist
        // if no key was read.
        ASSERT_EQ(screens_at_key_reads().size(), c.key_reads);
        const Screen &welcome = screens_at_key_reads()[0];
        EXPECT_EQ(welcome.cells, std::vector<uint8_t>(config.welcome_screen, config.welcome_screen + SCREEN_BYTES));
        EXPECT_EQ(welcome.cursor_start, 0x20);  // hidden
        expect_cursor_restored();
    }
}

TEST_F(Flow, InstallsEntriesWithTheirStampsAndShowsTheCompletionBox)
{
    // 70,000 bytes: more than one decoder block and more than one stream block.
    std::vector<PayloadEntry> entries = {
        repeated_entry("A.TXT", 'a', 70000, STORED),
        repeated_entry("EMPTY", 'e', 0, stamp(2000, 2, 29, 23, 59, 58)),
        repeated_entry("C.DAT", 0xFF, 1, stamp(1980, 1, 1, 0, 0, 0)),
    };
    // A.TXT takes bytes 0 to 4 and its terminator byte 5, so the junk starts at 6. The path built
    // from entry.name further down stops at the same terminator.
    memcpy(entries[0].name + 6, "JUNK!!", 6);  // behind the terminator: ignored
    config.file_count = 3;
    run.prepare(config, entries, accept);
    video_fill_cells(0, 0xB0, 0x07, 2000);
    std::vector<uint8_t> before(host_video_page(), host_video_page() + SCREEN_BYTES);
    EXPECT_EQ(run.execute(), 0);
    EXPECT_EQ(std::vector<uint8_t>(host_video_page(), host_video_page() + SCREEN_BYTES), before);

    EXPECT_EQ(run.console, final_line());
    EXPECT_EQ(file_bytes(run.host("APP/A.TXT")), repeated_bytes('a', 70000));
    // file_bytes does not report a failed read, so is_file has to show that the empty file was
    // really created.
    EXPECT_TRUE(is_file(run.host("APP/EMPTY")));
    EXPECT_TRUE(file_bytes(run.host("APP/EMPTY")).empty());
    EXPECT_EQ(file_bytes(run.host("APP/C.DAT")), repeated_bytes(0xFF, 1));
    for (const PayloadEntry &entry : entries)
        EXPECT_TRUE(has_stamp(std::string("C:\\APP\\") + entry.name, entry.stamp)) << entry.name;

    // The completion box waits for the last key, so the last recorded screen is the one that shows
    // it.
    const Screen &last = screens_at_key_reads().back();
    EXPECT_EQ(last.text(5, 10, (int)strlen(config.done_line1)), config.done_line1);
    EXPECT_EQ(last.attribute(5, 10), 0x38);
    EXPECT_EQ(last.text(5, 11, (int)strlen(config.done_line2)), config.done_line2);
    // The box covers columns 2 to 77: the outer columns are blank margin, and the upper corners
    // stand in columns 3 and 76, at the start and the end of these two-character samples.
    EXPECT_EQ(last.text(2, 8, 2), " \xDA");  // the box (2, 8, 76, 13)
    EXPECT_EQ(last.text(76, 8, 2), "\xBF ");
    EXPECT_EQ(last.attribute(2, 8), 0x3F);
    EXPECT_EQ(file_fields_shown(), (std::vector<FileFields>{{1, "A.TXT"}, {2, "EMPTY"}, {3, "C.DAT"}}));
    EXPECT_FALSE(error_box_seen());
    expect_cursor_restored();
}

TEST_F(Flow, ZeroEntriesShowTheCompletionBoxAfterTheDialog)
{
    // The three keys of accept still match three waits: no entry is unpacked, but the welcome
    // screen, the dialog and the box each take one.
    EXPECT_EQ(run.install(config, {}, accept), 0);
    EXPECT_EQ(screens_at_key_reads().size(), 3u);
    EXPECT_TRUE(screens_at_key_reads()[2].shows(config.done_line1));
    EXPECT_EQ(run.console, final_line());
    // The destination directory is created even when nothing is put into it.
    EXPECT_TRUE(is_directory(run.host("APP")));
}

// A text field that fills its width without a terminator ends at its last
// byte instead of running on into the next field.
TEST_F(Flow, TextFieldsWithoutTerminatorEndInsideTheirField)
{
    memset(config.final_message, 'F', sizeof config.final_message);
    memset(config.done_line1, 'D', sizeof config.done_line1);
    EXPECT_EQ(run.install(config, {}, accept), 0);
    // With a field of N bytes all set, N - 1 characters are printed; the last byte counts as the
    // terminator's place whatever it holds.
    EXPECT_EQ(run.console, std::string(sizeof config.final_message - 1, 'F') + "\r\n");
    const Screen &box = screens_at_key_reads().back();
    EXPECT_EQ(box.text(5, 10, sizeof config.done_line1 - 1), std::string(sizeof config.done_line1 - 1, 'D'));
    // This is the cell where the Nth D would stand if the text ran over its field.
    EXPECT_NE(box.text(5 + sizeof config.done_line1 - 1, 10, 1), "D");
}

// A program that cannot be started is named behind the closing lines, and
// the run fails.
TEST_F(Flow, ChainingThatFailsEndsWithTheClosingLines)
{
    strcpy(config.run_after, "NOPROG7Q");
    std::vector<PayloadEntry> entries = {repeated_entry("A", 'a', 5, STORED)};
    EXPECT_EQ(run.install(config, entries, accept), 1);
    EXPECT_EQ(run.console, final_line() + "Error: cannot start NOPROG7Q\r\n");
    expect_cursor_restored();

    // Flipping one bit of the stored CRC makes the intact data fail its check. The second run
    // works on the same drive C, where the first has already installed A.
    entries[0].crc ^= 1;
    EXPECT_EQ(run.install(config, entries, accept), 1);
    // The order is fixed: final message, error lines, the failed start, then the list of damaged
    // entries.
    EXPECT_EQ(run.console,
              final_line() + error_lines() + "Error: cannot start NOPROG7Q\r\nA            damaged: wrong CRC-16\r\n");
}

// The chained program replaces the process, so the installer runs in a child
// whose console is a file; the program is a script in the destination.
TEST_F(Flow, ChainingThatSucceedsHandsOverAfterTheFinalMessage)
{
    mkdir(run.host("APP").c_str(), 0755);
    const std::string script = "#!/bin/sh\npwd > ran.txt\nexit 7\n";
    lzh::write_file(run.host("APP/AFTER.COM"), std::vector<uint8_t>(script.begin(), script.end()));
    // The name is given without its extension; the run has to find AFTER.COM in the destination.
    strcpy(config.run_after, "AFTER");
    std::vector<PayloadEntry> entries = {repeated_entry("A", 'a', 5, STORED)};
    entries[0].crc ^= 1;  // a CRC failure does not keep the program from starting
    run.prepare(config, entries, accept);
    const std::string console_file = run.temp.file("console.out");

    // Without the flush the child would inherit any buffered test output and could write it into
    // the console file.
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int console = open(console_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(console, 1);
        // No capture buffer is given, so console output reaches descriptor 1, which is now the
        // file.
        host_capture_console(nullptr, 0, nullptr);
        int status = run_installer();
        // This is reached only if the installer returns instead of being replaced. Adding 100
        // keeps its status apart from the script's 7, and _exit keeps the child from running the
        // test's cleanup on the directory it shares with the parent.
        _exit(100 + status);
    }
    int status = 0;
    // The wait must come before the files are read, as the script writes ran.txt until it ends.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);  // the script's, not the installer's

    std::vector<uint8_t> console = file_bytes(console_file);
    // Unlike final_line(), the message has no line ending here, and the CRC failure adds no error
    // lines when the program starts.
    EXPECT_EQ(std::string(console.begin(), console.end()), config.final_message);
    char destination[4096];
    // The script prints its working directory, so the expected path is compared with its symbolic
    // links resolved.
    ASSERT_TRUE(realpath(run.host("APP").c_str(), destination));
    std::vector<uint8_t> ran = file_bytes(run.host("APP/ran.txt"));
    EXPECT_EQ(std::string(ran.begin(), ran.end()), std::string(destination) + "\n");
}

// A kept file is left alone, its date included.
TEST_F(Flow, SkippedEntriesStillCountAndKeepTheirFilesAsTheyWere)
{
    const FileStamp own = stamp(2001, 3, 4, 5, 6, 8);
    mkdir(run.host("APP").c_str(), 0755);
    lzh::write_file(run.host("APP/ONE"), {'k', 'e', 'e', 'p'});
    lzh::write_file(run.host("APP/TWO"), {'k', 'e', 'e', 'p'});
    // The DOS paths below need a running platform with C mapped. install starts it anew on the
    // same directory, so the files and their stamps stay.
    run.start({});
    for (const char *path : {"C:\\APP\\ONE", "C:\\APP\\TWO"}) {
        int16_t handle = open_read(path);
        ASSERT_GE(handle, 0);
        set_file_stamp(handle, &own);
        close_file(handle);
    }
    // Mode 0 keeps existing files without asking, which is why the three keys of accept are
    // enough.
    config.overwrite_mode = 0;
    std::vector<PayloadEntry> entries = {
        repeated_entry("ONE", '1', 10, STORED),
        repeated_entry("TWO", '2', 10, STORED),
        repeated_entry("THREE", '3', 10, STORED),
    };
    EXPECT_EQ(run.install(config, entries, accept), 0);
    EXPECT_EQ(file_bytes(run.host("APP/ONE")), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    EXPECT_EQ(file_bytes(run.host("APP/TWO")), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(has_stamp("C:\\APP\\ONE", own));
    EXPECT_TRUE(has_stamp("C:\\APP\\TWO", own));
    EXPECT_EQ(file_bytes(run.host("APP/THREE")), repeated_bytes('3', 10));
    EXPECT_TRUE(has_stamp("C:\\APP\\THREE", STORED));
    // The skipped entries show no fields but still advance the number, so THREE appears as entry 3
    // and not 1.
    EXPECT_EQ(file_fields_shown(), (std::vector<FileFields>{{3, "THREE"}}));
}

TEST_F(Flow, OverwritePromptDuringExtraction)
{
    mkdir(run.host("APP").c_str(), 0755);
    lzh::write_file(run.host("APP/ONE"), {'o'});
    lzh::write_file(run.host("APP/TWO"), {'o'});
    config.overwrite_mode = 2;
    std::vector<PayloadEntry> entries = {
        repeated_entry("ONE", '1', 10, STORED),
        repeated_entry("TWO", '2', 10, STORED),
    };
    // The keys in order: welcome screen, dialog, yes for ONE, Esc for TWO, completion box. Esc at
    // the prompt means no for that file and does not abort the run, hence status 0.
    EXPECT_EQ(run.install(config, entries, {KEY_ENTER, KEY_ENTER, key('y'), KEY_ESC, KEY_ENTER}), 0);
    EXPECT_EQ(file_bytes(run.host("APP/ONE")), repeated_bytes('1', 10));
    EXPECT_EQ(file_bytes(run.host("APP/TWO")), std::vector<uint8_t>({'o'}));
    // Screen 2 is the third wait, the prompt for ONE; the trailing blank shows that the path ends
    // there.
    EXPECT_EQ(screens_at_key_reads()[2].text(5, 10, 11), "C:\\APP\\ONE ");
    // An empty queue proves that both prompts and the box each took a key.
    EXPECT_EQ(host_keys_left(), 0u);
}

TEST_F(Flow, ExtendedKeyAtThePromptAnswersNoAndItsScanCodeClosesTheCompletionBox)
{
    mkdir(run.host("APP").c_str(), 0755);
    lzh::write_file(run.host("APP/ONE"), {'o'});
    config.overwrite_mode = 2;
    // Three keys serve four reads: the first half of KEY_RIGHT answers the prompt with no, and the
    // second half closes the box.
    EXPECT_EQ(run.install(config, {repeated_entry("ONE", '1', 10, STORED)}, {KEY_ENTER, KEY_ENTER, KEY_RIGHT}), 0);
    EXPECT_EQ(file_bytes(run.host("APP/ONE")), std::vector<uint8_t>({'o'}));
    // Welcome screen, dialog, prompt: the box took the pending scan code.
    EXPECT_EQ(screens_at_key_reads().size(), 3u);
    EXPECT_EQ(run.console, final_line());
}

} // namespace
