// Damaged and hand-made installers in DOSBox: the error box, the files
// that stay as they were, Ctrl-Break halfway through a file, installers cut
// short, and the DOS build's decoding loops against the host's.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/decoder/harness.h"
#include "tests/decoder/interop_samples.h"
#include "tests/decoder/malformed_streams.h"
#include "tests/decoder/stream_writer.h"
#include "tests/dos/dos_installers.h"
#include "tests/dos/dosbox_run.h"
#include "tests/installer/installer_harness.h"
#include "tests/support/payload_builder.h"

using namespace dosbox;
using namespace dos_installers;

// A damaged stream: the error box, and its lines again on the console with
// the entry named behind them.
TEST(DosStub, CorruptedEntryShowsTheErrorBoxAndConsoleLines)
{
    SKIP_WITHOUT_DOSBOX();
    TwoFiles files;
    std::string installer = files.build();
    ASSERT_FALSE(installer.empty());
    damage_first_entry(installer);
    std::vector<uint16_t> keys = {KEY_ENTER, KEY_ENTER, KEY_ENTER};
    DosRun dos;
    ASSERT_TRUE(dos.run(installer, keys));
    EXPECT_EQ(dos.console,
              "Installation finished.\r\nA file failed its check.\r\nPlease try again.\r\nREADME.TXT   damaged: wrong CRC-16\r\n");
    ASSERT_EQ(dos.screens.size(), keys.size());
    EXPECT_TRUE(shows(dos.screens.back(), "A file failed its check."));
    EXPECT_EQ(file_of(dos.host("APP/DATA.DAT")), files.data);
    // The damaged file is kept where there was none, but without the stored date.
    EXPECT_TRUE(harness::is_file(dos.host("APP/README.TXT")));
    expect_stamp_calls(dos, {{"C:\\APP\\DATA.DAT", SECOND_STAMP}});
    expect_host_screens(installer, keys, dos);
}

// The DOS build's hand-written decoding loops against the C++ on the host:
// the streams of the interop tests (jlha's and the hand-made ones) and every
// malformed stream, one after another in one installer, as the decoder
// tests run them, so each meets the window the ones before left. Each
// header holds the size and CRC-16 the host's decoder gives; the unattended
// install writes each of those files byte for byte as the host decodes it,
// and calls the streams that run out damaged, as the host does.
TEST(DosStub, DecodesTheInteropAndMalformedStreamsAsTheHostDoes)
{
    SKIP_WITHOUT_DOSBOX();
    lzh::TempDir corpus;
    std::vector<lzh::Member> packed;
    std::string error;
    ASSERT_TRUE(lh5::pack_with_jlha(lh5::archiver_samples(), corpus, &packed, &error)) << error;
    std::vector<lzh::Member> members = lh5::hand_made_members(lh5::stored_samples());
    members.insert(members.begin(), packed.begin(), packed.end());
    std::vector<std::vector<uint8_t>> data;
    std::vector<std::string> names;
    for (const lzh::Member &m : members) {
        data.push_back(lh5::entry_data(m.stream, m.original_size));
        names.push_back(m.name);
    }
    std::vector<lh5::MalformedEntry> malformed = lh5::malformed_entries();
    for (size_t i = 0; i < malformed.size(); ++i) {
        data.push_back(malformed[i].data);
        names.push_back("M" + std::to_string(10 + i) + ".BIN");
    }
    std::vector<Extraction> host = DecoderHarness().extract_all(data, {}, names);

    InstallConfig config = support::default_config();
    config.file_count = (int16_t)data.size();
    std::vector<support::PayloadEntry> entries;
    std::string console;
    for (size_t i = 0; i < data.size(); ++i) {
        support::PayloadEntry entry = support::entry(names[i].c_str(), data[i]);
        entry.unpacked_size = (uint32_t)(data[i][0] | data[i][1] << 8 | data[i][2] << 16 | data[i][3] << 24);
        entry.crc = host[i].crc;
        entries.push_back(entry);
        console += names[i] + std::string(13 - names[i].size(), ' ') + (host[i].damaged ? "damaged: wrong size" : "written") + "\r\n";
    }
    console += "Installation finished.\r\nA file failed its check.\r\nPlease try again.\r\n";
    std::vector<uint8_t> stub = file_of(SFX_DOS_STUB);
    std::vector<uint8_t> bytes = support::payload_file(stub.size(), config, entries);
    std::copy(stub.begin(), stub.end(), bytes.begin());
    std::string installer = corpus.file("SETUP.EXE");
    ASSERT_TRUE(lzh::write_file(installer, bytes));

    DosRun dos;
    dos.command_tail = " /D:C:\\OUT";
    ASSERT_TRUE(dos.run(installer, {}));
    EXPECT_EQ(dos.console, console);
    for (size_t i = 0; i < data.size(); ++i) {
        if (host[i].damaged)
            EXPECT_FALSE(harness::is_file(dos.host("OUT/" + names[i]))) << names[i];
        else
            EXPECT_TRUE(file_of(dos.host("OUT/" + names[i])) == host[i].output) << names[i];
    }
    for (size_t i = 0; i < members.size(); ++i)
        EXPECT_EQ(host[i].crc, members[i].crc) << names[i];
}

