// The installer's run in process over entries it cannot install whole:
// sizes past the file, failed CRCs, streams without their bytes, targets
// that cannot be written, names it never uses and those DOS takes, and
// installers and archives cut short.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>
#include <sys/stat.h>

#include "installer/payload.h"
#include "platform/linux/host.h"
#include "tests/installer/flow_fixture.h"
#include "tests/installer/installer_harness.h"

using namespace harness;
using namespace flow;
using support::PayloadEntry;

namespace {

// An entry whose data would reach past the end of the file, or whose next
// header cannot be positioned, leaves the archive cut short: a failure. One
// reaching past the 2 GiB a file position reaches is refused, as the check
// refuses it; one within them but past the file is decoded, and its CRC
// matches.
TEST_F(Flow, CompressedSizeReachingPastTheFileFailsAndEndsTheArchive)
{
    for (int64_t size : {int64_t(0xFFFFFFFF), int64_t(0x7FFFFFFF), int64_t(1000000)}) {
        SCOPED_TRACE(size);
        const bool beyond_reach = size > 1000000;
        lzh::TempDir fresh;
        run.c_root = fresh.path;
        std::vector<PayloadEntry> entries = {repeated_entry("ONE", '1', 10, STORED),
                                             repeated_entry("TWO", '2', 10, STORED),
                                             repeated_entry("THREE", '3', 10, STORED)};
        entries[1].compressed_size = size;
        EXPECT_EQ(run.install(config, entries, accept), 1);
        EXPECT_TRUE(error_box_seen());
        EXPECT_EQ(run.console, final_line() + error_lines() + "Error: The installer is damaged! (cut)\r\n" +
                                   (beyond_reach ? "TWO          damaged: runs past the archive\r\n" : ""));
        const std::vector<FileFields> one = {{1, "ONE"}}, two = {{1, "ONE"}, {2, "TWO"}};
        EXPECT_EQ(file_fields_shown(), beyond_reach ? one : two);
        EXPECT_EQ(file_bytes(run.host("APP/TWO")), beyond_reach ? std::vector<uint8_t>() : repeated_bytes('2', 10));
        EXPECT_EQ(has_stamp("C:\\APP\\TWO", STORED), !beyond_reach);
        EXPECT_FALSE(is_file(run.host("APP/THREE")));
    }
}

TEST_F(Flow, SecondOfThreeEntriesFailsItsCrc)
{
    for (uint8_t stop : {0, 1}) {
        SCOPED_TRACE(stop ? "stop on CRC error" : "go on after a CRC error");
        lzh::TempDir fresh;
        run.c_root = fresh.path;
        config.stop_on_crc_error = stop;
        std::vector<PayloadEntry> entries = {
            repeated_entry("ONE", '1', 100, STORED),
            repeated_entry("TWO", '2', 100, STORED),
            repeated_entry("THREE", '3', 100, STORED),
        };
        entries[1].crc ^= 1;
        EXPECT_EQ(run.install(config, entries, accept), 1);

        EXPECT_TRUE(error_box_seen());
        EXPECT_FALSE(completion_box_seen());
        EXPECT_EQ(run.console, final_line() + error_lines() + "TWO          damaged: wrong CRC-16\r\n");
        EXPECT_EQ(file_bytes(run.host("APP/ONE")), repeated_bytes('1', 100));
        EXPECT_EQ(file_bytes(run.host("APP/TWO")), repeated_bytes('2', 100));
        EXPECT_TRUE(has_stamp("C:\\APP\\ONE", STORED));
        // Kept where there was no file, but a damaged file never gets the date.
        EXPECT_FALSE(has_stamp("C:\\APP\\TWO", STORED));
        EXPECT_EQ(is_file(run.host("APP/THREE")), !stop);
        if (!stop) {
            EXPECT_TRUE(has_stamp("C:\\APP\\THREE", STORED));
        }
        expect_cursor_restored();
    }
}

// A damaged entry replaces no file: the one there keeps its bytes and its
// date, and no temporary file is left beside it.
TEST_F(Flow, DamagedEntryLeavesTheFileItWouldReplace)
{
    const std::vector<uint8_t> old_text = {'o', 'l', 'd'};
    const FileStamp own = stamp(2001, 3, 4, 5, 6, 8);
    mkdir(run.host("APP").c_str(), 0755);
    lzh::write_file(run.host("APP/TWO"), old_text);
    run.start({});
    ASSERT_TRUE(run.set_stamp("C:\\APP\\TWO", own));

    std::vector<PayloadEntry> entries = {repeated_entry("ONE", '1', 100, STORED),
                                         repeated_entry("TWO", '2', 20000, STORED)};
    entries[1].crc ^= 1;
    EXPECT_EQ(run.install(config, entries, accept), 1);
    EXPECT_TRUE(error_box_seen());
    EXPECT_EQ(file_bytes(run.host("APP/TWO")), old_text);
    EXPECT_TRUE(has_stamp("C:\\APP\\TWO", own));
    EXPECT_EQ(file_bytes(run.host("APP/ONE")), repeated_bytes('1', 100));
    EXPECT_EQ(directory_names(run.host("APP")), (std::vector<std::string>{"ONE", "TWO"}));
}

// Entries whose streams cannot give their stated size fail at once, without
// being decoded to the end of what the count or the stream would give: no
// file of theirs is left, none stamped; the entries around them install.
TEST_F(Flow, EntriesWithoutTheirBytesFailAndLeaveNoFile)
{
    std::vector<PayloadEntry> entries = support::entries_without_their_bytes();
    entries.insert(entries.begin(), repeated_entry("ONE", '1', 100, STORED));
    entries.push_back(repeated_entry("LAST", 'L', 100, STORED));
    config.file_count = 4;
    EXPECT_EQ(run.install(config, entries, accept), 1);
    EXPECT_TRUE(error_box_seen());
    EXPECT_EQ(run.console, final_line() + error_lines() + "NODATA.TXT   damaged: wrong size\r\n"
                                                         "NOSTREAM.BIN damaged: wrong size\r\n");
    EXPECT_EQ(file_fields_shown(), (std::vector<FileFields>{{1, "ONE"}, {2, "NODATA.TXT"}, {3, "NOSTREAM.BIN"},
                                                            {4, "LAST"}}));
    EXPECT_EQ(directory_names(run.host("APP")), (std::vector<std::string>{"LAST", "ONE"}));
    EXPECT_TRUE(has_stamp("C:\\APP\\ONE", STORED));
    EXPECT_TRUE(has_stamp("C:\\APP\\LAST", STORED));
    EXPECT_EQ(file_bytes(run.host("APP/LAST")), repeated_bytes('L', 100));
}

TEST_F(Flow, TargetThatCannotBeWrittenFailsItsEntry)
{
    struct Case {
        const char *what;
        bool read_only;
        int64_t write_budget;
        const char *named;   // the lines behind the closing text
    } cases[] = {
        {"read-only file in the way", true, -1, "TWO          write failed: read-only\r\n"},
        {"disk full", false, 150,
         "TWO          write failed: No space left on device\r\nTHREE        write failed: No space left on device\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lzh::TempDir fresh;
        run.c_root = fresh.path;
        mkdir(run.host("APP").c_str(), 0755);
        lzh::write_file(run.host("APP/TWO"), {'o', 'l', 'd'});
        if (c.read_only)
            chmod(run.host("APP/TWO").c_str(), 0444);
        std::vector<PayloadEntry> entries = {
            repeated_entry("ONE", '1', 100, STORED),
            repeated_entry("TWO", '2', 100, STORED),
            repeated_entry("THREE", '3', 10, STORED),
        };
        run.prepare(config, entries, accept);
        host_set_write_budget(c.write_budget);
        EXPECT_EQ(run.execute(), 1);
        EXPECT_TRUE(error_box_seen());
        EXPECT_EQ(run.console, final_line() + error_lines() + c.named + "Fix the causes above and run again.\r\n");
        EXPECT_EQ(file_bytes(run.host("APP/ONE")), repeated_bytes('1', 100));
        // The file in the way stays as it was, date included.
        EXPECT_EQ(file_bytes(run.host("APP/TWO")), std::vector<uint8_t>({'o', 'l', 'd'}));
        EXPECT_FALSE(has_stamp("C:\\APP\\TWO", STORED));
        // A full disk stays full: the third entry fails the same way and
        // leaves nothing; no part of a file is left behind.
        EXPECT_EQ(has_stamp("C:\\APP\\THREE", STORED), c.read_only);
        const std::vector<std::string> left =
            c.read_only ? std::vector<std::string>{"ONE", "THREE", "TWO"} : std::vector<std::string>{"ONE", "TWO"};
        EXPECT_EQ(directory_names(run.host("APP")), left);
    }
}

// Names that would reach outside the destination, or name no file, are never
// used: nothing is written or stamped for them, the run reports a failed
// entry, and the entries around them are installed (unless stopping).
TEST_F(Flow, UnusableNamesFailTheirEntry)
{
    const FileStamp old = stamp(1990, 1, 1, 0, 0, 0);
    struct Case {
        const char *what;
        std::string name;  // up to 13 bytes, not terminated when 13
        const char *fault = "not a DOS 8.3 name";
    } cases[] = {
        {"empty", ""},
        {"dot", "."},
        {"dot dot", ".."},
        {"backslash", "SUB\\X.TXT"},
        {"slash", "SUB/X.TXT"},
        {"drive", "C:X.TXT"},
        {"no terminator", "ABCDEFGHIJKLM"},
        {"device", "con", "a device name"},
        {"device with an extension", "LPT1.TXT", "a device name"},
        {"wildcard star", "A*B"},
        {"wildcard question mark", "A?B"},
        {"control character", "A\x01" "B"},
        {"escape sequence", "\x1b[2J"},
        {"space", "A B"},
        {"two dots", "A.B.C"},
        {"nine characters", "ABCDEFGHI"},
        {"long extension", "A.TEXT"},
        {"empty extension", "A."},
        {"empty stem", ".TXT"},
        {"characters DOS refuses", "A+B=C;D"},
        {"more characters DOS refuses", "A\"[]|<>"},
        {"code page letter", "CAF\x82"},
    };
    for (uint8_t stop : {0, 1}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (stop ? ", stopping" : ""));
            lzh::TempDir fresh;
            run.c_root = fresh.path;
            mkdir(run.host("APP").c_str(), 0755);
            mkdir(run.host("APP/SUB").c_str(), 0755);
            struct stat before;
            stat(run.host("APP").c_str(), &before);
            PayloadEntry bad = repeated_entry("", 'x', 10, old);
            memcpy(bad.name, c.name.data(), c.name.size());
            config.stop_on_crc_error = stop;
            std::vector<PayloadEntry> entries = {repeated_entry("FIRST", 'f', 10, STORED), bad,
                                                 repeated_entry("LAST", 'l', 10, STORED)};

            EXPECT_EQ(run.install(config, entries, accept), 1);
            EXPECT_TRUE(error_box_seen());
            // The name as its field holds it, in the name column.
            std::string shown = c.name;
            shown.resize(std::max<size_t>(shown.size() + 1, 13), ' ');
            EXPECT_EQ(run.console, final_line() + error_lines() + shown + "damaged: " + c.fault + "\r\n");
            EXPECT_TRUE(is_file(run.host("APP/FIRST")));
            EXPECT_EQ(is_file(run.host("APP/LAST")), !stop);
            EXPECT_FALSE(is_file(run.host("APP/SUB/X.TXT")));
            EXPECT_FALSE(is_file(run.host("X.TXT")));
            EXPECT_FALSE(is_file(run.host("APP/X.TXT")));
            EXPECT_FALSE(is_file(run.host("APP/ABCDEFGHIJKLM")));
            EXPECT_FALSE(has_stamp("C:\\APP", old));
            EXPECT_FALSE(has_stamp("C:\\", old));
        }
    }
}

