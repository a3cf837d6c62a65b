// The DOS stub in DOSBox: installers made by `mksfx create --stub dos` run
// under RUNNER.COM (scripted keys, screen dumps at every key wait, recorded
// AX=5701h calls), and every screen is compared cell by cell with the host
// stub's run of the same installer file with the same keys.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/decoder/harness.h"
#include "tests/decoder/interop_samples.h"
#include "tests/decoder/malformed_streams.h"
#include "tests/decoder/stream_writer.h"
#include "tests/dos/runtime_cases.h"
#include "tests/installer/installer_harness.h"
#include "tests/lzh/host_tools.h"
#include "tests/support/payload_builder.h"

using harness::typed;
using harness::operator+;

namespace {

enum { DUMP_BYTES = SCREEN_BYTES + 4, STAMP_RECORD_BYTES = 132, NAME_FIELD_BYTES = 128 };

struct DosScreen {
    std::vector<uint8_t> cells;
    uint8_t column, row, start_line, end_line;
};

struct StampCall {
    std::string name;
    FileStamp stamp;
};

// What one DOSBox run left behind (see runner.asm).
struct DosRun {
    lzh::TempDir temp;
    std::string c_root = temp.file("c");
    std::string console, errors;   // standard output and standard error
    bool started = false, keys_used_up = false;
    int exit_code = -1;
    std::vector<DosScreen> screens;
    std::vector<DosScreen> screens_at_creation;   // at every file the program creates
    std::vector<StampCall> stamps;
    uint16_t break_before_write = 0;  // Ctrl-Break before this file write (1 = the first); 0: none
    std::string command_tail;   // the installer's, as COMMAND.COM would pass it
    int timeout = 60;           // seconds DOSBox may take

    DosRun() { mkdir(c_root.c_str(), 0755); }
    std::string host(const std::string &relative) const { return c_root + "/" + relative; }

    // Copies the installer in as C:\SETUP.EXE, runs it with the keys and
    // reads the results; false when DOSBox or the runner failed.
    bool run(const std::string &installer, const std::vector<uint16_t> &keys, const std::string &machine = "svga_s3")
    {
        std::vector<uint8_t> bytes, key_bytes;
        if (!lzh::read_file(installer, &bytes) || !lzh::write_file(host("SETUP.EXE"), bytes))
            return false;
        for (uint16_t code : keys) {
            key_bytes.push_back((uint8_t)code);
            key_bytes.push_back((uint8_t)(code >> 8));
        }
        lzh::write_file(host("KEYS.BIN"), key_bytes);
        if (break_before_write)
            lzh::write_file(host("BREAK.BIN"), {(uint8_t)break_before_write, (uint8_t)(break_before_write >> 8)});
        if (!command_tail.empty())
            lzh::write_file(host("TAIL.BIN"), std::vector<uint8_t>(command_tail.begin(), command_tail.end()));
        std::string command = std::string("bash ") + SFX_DOSBOX_SCRIPT + " " + SFX_DOS_RUNNER + " " + temp.path + " " +
                              std::to_string(timeout) + " " + machine;
        if (lzh::run_command(command) != 0)
            return false;
        std::vector<uint8_t> status, records, out, err;
        lzh::read_file(host("STATUS.BIN"), &status);
        lzh::read_file(host("STAMPS.BIN"), &records);
        lzh::read_file(host("CONSOLE.BIN"), &out);
        lzh::read_file(host("ERRORS.BIN"), &err);
        if (status.size() != 4)
            return false;
        started = status[0] == 1;
        exit_code = status[1];
        keys_used_up = status[3] == 1;
        console.assign(out.begin(), out.end());
        errors.assign(err.begin(), err.end());
        screens = screen_dumps("SCREENS.BIN");
        screens_at_creation = screen_dumps("CREATES.BIN");
        // A file stamped under a temporary name and then renamed counts as
        // stamped under its new name.
        std::string renamed_from;
        for (size_t at = 0; at + STAMP_RECORD_BYTES <= records.size(); at += STAMP_RECORD_BYTES) {
            const uint8_t *record = records.data() + at;
            StampCall call;
            call.name.assign((const char *)record, strnlen((const char *)record, NAME_FIELD_BYTES));
            call.stamp.time = (uint16_t)(record[128] | record[129] << 8);
            call.stamp.date = (uint16_t)(record[130] | record[131] << 8);
            if (call.stamp.time != 0xFFFF || call.stamp.date != 0xFFFF) {
                stamps.push_back(call);
            } else if (renamed_from.empty()) {
                renamed_from = call.name;
            } else {
                for (StampCall &stamped : stamps)
                    if (stamped.name == renamed_from)
                        stamped.name = call.name;
                renamed_from.clear();
            }
        }
        return true;
    }