// Entries whose streams cannot give their stated size fail at once: the
// error box, no file of theirs and no stamp, while the entry behind them
// installs; the check calls them damaged.
TEST(DosStub, EntriesWithoutTheirBytesFailAndLeaveNoFile)
{
    SKIP_WITHOUT_DOSBOX();
    std::vector<uint8_t> stub = file_of(SFX_DOS_STUB);
    ASSERT_FALSE(stub.empty());
    InstallConfig config = support::default_config();
    std::vector<support::PayloadEntry> entries = support::entries_without_their_bytes();
    entries.push_back(harness::repeated_entry("LAST.TXT", 'L', 100, FIRST_STAMP));
    config.file_count = 3;
    std::vector<uint8_t> bytes = support::payload_file(stub.size(), config, entries);
    std::copy(stub.begin(), stub.end(), bytes.begin());
    lzh::TempDir dir;
    std::string installer = dir.file("SETUP.EXE");
    ASSERT_TRUE(lzh::write_file(installer, bytes));

    std::vector<uint16_t> keys = {KEY_ENTER, KEY_ENTER, KEY_ENTER};
    DosRun dos;
    ASSERT_TRUE(dos.run(installer, keys));
    EXPECT_EQ(dos.exit_code, 1);
    ASSERT_EQ(dos.screens.size(), keys.size());
    EXPECT_TRUE(shows(dos.screens.back(), "A file failed its check."));
    EXPECT_EQ(harness::directory_names(dos.host("APP")), std::vector<std::string>{"LAST.TXT"});
    EXPECT_EQ(file_of(dos.host("APP/LAST.TXT")), harness::repeated_bytes('L', 100));
    expect_stamp_calls(dos, {{"C:\\APP\\LAST.TXT", FIRST_STAMP}});
    expect_host_screens(installer, keys, dos);

    DosRun check;
    check.command_tail = " /T";
    ASSERT_TRUE(check.run(installer, {}));
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_EQ(check.console, "NODATA.TXT   damaged: wrong size\r\nNOSTREAM.BIN damaged: wrong size\r\nLAST.TXT     sound\r\n"
                             "Error: The installer is damaged.\r\n");
}

// A damaged entry replaces no file: the one there stays as it was, and no
// temporary file is left beside it.
TEST(DosStub, DamagedEntryLeavesTheFileItWouldReplace)
{
    SKIP_WITHOUT_DOSBOX();
    TwoFiles files;
    std::string installer = files.build();
    ASSERT_FALSE(installer.empty());
    damage_first_entry(installer);
    const std::vector<uint8_t> old_text = {'o', 'l', 'd', '\r', '\n'};
    DosRun dos;
    ASSERT_EQ(mkdir(dos.host("APP").c_str(), 0755), 0);
    ASSERT_TRUE(lzh::write_file(dos.host("APP/README.TXT"), old_text));
    ASSERT_TRUE(dos.run(installer, {KEY_ENTER, KEY_ENTER, KEY_ENTER}));
    EXPECT_TRUE(shows(dos.screens.back(), "A file failed its check."));
    EXPECT_EQ(file_of(dos.host("APP/README.TXT")), old_text);
    EXPECT_EQ(file_of(dos.host("APP/DATA.DAT")), files.data);
    EXPECT_EQ(harness::directory_names(dos.host("APP")), (std::vector<std::string>{"DATA.DAT", "README.TXT"}));
    expect_stamp_calls(dos, {{"C:\\APP\\DATA.DAT", SECOND_STAMP}});
}

// Ctrl-Break in the middle of the large file: the temporary file is gone,
// the files before it stay, the file it would replace is as it was, and
// the run ends with its console line.
TEST(DosStub, CtrlBreakInTheMiddleOfAFileLeavesNoTemporaryFile)
{
    SKIP_WITHOUT_DOSBOX();
    TwoFiles files;
    files.add("BIG.TXT", big_content(), SECOND_STAMP);
    std::string installer = files.build();
    ASSERT_FALSE(installer.empty());
    const std::vector<uint8_t> old_text = {'o', 'l', 'd', '\r', '\n'};
    DosRun dos;
    ASSERT_EQ(mkdir(dos.host("APP").c_str(), 0755), 0);
    ASSERT_TRUE(lzh::write_file(dos.host("APP/BIG.TXT"), old_text));
    // README.TXT and DATA.DAT take a write each; BIG.TXT 37 of 8,192 bytes.
    dos.break_before_write = 12;
    ASSERT_TRUE(dos.run(installer, {KEY_ENTER, KEY_ENTER, KEY_ENTER}));
    EXPECT_EQ(dos.exit_code, 2);
    EXPECT_EQ(dos.console, "Installation Aborted!\r\n");
    EXPECT_EQ(file_of(dos.host("APP/README.TXT")), files.readme);
    EXPECT_EQ(file_of(dos.host("APP/DATA.DAT")), files.data);
    EXPECT_EQ(file_of(dos.host("APP/BIG.TXT")), old_text);
    EXPECT_EQ(harness::directory_names(dos.host("APP")),
              (std::vector<std::string>{"BIG.TXT", "DATA.DAT", "README.TXT"}));
}