// Names DOS takes, in either case and with its other characters, are used
// as written.
TEST_F(Flow, NamesDosAcceptsAreInstalled)
{
    std::vector<PayloadEntry> entries = {
        repeated_entry("lower.txt", 'l', 10, STORED),
        repeated_entry("$&'()-@^.{}~", 's', 10, STORED),
        repeated_entry("_`!#%", 'u', 10, STORED),
        repeated_entry("12345678.123", 'd', 10, STORED),
    };
    EXPECT_EQ(run.install(config, entries, accept), 0);
    for (const PayloadEntry &entry : entries)
        EXPECT_TRUE(is_file(run.host(std::string("APP/") + entry.name))) << entry.name;
}

// An installer cut short of the entries its file_count names is damaged
// wherever the cut falls. Between or inside the entries: the error box, the
// error lines on the console and the cut named behind them, and status 1,
// with the entries before the cut installed. Inside the record or the
// preamble: one console line and status 5 before any screen. More entries
// than file_count are installed as any others.
TEST_F(Flow, InstallerCutShortOfFileCountShowsTheErrorBox)
{
    std::vector<PayloadEntry> entries = {repeated_entry("ONE", '1', 10, STORED),
                                         repeated_entry("TWO", '2', 10, STORED)};
    config.file_count = 2;
    const std::vector<uint8_t> whole = support::payload_file(64, config, entries);
    const size_t record = 64 + MARKER_LENGTH;
    const size_t second_header = whole.size() - entries[1].data.size() - ENTRY_HEADER_BYTES;
    const std::string cut_lines = final_line() + error_lines() + "Error: The installer is damaged! (cut)\r\n";
    struct Case {
        const char *what;
        size_t kept;      // bytes of the file
        bool damaged;
        std::string console;
    } cases[] = {
        {"between the entries", second_header, false, cut_lines},
        {"inside the second header", second_header + 20, false, cut_lines},
        {"inside the second entry's data", whole.size() - 2, false, cut_lines + "TWO          damaged: wrong size\r\n"},
        {"inside the preamble", record + CONFIG_BYTES + 5, true, "Error: The installer is damaged!\n"},
        // Behind the error lines, in front of file_count.
        {"inside the record", record + offsetof(InstallConfig, welcome_screen) + 100, true,
         "Error: The installer is damaged!\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lzh::TempDir fresh;
        run.c_root = fresh.path;
        lzh::write_file(run.installer_path, std::vector<uint8_t>(whole.begin(), whole.begin() + (long)c.kept));
        run.start(accept);
        EXPECT_EQ(run.execute(), c.damaged ? 5 : 1);
        EXPECT_EQ(error_box_seen(), !c.damaged);
        EXPECT_FALSE(completion_box_seen());
        EXPECT_EQ(run.console, c.console);
        EXPECT_EQ(is_file(run.host("APP/ONE")), !c.damaged);
    }

    lzh::TempDir fresh;
    run.c_root = fresh.path;
    config.file_count = 1;
    EXPECT_EQ(run.install(config, entries, accept), 0);
    EXPECT_TRUE(completion_box_seen());
    EXPECT_EQ(run.console, final_line());
    EXPECT_EQ(file_bytes(run.host("APP/TWO")), repeated_bytes('2', 10));
}

// An archive cut inside a header (1 to 38 of its 39 bytes) has lost entries:
// the run fails. Zero bytes where a header would start is the normal end
// (file_count is 0 here).
TEST_F(Flow, ArchiveCutInsideAHeaderFails)
{
    std::vector<PayloadEntry> entries = {repeated_entry("ONE", '1', 10, STORED),
                                         repeated_entry("TWO", '2', 10, STORED)};
    std::vector<uint8_t> whole = support::payload_file(64, config, entries);
    const size_t second_header = whole.size() - entries[1].data.size() - ENTRY_HEADER_BYTES;
    for (size_t kept : {size_t(0), size_t(1), size_t(20), size_t(38)}) {
        SCOPED_TRACE(kept);
        lzh::TempDir fresh;
        run.c_root = fresh.path;
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + (long)(second_header + kept));
        lzh::write_file(run.installer_path, cut);
        run.start(accept);
        EXPECT_EQ(run.execute(), kept ? 1 : 0);
        EXPECT_EQ(error_box_seen(), kept != 0);
        EXPECT_EQ(run.console,
                  kept ? final_line() + error_lines() + "Error: The installer is damaged! (cut)\r\n" : final_line());
        EXPECT_EQ(file_bytes(run.host("APP/ONE")), repeated_bytes('1', 10));
        EXPECT_TRUE(has_stamp("C:\\APP\\ONE", STORED));
    }
}

} // namespace