    // The pages and cursors the runner dumped into a file of drive C.
    std::vector<DosScreen> screen_dumps(const std::string &name) const
    {
        std::vector<uint8_t> dumps;
        lzh::read_file(host(name), &dumps);
        std::vector<DosScreen> found;
        for (size_t at = 0; at + DUMP_BYTES <= dumps.size(); at += DUMP_BYTES) {
            const uint8_t *dump = dumps.data() + at;
            found.push_back({std::vector<uint8_t>(dump, dump + SCREEN_BYTES), dump[4000], dump[4001], dump[4002],
                             dump[4003]});
        }
        return found;
    }
};

bool dosbox_missing()
{
    return lzh::run_command("command -v dosbox >/dev/null") != 0;
}

#define SKIP_WITHOUT_DOSBOX()                                                   \
    do {                                                                        \
        if (dosbox_missing())                                                   \
            GTEST_SKIP() << "dosbox is not installed (scripts/setup.sh installs it)"; \
    } while (0)

std::vector<uint8_t> file_of(const std::string &path)
{
    std::vector<uint8_t> bytes;
    lzh::read_file(path, &bytes);
    return bytes;
}

std::vector<uint8_t> text_content(const std::string &line, int repeats)
{
    std::string text;
    for (int i = 0; i < repeats; ++i)
        text += line + " " + std::to_string(i) + "\r\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A setup.toml project with its files, made into an installer by
// `mksfx create --stub dos`. Each file's modification time is its stamp.
struct Project {
    lzh::TempDir dir;
    std::vector<std::string> names;
    std::string overwrite = "replace";
    std::string run_after;
    std::string required_bytes = "\"auto\"";

    void add(const std::string &name, const std::vector<uint8_t> &content, FileStamp when)
    {
        ASSERT_TRUE(lzh::write_file(dir.file(name), content));
        struct tm moment = {};
        moment.tm_year = (when.date >> 9) + 80;
        moment.tm_mon = (when.date >> 5 & 15) - 1;
        moment.tm_mday = when.date & 31;
        moment.tm_hour = when.time >> 11;
        moment.tm_min = when.time >> 5 & 63;
        moment.tm_sec = (when.time & 31) * 2;
        struct timeval times[2] = {{timegm(&moment), 0}, {timegm(&moment), 0}};
        ASSERT_EQ(utimes(dir.file(name).c_str(), times), 0);
        names.push_back(name);
    }

    // The installer's path, or "" when mksfx failed.
    std::string build()
    {
        std::string files;
        for (const std::string &name : names)
            files += (files.empty() ? "\"" : ", \"") + name + "\"";
        std::string toml = "title = \"Test Product\"\n"
                           "default_dir = '\\APP'\n"
                           "run_after = \"" + run_after + "\"\n"
                           "overwrite = \"" + overwrite + "\"\n"
                           "final_message = \"Installation finished.\"\n"
                           "error_line1 = \"A file failed its check.\"\n"
                           "error_line2 = \"Please try again.\"\n"
                           "done_line1 = \"All files are installed.\"\n"
                           "done_line2 = \"Press a key.\"\n"
                           "required_bytes = " + required_bytes + "\n"
                           "welcome = \"welcome.txt\"\n"
                           "files = [" + files + "]\n";
        std::string welcome = "\n\n   Welcome to the Test Product.\n\n   Press a key to go on, Esc to leave.\n";
        lzh::write_file(dir.file("setup.toml"), std::vector<uint8_t>(toml.begin(), toml.end()));
        lzh::write_file(dir.file("welcome.txt"), std::vector<uint8_t>(welcome.begin(), welcome.end()));
        std::string installer = dir.file("SETUP.EXE");
        // Stamps come from local time: UTC here, as in add().
        std::string command = std::string("TZ=UTC0 ") + SFX_MKSFX + " create --stub dos -c " + dir.file("setup.toml") +
                              " -o " + installer + " >/dev/null";
        return lzh::run_command(command) == 0 ? installer : "";
    }
};

const FileStamp FIRST_STAMP = harness::stamp(1994, 3, 15, 10, 30, 20);
const FileStamp SECOND_STAMP = harness::stamp(2001, 12, 31, 23, 59, 58);

// README.TXT and DATA.DAT, with different stamps.
struct TwoFiles : Project {
    std::vector<uint8_t> readme = text_content("Read me first, then install the program.", 200);
    std::vector<uint8_t> data = text_content("0123456789 data row", 1500);
    TwoFiles()
    {
        add("README.TXT", readme, FIRST_STAMP);
        add("DATA.DAT", data, SECOND_STAMP);
    }
};

// Where the first entry's header starts in an installer file; 0 without a
// marker.
size_t first_header_at(const std::vector<uint8_t> &bytes)
{
    std::string marker = support::marker();
    auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
    return at == bytes.end() ? 0 : (size_t)(at - bytes.begin()) + MARKER_LENGTH + CONFIG_BYTES + PREAMBLE_BYTES;
}

// Flips bits of the first entry's stored CRC-16 in an installer file.
void damage_first_entry(const std::string &installer)
{
    std::vector<uint8_t> bytes = file_of(installer);
    size_t first = first_header_at(bytes);
    ASSERT_NE(first, 0u);
    size_t crc_at = first + offsetof(EntryHeader, crc);
    ASSERT_LT(crc_at, bytes.size());
    bytes[crc_at] ^= 0x5A;
    ASSERT_TRUE(lzh::write_file(installer, bytes));
}

// The directories in a host directory.
std::vector<std::string> directories_in(const std::string &path)
{
    std::vector<std::string> found;
    for (const std::string &name : harness::directory_names(path))
        if (harness::is_directory(path + "/" + name))
            found.push_back(name);
    return found;
}

// What the host run starts from besides the installer: a file that stood on
// drive C before the DOS run (with its directory), and the free space.
struct HostStart {
    std::string directory, file;
    std::vector<uint8_t> bytes;
    int64_t free_space = -1;  // negative: the host's own figure
};

// Runs the same installer file on the host with the same keys and expects
// every DOS screen to match the host screen of the same key wait.
void expect_host_screens(const std::string &installer, const std::vector<uint16_t> &keys, const DosRun &dos,
                         const HostStart &start = {})
{
    harness::HostRun host;
    host.installer_path = installer;
    if (!start.file.empty()) {
        ASSERT_EQ(mkdir(host.host(start.directory).c_str(), 0755), 0);
        ASSERT_TRUE(lzh::write_file(host.host(start.directory + "/" + start.file), start.bytes));
    }
    host.start(keys, start.free_space);
    host.execute();
    const std::vector<harness::Screen> &screens = harness::screens_at_key_reads();
    ASSERT_GE(screens.size(), dos.screens.size());
    for (size_t n = 0; n < dos.screens.size(); ++n) {
        const DosScreen &d = dos.screens[n];
        const harness::Screen &h = screens[n];
        for (size_t cell = 0; cell < SCREEN_BYTES; ++cell) {
            ASSERT_EQ(d.cells[cell], h.cells[cell])
                << "key wait " << n << ", column " << cell % 160 / 2 + 1 << ", row " << cell / 160 + 1
                << (cell % 2 ? " (attribute)" : " (character)");
        }
        EXPECT_EQ(d.start_line, h.cursor_start) << "key wait " << n;
        EXPECT_EQ(d.end_line, h.cursor_end) << "key wait " << n;
    }
}

void expect_stamp_calls(const DosRun &dos, const std::vector<StampCall> &expected)
{
    ASSERT_EQ(dos.stamps.size(), expected.size());
    for (size_t n = 0; n < expected.size(); ++n) {
        EXPECT_EQ(dos.stamps[n].name, expected[n].name);
        EXPECT_EQ(dos.stamps[n].stamp.time, expected[n].stamp.time) << expected[n].name;
        EXPECT_EQ(dos.stamps[n].stamp.date, expected[n].stamp.date) << expected[n].name;
    }
}

// Finds needle on one row of the screen; column and row from 0, as the BIOS
// counts the cursor's.
bool find_text(const DosScreen &screen, const std::string &needle, size_t *column, size_t *row)
{
    std::string text;
    for (size_t cell = 0; cell < SCREEN_BYTES; cell += 2)
        text += (char)screen.cells[cell];
    for (*row = 0; *row < SCREEN_ROWS; ++*row) {
        *column = text.substr(*row * SCREEN_COLUMNS, SCREEN_COLUMNS).find(needle);
        if (*column != std::string::npos)
            return true;
    }
    return false;
}

bool shows(const DosScreen &screen, const std::string &needle)
{
    size_t column, row;
    return find_text(screen, needle, &column, &row);
}

} // namespace

TEST(DosStub, WithoutPayloadPrintsTheMessageAndTouchesNoScreen)
{
    SKIP_WITHOUT_DOSBOX();
    DosRun dos;
    ASSERT_TRUE(dos.run(SFX_DOS_STUB, {}));
    EXPECT_TRUE(dos.started);
    EXPECT_EQ(dos.console, "Error: SFX has no data!\n");
    EXPECT_TRUE(dos.screens.empty());
    EXPECT_FALSE(dos.keys_used_up);
}

// 300,000 bytes of random hexadecimal digits in lines: about half of it
// stays in the compressed stream, so sizes and file offsets pass 64 KB.
std::vector<uint8_t> big_content()
{
    std::vector<uint8_t> bytes;
    uint32_t state = 12345;
    while (bytes.size() < 300000) {
        state = state * 1103515245u + 12345u;
        bytes.push_back(bytes.size() % 64 == 63 ? '\n' : "0123456789abcdef"[state >> 20 & 15]);
    }
    return bytes;
}

// Welcome screen, dialog, progress, completion box: the files (one larger
// than 64 KB) arrive equal to the originals and each is stamped with its
// stored date and time.
TEST(DosStub, InstallsIntoTheDefaultAndIntoATypedDestination)
{
    SKIP_WITHOUT_DOSBOX();
    struct Case {
        std::vector<uint16_t> keys;
        std::string directory;  // DOS form, below C:
    };
    const Case cases[] = {
        {{KEY_ENTER, KEY_ENTER, KEY_ENTER}, "APP"},
        {std::vector<uint16_t>{KEY_ENTER} + typed("C:\\NEW\\DIR") + std::vector<uint16_t>{KEY_ENTER, KEY_ENTER},
         "NEW\\DIR"},
    };
    TwoFiles files;
    std::vector<uint8_t> big = big_content();
    files.add("BIG.TXT", big, SECOND_STAMP);
    std::string installer = files.build();
    ASSERT_FALSE(installer.empty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.directory);
        DosRun dos;
        ASSERT_TRUE(dos.run(installer, c.keys));
        EXPECT_FALSE(dos.keys_used_up);
        std::string host_directory = c.directory;
        for (char &ch : host_directory)
            ch = ch == '\\' ? '/' : ch;
        EXPECT_EQ(file_of(dos.host(host_directory + "/README.TXT")), files.readme);
        EXPECT_EQ(file_of(dos.host(host_directory + "/DATA.DAT")), files.data);
        EXPECT_TRUE(file_of(dos.host(host_directory + "/BIG.TXT")) == big);
        EXPECT_EQ(dos.console, "Installation finished.\r\n");
        expect_stamp_calls(dos, {{"C:\\" + c.directory + "\\README.TXT", FIRST_STAMP},
                                 {"C:\\" + c.directory + "\\DATA.DAT", SECOND_STAMP},
                                 {"C:\\" + c.directory + "\\BIG.TXT", SECOND_STAMP}});
        ASSERT_EQ(dos.screens.size(), c.keys.size());
        EXPECT_TRUE(shows(dos.screens.back(), "All files are installed."));
        // In the dialog the BIOS cursor stands, visible, behind the proposed text.
        const DosScreen &dialog = dos.screens[1];
        size_t column, row;
        ASSERT_TRUE(find_text(dialog, "C:\\APP", &column, &row));
        EXPECT_LT(dialog.start_line, 0x20);
        EXPECT_EQ(dialog.column, column + 6);
        EXPECT_EQ(dialog.row, row);
        expect_host_screens(installer, c.keys, dos);
    }
}