// A 0.2.0 installer (no records behind its entries) on today's stub, cut
// short of its file_count between two entries or inside an entry's data:
// the run with screens shows the error box and ends with status 1. Cut
// inside its record or its preamble, it is damaged: one console line and
// status 5, before any screen.
TEST(DosStub, InstallerCutShortOfFileCountShowsTheErrorBox)
{
    SKIP_WITHOUT_DOSBOX();
    const std::vector<uint8_t> whole = support::restubbed(file_of(SFX_DOS_STUB), file_of(SFX_FIXTURES "/DEMO.EXE"));
    const size_t first = first_header_at(whole);
    ASSERT_NE(first, 0u);
    uint32_t packed;
    memcpy(&packed, &whole[first + offsetof(EntryHeader, compressed_size)], sizeof packed);
    const size_t record = first - PREAMBLE_BYTES - CONFIG_BYTES;
    struct Case {
        const char *what;
        size_t kept;
        bool damaged;
        std::string named;   // behind the line of the cut
    } cases[] = {
        {"between the entries", first + ENTRY_HEADER_BYTES + packed, false, ""},
        {"inside the last entry's data", whole.size() - 10, false, "DATA.BIN     damaged: wrong size\r\n"},
        {"inside the record", record + offsetof(InstallConfig, welcome_screen) + 100, true, ""},
        {"inside the preamble", first - 5, true, ""},
    };
    const std::vector<uint8_t> readme = file_of(SFX_FIXTURES "/input/README.TXT");
    const std::vector<uint16_t> keys = {KEY_ENTER, KEY_ENTER, KEY_ENTER};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lzh::TempDir dir;
        std::string cut = dir.file("CUT.EXE");
        ASSERT_TRUE(lzh::write_file(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + (long)c.kept)));
        DosRun dos;
        ASSERT_TRUE(dos.run(cut, keys));
        if (c.damaged) {
            EXPECT_EQ(dos.exit_code, 5);
            EXPECT_EQ(dos.console, "Error: The installer is damaged!\r\n");
            EXPECT_TRUE(dos.screens.empty());
            EXPECT_TRUE(directories_in(dos.c_root).empty());
            continue;
        }
        EXPECT_EQ(dos.exit_code, 1);
        EXPECT_EQ(dos.console, "The fixture is installed.\r\nSome files did not arrive intact.\r\n"
                               "Please copy the installer again and run it once more.\r\n"
                               "Error: The installer is damaged! (cut)\r\n" + c.named);
        ASSERT_EQ(dos.screens.size(), keys.size());
        EXPECT_EQ(file_of(dos.host("FIXTURE/README.TXT")), readme);
        expect_host_screens(cut, keys, dos);
    }
}

// Empty entries past what 16 bits count: /T counts them without wrapping
// onto a file_count of -1 or 32,767.
TEST(DosStub, CheckCountsEntriesWithoutWrapping)
{
    SKIP_WITHOUT_DOSBOX();
    const std::vector<uint8_t> stub = file_of(SFX_DOS_STUB);
    ASSERT_FALSE(stub.empty());
    InstallConfig config = support::default_config();
    struct Case {
        size_t entries;
        int16_t file_count;
        int exit_code;
        std::string console;
    };
    const Case cases[] = {
        {3, 3, 0, ""},
        {65535, -1, 1, "Error: The installer is damaged.\r\n"},
        {98303, 32767, 1, "Error: The installer is damaged.\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entries);
        config.file_count = c.file_count;
        std::vector<support::PayloadEntry> entries(c.entries, support::entry("EMPTY", {0, 0, 0, 0}));
        std::vector<uint8_t> file = support::payload_file(stub.size(), config, entries);
        std::copy(stub.begin(), stub.end(), file.begin());
        DosRun dos;
        std::string installer = dos.temp.file("MANY.EXE");
        ASSERT_TRUE(lzh::write_file(installer, file));
        dos.command_tail = " /T/Q";
        dos.timeout = 180;
        ASSERT_TRUE(dos.run(installer, {}));
        EXPECT_EQ(dos.exit_code, c.exit_code);
        EXPECT_EQ(dos.console, c.console);
    }
}