// Also on a monochrome adapter, whose text page lies at B000h.
TEST(DosStub, EscOnTheWelcomeScreenAborts)
{
    SKIP_WITHOUT_DOSBOX();
    TwoFiles files;
    std::string installer = files.build();
    ASSERT_FALSE(installer.empty());
    for (const char *machine : {"svga_s3", "hercules"}) {
        SCOPED_TRACE(machine);
        DosRun dos;
        ASSERT_TRUE(dos.run(installer, {KEY_ESC}, machine));
        EXPECT_EQ(dos.console, "Installation Aborted!\r\n");
        ASSERT_EQ(dos.screens.size(), 1u);
        EXPECT_FALSE(harness::is_directory(dos.host("APP")));
        EXPECT_TRUE(dos.stamps.empty());
        expect_host_screens(installer, {KEY_ESC}, dos);
    }
}

// The test helper's own bound: a key wait past the script ends the program.
TEST(DosStub, RunEndsWhenTheScriptedKeysAreUsedUp)
{
    SKIP_WITHOUT_DOSBOX();
    TwoFiles files;
    std::string installer = files.build();
    ASSERT_FALSE(installer.empty());
    DosRun dos;
    ASSERT_TRUE(dos.run(installer, {KEY_ENTER}));
    EXPECT_TRUE(dos.keys_used_up);
    EXPECT_EQ(dos.exit_code, 0xFE);
    ASSERT_EQ(dos.screens.size(), 2u);
    EXPECT_TRUE(shows(dos.screens[1], "Enter the destination drive/dir"));
}

// A damaged stream: the error box, and its lines again on the console.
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
    EXPECT_EQ(dos.console, "Installation finished.\r\nA file failed its check.\r\nPlease try again.\r\n");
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
        console += names[i] + std::string(13 - names[i].size(), ' ') + (host[i].damaged ? "damaged" : "written") + "\r\n";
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

// While each entry's file is created, its name is in the file field and
// "Extracting     " in the activity field, the first entry's included.
TEST(DosStub, ExtractingIsShownBeforeEachEntrysFileIsCreated)
{
    SKIP_WITHOUT_DOSBOX();
    TwoFiles files;
    std::string installer = files.build();
    ASSERT_FALSE(installer.empty());
    DosRun dos;
    ASSERT_TRUE(dos.run(installer, {KEY_ENTER, KEY_ENTER, KEY_ENTER}));
    ASSERT_EQ(dos.screens_at_creation.size(), 2u);
    const char *names[] = {"README.TXT  ", "DATA.DAT    "};
    for (size_t n = 0; n < 2; ++n) {
        std::string name, activity;
        for (int column = 30; column < 42; ++column)
            name += (char)dos.screens_at_creation[n].cells[(9 - 1) * 160 + (column - 1) * 2];
        for (int column = 45; column < 60; ++column)
            activity += (char)dos.screens_at_creation[n].cells[(12 - 1) * 160 + (column - 1) * 2];
        EXPECT_EQ(name, names[n]);
        EXPECT_EQ(activity, "Extracting     ") << names[n];
    }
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
    EXPECT_EQ(check.console, "NODATA.TXT   damaged\r\nNOSTREAM.BIN damaged\r\nLAST.TXT     sound\r\n"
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

// Overwrite policy "ask": "y" replaces the existing file, "n" keeps it as it
// was, date included.
TEST(DosStub, AskPolicyAnsweredYesAndNo)
{
    SKIP_WITHOUT_DOSBOX();
    TwoFiles files;
    files.overwrite = "ask";
    std::string installer = files.build();
    ASSERT_FALSE(installer.empty());
    const std::vector<uint8_t> old_text = {'o', 'l', 'd', '\r', '\n'};
    for (char answer : {'y', 'n'}) {
        SCOPED_TRACE(answer);
        DosRun dos;
        ASSERT_EQ(mkdir(dos.host("APP").c_str(), 0755), 0);
        ASSERT_TRUE(lzh::write_file(dos.host("APP/README.TXT"), old_text));
        std::vector<uint16_t> keys = {KEY_ENTER, KEY_ENTER, harness::key(answer), KEY_ENTER};
        ASSERT_TRUE(dos.run(installer, keys));
        EXPECT_FALSE(dos.keys_used_up);
        EXPECT_EQ(file_of(dos.host("APP/README.TXT")), answer == 'y' ? files.readme : old_text);
        if (answer == 'y')
            expect_stamp_calls(dos, {{"C:\\APP\\README.TXT", FIRST_STAMP}, {"C:\\APP\\DATA.DAT", SECOND_STAMP}});
        else
            expect_stamp_calls(dos, {{"C:\\APP\\DATA.DAT", SECOND_STAMP}});
        ASSERT_EQ(dos.screens.size(), keys.size());
        HostStart start;
        start.directory = "APP";
        start.file = "README.TXT";
        start.bytes = old_text;
        expect_host_screens(installer, keys, dos, start);
    }
}

// The dialog's refusals: a drive that cannot be selected, and a drive with
// less free space than the installer needs (DOSBox reports far less than
// 3,000,000,000 bytes; the host run is given none). Each shows its error box,
// then the dialog again.
TEST(DosStub, DialogRefusesAMissingDriveAndTooLittleSpace)
{
    SKIP_WITHOUT_DOSBOX();
    struct Case {
        std::vector<uint16_t> typed_keys;
        std::string required_bytes, message;
    };
    const Case cases[] = {
        {typed("Q:\\X"), "\"auto\"", "Error: Invalid drive/directory."},
        {{}, "3000000000", "Error: Not enough space on destination!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        TwoFiles files;
        files.required_bytes = c.required_bytes;
        std::string installer = files.build();
        ASSERT_FALSE(installer.empty());
        std::vector<uint16_t> keys =
            std::vector<uint16_t>{KEY_ENTER} + c.typed_keys + std::vector<uint16_t>{KEY_ENTER, KEY_ENTER, KEY_ESC};
        DosRun dos;
        ASSERT_TRUE(dos.run(installer, keys));
        ASSERT_EQ(dos.screens.size(), keys.size());
        EXPECT_TRUE(shows(dos.screens[keys.size() - 2], c.message));
        EXPECT_TRUE(shows(dos.screens.back(), "Enter the destination drive/dir"));
        EXPECT_EQ(dos.console, "Installation Aborted!\r\n");
        EXPECT_FALSE(harness::is_file(dos.host("APP/README.TXT")));
        HostStart start;
        start.free_space = 0;
        expect_host_screens(installer, keys, dos, start);
    }
}

// run_after found in the destination without its extension (a program of
// the payload), found along PATH (C:\\BIN, see run_dosbox.sh), or not found.
// A program that starts replaces the installer, whose exit code is then the
// program's; when none starts, the installer ends with its own closing lines.
TEST(DosStub, ChainsToAComProgramFoundInTheDestinationOrAlongPath)
{
    SKIP_WITHOUT_DOSBOX();
    std::vector<uint8_t> program = file_of(SFX_DOS_CHAINED);
    ASSERT_FALSE(program.empty());
    // Bytes behind the program's end are never run; they make it compressible.
    std::vector<uint8_t> padding = text_content("padding", 100);
    program.insert(program.end(), padding.begin(), padding.end());
    struct Case {
        const char *run_after;
        bool in_payload, in_path;
        const char *console;
        int exit_code;  // -1: not looked at
    };
    const Case cases[] = {
        {"CHAINED", true, false, "Installation finished.chained program ran\r\n", 42},
        {"CHAINED", false, true, "Installation finished.chained program ran\r\n", 42},
        {"NOSUCH", true, true, "Installation finished.\r\n", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.run_after) + (c.in_payload ? " in the payload" : "") +
                     (c.in_path ? " along PATH" : ""));
        TwoFiles files;
        if (c.in_payload)
            files.add("CHAINED.COM", program, FIRST_STAMP);
        files.run_after = c.run_after;
        std::string installer = files.build();
        ASSERT_FALSE(installer.empty());
        std::vector<uint16_t> keys = {KEY_ENTER, KEY_ENTER, KEY_ENTER};
        DosRun dos;
        if (c.in_path) {
            ASSERT_EQ(mkdir(dos.host("BIN").c_str(), 0755), 0);
            ASSERT_TRUE(lzh::write_file(dos.host("BIN/CHAINED.COM"), program));
        }
        ASSERT_TRUE(dos.run(installer, keys));
        ASSERT_EQ(dos.screens.size(), keys.size());
        EXPECT_FALSE(dos.keys_used_up);
        EXPECT_EQ(dos.console, c.console);
        if (c.exit_code >= 0) {
            EXPECT_EQ(dos.exit_code, c.exit_code);
        }
        if (c.in_payload) {
            EXPECT_EQ(file_of(dos.host("APP/CHAINED.COM")), program);
        }
        expect_host_screens(installer, keys, dos);
    }
}

// The run time and the near heap as the target runs them: 64-bit division
// helpers against the host's own arithmetic, overlapping moves, unsigned
// comparisons, first-fit reuse and merging of heap blocks; and the critical
// error handler the start-up code installs.
// A size as the list shows it, in ten columns.
std::string size_column(size_t size)
{
    std::string digits = std::to_string(size);
    return std::string(10 - digits.size(), ' ') + digits;
}

// The DOS forms of the options, read from the command tail in either case:
// help, the list, the usage error (on standard error), and the check of a
// sound and of a damaged installer, also quietly, where the damaged entry
// is still named. None reads a key.
TEST(DosStub, OptionsFromTheCommandTail)
{
    SKIP_WITHOUT_DOSBOX();
    TwoFiles files;
    std::string installer = files.build();
    ASSERT_FALSE(installer.empty());
    struct Case {
        std::string tail;
        int exit_code;
        std::string console;   // the whole console, or its start when it ends in "..."
    };
    const Case cases[] = {
        {" /?", 0, "Test Product\r\nFiles: 2    default directory: C:\\APP\r\n\r\nUsage: SETUP.EXE [option]...\r\n..."},
        {" /l", 0, "README.TXT   " + size_column(files.readme.size()) + " 1994-03-15 10:30:20\r\nDATA.DAT     " +
                      size_column(files.data.size()) + " 2001-12-31 23:59:58\r\n"},
        {" /T", 0, "README.TXT   sound\r\nDATA.DAT     sound\r\n"},
        {" /t/q", 0, ""},
        {" /X", 2, ""},
        {" /L /T", 2, ""},
        {" /D", 2, ""},
    };
    auto expect_run = [&](const Case &c) {
        SCOPED_TRACE(c.tail);
        DosRun dos;
        dos.command_tail = c.tail;
        ASSERT_TRUE(dos.run(installer, {}));
        EXPECT_EQ(dos.exit_code, c.exit_code);
        EXPECT_TRUE(dos.screens.empty());
        EXPECT_EQ(dos.errors.empty(), c.exit_code != 2) << dos.errors;
        if (c.console.size() > 3 && c.console.substr(c.console.size() - 3) == "...") {
            std::string start = c.console.substr(0, c.console.size() - 3);
            EXPECT_EQ(dos.console.substr(0, start.size()), start);
            EXPECT_NE(dos.console.find("  /D:DIR"), std::string::npos);
            EXPECT_NE(dos.console.find("IF ERRORLEVEL 1 GOTO FAILED\r\n"), std::string::npos);
        } else {
            EXPECT_EQ(dos.console, c.console);
        }
    };
    for (const Case &c : cases)
        expect_run(c);

    // Each usage error names the problem in the options' DOS form.
    const std::pair<std::string, std::string> refused[] = {
        {" /X", "unknown option: /X"},
        {" /D", "/D needs a value (/D:DIR)"},
        {" /l /T", "/L and /T cannot run together"},
        {" /O:A /D:C:\\X", "/O does not take 'A': skip, replace or newer"},
        {" /Q", "/Q needs /T or /D"},
    };
    for (const auto &[tail, error] : refused) {
        SCOPED_TRACE(tail);
        DosRun dos;
        dos.command_tail = tail;
        ASSERT_TRUE(dos.run(installer, {}));
        EXPECT_EQ(dos.exit_code, 2);
        EXPECT_EQ(dos.errors, "SETUP.EXE: " + error + "\r\nUsage: SETUP.EXE [option]...; /? tells them.\r\n");
    }

    damage_first_entry(installer);
    const Case damaged[] = {
        {" /T", 1, "README.TXT   damaged\r\nDATA.DAT     sound\r\nError: The installer is damaged.\r\n"},
        {" /T/Q", 1, "README.TXT   damaged\r\nError: The installer is damaged.\r\n"},
        {" /D:C:\\Q /Q", 1, "README.TXT   damaged\r\nA file failed its check.\r\nPlease try again.\r\n"},
    };
    for (const Case &c : damaged)
        expect_run(c);
}

// /D: installs into a DOS path, made with its parents, reading no key: "ask"
// keeps an existing file unless /O: says otherwise.
TEST(DosStub, UnattendedInstallReadsNoKeys)
{
    SKIP_WITHOUT_DOSBOX();
    TwoFiles files;
    files.overwrite = "ask";
    std::string installer = files.build();
    ASSERT_FALSE(installer.empty());
    const std::vector<uint8_t> kept = {'m', 'i', 'n', 'e'};
    struct Case {
        std::string tail;
        bool readme_replaced;
        std::string console;
    };
    const Case cases[] = {
        {" /D:C:\\DEST\\SUB", false, "README.TXT   kept\r\nDATA.DAT     written\r\nInstallation finished.\r\n"},
        {" /q /o:r /d:c:\\dest\\sub", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tail);
        DosRun dos;
        ASSERT_EQ(mkdir(dos.host("DEST").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(dos.host("DEST/SUB").c_str(), 0755), 0);
        ASSERT_TRUE(lzh::write_file(dos.host("DEST/SUB/README.TXT"), kept));
        dos.command_tail = c.tail;
        ASSERT_TRUE(dos.run(installer, {KEY_ENTER, 'y', 'y'}));
        EXPECT_EQ(dos.exit_code, 0);
        EXPECT_TRUE(dos.screens.empty());
        EXPECT_EQ(dos.console, c.console);
        EXPECT_EQ(file_of(dos.host("DEST/SUB/README.TXT")), c.readme_replaced ? files.readme : kept);
        EXPECT_EQ(file_of(dos.host("DEST/SUB/DATA.DAT")), files.data);
    }

    // A new directory with its parents.
    DosRun fresh;
    fresh.command_tail = " /D:C:\\NEW\\A\\B /Q";
    ASSERT_TRUE(fresh.run(installer, {}));
    EXPECT_EQ(fresh.exit_code, 0);
    EXPECT_EQ(file_of(fresh.host("NEW/A/B/README.TXT")), files.readme);
    EXPECT_EQ(file_of(fresh.host("NEW/A/B/DATA.DAT")), files.data);
    expect_stamp_calls(fresh, {{"C:\\NEW\\A\\B\\README.TXT", FIRST_STAMP}, {"C:\\NEW\\A\\B\\DATA.DAT", SECOND_STAMP}});
}

// /R chains to the configured program after an unattended install; without
// it the run ends after the final message.
TEST(DosStub, UnattendedInstallChainsOnlyWhenAsked)
{
    SKIP_WITHOUT_DOSBOX();
    TwoFiles files;
    files.run_after = "CHAINED";
    std::string installer = files.build();
    ASSERT_FALSE(installer.empty());
    struct Case {
        std::string tail;
        std::string console;
        int exit_code;
    };
    const Case cases[] = {
        {" /D:C:\\X /Q /R", "chained program ran\r\n", 42},
        {" /D:C:\\X", "README.TXT   written\r\nDATA.DAT     written\r\nInstallation finished.\r\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tail);
        DosRun dos;
        ASSERT_EQ(mkdir(dos.host("BIN").c_str(), 0755), 0);
        ASSERT_TRUE(lzh::write_file(dos.host("BIN/CHAINED.COM"), file_of(SFX_DOS_CHAINED)));
        dos.command_tail = c.tail;
        ASSERT_TRUE(dos.run(installer, {}));
        EXPECT_EQ(dos.console, c.console);
        EXPECT_EQ(dos.exit_code, c.exit_code);
        EXPECT_EQ(file_of(dos.host("X/DATA.DAT")), files.data);
    }
}

// An installer cut short of its file_count, between two entries, inside an
// entry's data, the record or the preamble: the run with screens shows the
// error box and ends with status 1.
TEST(DosStub, InstallerCutShortOfFileCountShowsTheErrorBox)
{
    SKIP_WITHOUT_DOSBOX();
    TwoFiles files;
    std::string installer = files.build();
    ASSERT_FALSE(installer.empty());
    const std::vector<uint8_t> whole = file_of(installer);
    const size_t first = first_header_at(whole);
    ASSERT_NE(first, 0u);
    uint32_t packed;
    memcpy(&packed, &whole[first + offsetof(EntryHeader, compressed_size)], sizeof packed);
    const size_t record = first - PREAMBLE_BYTES - CONFIG_BYTES;
    Preamble preamble;
    memcpy(&preamble, &whole[first - PREAMBLE_BYTES], sizeof preamble);
    struct Case {
        const char *what;
        size_t kept;
        bool readme_installed;
    } cases[] = {
        {"between the entries", first + ENTRY_HEADER_BYTES + packed, true},
        {"inside the second entry's data", preamble.records_offset - 10, true},
        {"inside the record", record + offsetof(InstallConfig, welcome_screen) + 100, false},
        {"inside the preamble", first - 5, false},
    };
    const std::vector<uint16_t> keys = {KEY_ENTER, KEY_ENTER, KEY_ENTER};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string cut = files.dir.file("CUT.EXE");
        ASSERT_TRUE(lzh::write_file(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + (long)c.kept)));
        DosRun dos;
        ASSERT_TRUE(dos.run(cut, keys));
        EXPECT_EQ(dos.exit_code, 1);
        EXPECT_EQ(dos.console, "Installation finished.\r\nA file failed its check.\r\nPlease try again.\r\n");
        ASSERT_EQ(dos.screens.size(), keys.size());
        EXPECT_TRUE(shows(dos.screens.back(), "A file failed its check."));
        EXPECT_EQ(file_of(dos.host("APP/README.TXT")) == files.readme, c.readme_installed);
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

// A destination level DOS would refuse as a name makes nothing, neither in
// an unattended install (which names the level and why on standard error)
// nor typed in the dialog; so does one behind a file or on a drive DOS does
// not have. A level DOS cannot make is named with DOS's reason.
TEST(DosStub, DestinationLevelsThatAreNoDosNamesMakeNothing)
{
    SKIP_WITHOUT_DOSBOX();
    TwoFiles files;
    std::string installer = files.build();
    ASSERT_FALSE(installer.empty());
    struct Case {
        std::string tail, reason;
    };
    const Case cases[] = {
        {" /D:C:\\A*B", "C:\\A*B: not a DOS 8.3 name"},
        {" /D:C:\\CON", "C:\\CON: a device name"},
        {" /D:C:\\NUL\\X", "C:\\NUL: a device name"},
        {" /D:C:\\SETUP.EXE\\X", "C:\\SETUP.EXE: not a directory"},
        {" /D:Q:\\X", "Q:\\: no such drive"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tail);
        DosRun dos;
        dos.command_tail = c.tail;
        ASSERT_TRUE(dos.run(installer, {}));
        EXPECT_EQ(dos.exit_code, 1);
        EXPECT_EQ(dos.console, "");
        EXPECT_EQ(dos.errors, "Error: Invalid drive/directory.\r\n" + c.reason + "\r\n");
        EXPECT_TRUE(directories_in(dos.c_root).empty());
    }

    const std::vector<uint16_t> keys = std::vector<uint16_t>{KEY_ENTER} + typed("C:\\T\\AB\\CON\\XY\\NUL.TXT") +
                                       std::vector<uint16_t>{KEY_ENTER, KEY_ENTER, KEY_ESC};
    DosRun dos;
    ASSERT_TRUE(dos.run(installer, keys));
    ASSERT_EQ(dos.screens.size(), keys.size());
    EXPECT_TRUE(shows(dos.screens[keys.size() - 2], "Error: Invalid drive/directory."));
    EXPECT_EQ(dos.console, "Installation Aborted!\r\n");
    EXPECT_TRUE(directories_in(dos.c_root).empty());
    expect_host_screens(installer, keys, dos);

    // DOS makes no directory with a path longer than it takes: the levels
    // above stay, and the first it cannot make is named with DOS's reason.
    const std::string levels = "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HHHHHHHH";
    DosRun deep;
    deep.command_tail = " /D:" + levels + "\\IIIIIIII\\JJJJJJJJ";
    ASSERT_TRUE(deep.run(installer, {}));
    EXPECT_EQ(deep.exit_code, 1);
    EXPECT_EQ(deep.errors, "Error: Invalid drive/directory.\r\n" + levels + "\\IIIIIIII: Path not found\r\n");
    EXPECT_TRUE(harness::is_directory(deep.host("AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG/HHHHHHHH")));
}

// An unattended install in a batch file gives DOS back as it found it: the
// current drive and each drive's current directory, so the batch file's
// next line runs where it expects; a failed one too. Only a program chained
// with /R ends in the destination.
TEST(DosStub, UnattendedInstallGivesBackTheDriveAndDirectories)
{
    SKIP_WITHOUT_DOSBOX();
    TwoFiles files;
    files.run_after = "CHAINED";
    std::string installer = files.build();
    ASSERT_FALSE(installer.empty());
    lzh::TempDir dir;
    const std::string c_root = dir.file("c"), d_root = dir.file("d");
    for (const std::string &path : {c_root, c_root + "/WORK", c_root + "/BIN", d_root, d_root + "/DW"})
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    ASSERT_TRUE(lzh::write_file(c_root + "/SETUP.EXE", file_of(installer)));
    ASSERT_TRUE(lzh::write_file(c_root + "/WORK/NEXT.COM", file_of(SFX_DOS_CHAINED)));
    ASSERT_TRUE(lzh::write_file(c_root + "/BIN/CHAINED.COM", file_of(SFX_DOS_CHAINED)));
    ASSERT_TRUE(lzh::write_file(d_root + "/FILE.TXT", {'f'}));
    // CD alone names the current drive and its directory.
    const std::string batch = "@ECHO OFF\r\n"
                              "D:\r\nCD \\DW\r\nC:\r\nCD \\WORK\r\n"
                              "C:\\SETUP.EXE /D:C:\\HELLO /Q\r\n"
                              "NEXT> C:\\NEXT.TXT\r\n"
                              "CD> C:\\AFTER1.TXT\r\n"
                              "D:\r\n"
                              "C:\\SETUP.EXE /D:C:\\HELLO\\SUB /Q\r\n"
                              "CD> C:\\AFTER2.TXT\r\nC:\r\nCD> C:\\AFTER2C.TXT\r\n"
                              "C:\\SETUP.EXE /D:D:\\NEW /Q\r\n"
                              "CD> C:\\AFTER3.TXT\r\nD:\r\nCD> C:\\AFTER3D.TXT\r\nC:\r\n"
                              "C:\\SETUP.EXE /D:D:\\FILE.TXT\\X /Q\r\n"
                              "IF ERRORLEVEL 1 ECHO failed> C:\\FAILED4.TXT\r\n"
                              "CD> C:\\AFTER4.TXT\r\n"
                              "C:\\SETUP.EXE /D:C:\\HELLO /Q /R> C:\\CHAINED5.TXT\r\n"
                              "CD> C:\\AFTER5.TXT\r\n"
                              "ECHO done> C:\\STATUS.BIN\r\n";
    const std::string batch_file = dir.file("GIVEBACK.BAT");
    ASSERT_TRUE(lzh::write_file(batch_file, std::vector<uint8_t>(batch.begin(), batch.end())));
    ASSERT_EQ(lzh::run_command(std::string("bash ") + SFX_DOSBOX_SCRIPT + " " + batch_file + " " + dir.path + " 60"), 0);
    auto text = [&](const std::string &name) {
        std::vector<uint8_t> bytes = file_of(c_root + "/" + name);
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(text("NEXT.TXT"), "chained program ran\r\n");
    EXPECT_EQ(text("AFTER1.TXT"), "C:\\WORK\r\n");
    EXPECT_EQ(file_of(c_root + "/HELLO/DATA.DAT"), files.data);
    EXPECT_EQ(text("AFTER2.TXT"), "D:\\DW\r\n");
    EXPECT_EQ(text("AFTER2C.TXT"), "C:\\WORK\r\n");
    EXPECT_EQ(file_of(c_root + "/HELLO/SUB/DATA.DAT"), files.data);
    EXPECT_EQ(text("AFTER3.TXT"), "C:\\WORK\r\n");
    EXPECT_EQ(text("AFTER3D.TXT"), "D:\\DW\r\n");
    EXPECT_EQ(file_of(d_root + "/NEW/DATA.DAT"), files.data);
    EXPECT_EQ(text("FAILED4.TXT"), "failed\r\n");
    EXPECT_EQ(text("AFTER4.TXT"), "C:\\WORK\r\n");
    EXPECT_EQ(text("CHAINED5.TXT"), "chained program ran\r\n");
    EXPECT_EQ(text("AFTER5.TXT"), "C:\\HELLO\r\n");
}

TEST(DosStub, RunTimeAndHeapOnTheTarget)
{
    SKIP_WITHOUT_DOSBOX();
    std::string expected;
    char line[80];
    for (const DivisionCase &c : division_cases) {
        int64_t dividend = (int64_t)c.dividend, divisor = (int64_t)c.divisor;
        snprintf(line, sizeof line, "%016llx %016llx %016llx %016llx\r\n", (unsigned long long)(c.dividend / c.divisor),
                 (unsigned long long)(c.dividend % c.divisor), (unsigned long long)(dividend / divisor),
                 (unsigned long long)(dividend % divisor));
        expected += line;
    }
    expected += "0101234589 3456756789\r\nmemcmp 1\r\nstrcmp 1\r\nmemchr 1\r\nstrcat 1\r\n";
    expected += later_expected;
    DosRun dos;
    ASSERT_TRUE(dos.run(SFX_DOS_PROBE, {}));
    EXPECT_EQ(dos.console, expected);
    // The replacements left no file under another name.
    EXPECT_EQ(harness::directory_names(dos.host("R")), (std::vector<std::string>{"OLD.TXT", "SUB"}));
}
