// mksfx preview: the screens sfx-preview draws with the installer core on the
// in-memory platform are cell for cell those the host stub shows for the same
// keys; the progress screen catches the largest entry halfway; the PNG files
// are 640x400 and differ per screen; ANSI art arrives as the welcome screen.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdint.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "installer/payload.h"
#include "tests/decoder/stream_writer.h"
#include "tests/installer/installer_harness.h"
#include "tools/mksfx/ansi_screen.h"
#include "tools/preview/screens.h"

using namespace harness;
using support::PayloadEntry;

namespace {

using Bytes = std::vector<uint8_t>;

using lzh::shell_quoted;

// PREVIEW_BUILD_DIR comes from the build as a string literal, so the tests run the programs of
// that build directory and not ones found on the search path.
std::string built(const char *program)
{
    return std::string(PREVIEW_BUILD_DIR) + "/" + program;
}

// Built from iterators, so NUL bytes survive: the same helper reads error messages, page dumps and
// PNG files.
std::string text_of(const std::string &path)
{
    Bytes bytes;
    lzh::read_file(path, &bytes);
    return std::string(bytes.begin(), bytes.end());
}

// Both arrays are indexed by PreviewScreen. A page is filled even when its flag says the screen
// was not shown, so look at shown before comparing pages.
struct Preview {
    bool shown[PREVIEW_SCREEN_COUNT] = {};
    Bytes pages[PREVIEW_SCREEN_COUNT];
    std::string console;
};

// sfx-preview's screens for an installer file.
Preview preview_of(const std::string &installer, const lzh::TempDir &dir)
{
    std::string output = dir.file("preview.out");
    // The installer goes in on standard input and the records come out in a file. The check is an
    // EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(lzh::run_command("{ " + shell_quoted(built("sfx-preview")) + " <" + shell_quoted(installer) + " >" +
                               shell_quoted(output) + "; }"), 0);
    std::string bytes = text_of(output);
    Preview preview;
    // One flag byte, then the page. For 80x25 cells of two bytes that is 4001 bytes, so the record
    // with index 2 starts at byte 8002.
    const size_t record = 1 + SCREEN_BYTES;
    // Checked before any slicing, since the loop indexes the string without bounds. On a short
    // file every shown flag is still false, which stops the tests that assert it.
    if (bytes.size() < record * PREVIEW_SCREEN_COUNT) {
        ADD_FAILURE() << "sfx-preview wrote " << bytes.size() << " bytes";
        return preview;
    }
    for (int i = 0; i < PREVIEW_SCREEN_COUNT; ++i) {
        preview.shown[i] = bytes[i * record] == 1;
        preview.pages[i].assign(bytes.begin() + i * record + 1, bytes.begin() + (i + 1) * record);
    }
    // Whatever follows the last record is console output. With none, the position equals the size
    // and substr gives an empty string.
    preview.console = bytes.substr(record * PREVIEW_SCREEN_COUNT);
    return preview;
}

// Rows count from 1, as on the screen, while columns count from 0. Stepping by two takes the
// character bytes and leaves the attributes out, so colours play no part in text searches.
std::string row_of(const Bytes &page, int row)
{
    std::string text;
    for (int column = 0; column < SCREEN_COLUMNS; ++column)
        text += (char)page[(row - 1) * SCREEN_ROW_BYTES + column * 2];
    return text;
}

class PreviewScreens : public ::testing::Test {
  protected:
    // Its prepared installer file is the input for sfx-preview. The fixture's tests never execute
    // this run; where a real host run is needed, a separate HostRun is made.
    HostRun run;
    InstallConfig config = support::default_config();
    std::vector<PayloadEntry> entries;
    const FileStamp when = stamp(1995, 3, 1, 12, 0, 0);

    void SetUp() override
    {
        memcpy(config.welcome_screen, "H\x1E" "I\x4F", 4);
        // The largest entry in the middle, large enough for several blocks.
        entries = {repeated_entry("A.TXT", 'a', 3000, when), repeated_entry("BIG.DAT", 'b', 50000, when),
                   repeated_entry("C.TXT", 'c', 100, when)};
    }
};

TEST_F(PreviewScreens, AreTheHostStubsCellForCell)
{
    // No keys are scripted, because only the installer file is needed here. One preview of this
    // unchanged installer serves all the cases below, although two of them alter what the host
    // runs: the preview has to reach the overwrite and error screens without such help.
    run.prepare(config, entries, {});
    lzh::TempDir dir;
    Preview preview = preview_of(run.installer_path, dir);

    // One Enter for each screen that waits: welcome, dialog, and the closing done or error screen.
    const std::vector<uint16_t> accept = {KEY_ENTER, KEY_ENTER, KEY_ENTER};
    const struct {
        const char *what;
        // Position i is matched with the i-th key read of the host run, so a new screen that waits
        // for a key must be added here in its place.
        std::vector<PreviewScreen> screens;   // in the order of the key reads, the last one last
        std::function<void(InstallConfig *, std::vector<PayloadEntry> *)> change;
        bool existing_big;   // BIG.DAT is in the destination before the run
        std::vector<uint16_t> keys;
    } cases[] = {
        {"an installation", {PREVIEW_WELCOME, PREVIEW_DIALOG, PREVIEW_DONE}, nullptr, false, accept},
        {"a file in place, with the policy ask", {PREVIEW_WELCOME, PREVIEW_DIALOG, PREVIEW_OVERWRITE},
         [](InstallConfig *c, std::vector<PayloadEntry> *) { c->overwrite_mode = 2; }, true, {KEY_ENTER, KEY_ENTER}},
        {"a damaged entry", {PREVIEW_WELCOME, PREVIEW_DIALOG, PREVIEW_ERROR},
         [](InstallConfig *, std::vector<PayloadEntry> *e) { (*e)[1].crc ^= 0xFF; }, false, accept},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        InstallConfig changed_config = config;
        std::vector<PayloadEntry> changed_entries = entries;
        // Each case changes its own copies, so the damaged CRC or the overwrite policy does not
        // carry over to the next case.
        if (c.change)
            c.change(&changed_config, &changed_entries);
        HostRun host;   // a drive C of its own
        host.prepare(changed_config, changed_entries, c.keys);
        // The file has to be there before execute, or the installer would find nothing to ask
        // about.
        if (c.existing_big) {
            mkdir(host.host("APP").c_str(), 0755);
            lzh::write_file(host.host("APP/BIG.DAT"), {'x'});
        }
        host.execute();
        const std::vector<Screen> &waits = screens_at_key_reads();
        // Guards the indexing below. More waits than listed are accepted; only the leading ones
        // are compared.
        ASSERT_GE(waits.size(), c.screens.size());
        for (size_t i = 0; i < c.screens.size(); ++i) {
            PreviewScreen screen = c.screens[i];
            SCOPED_TRACE(preview_screen_names[screen]);
            ASSERT_TRUE(preview.shown[screen]);
            EXPECT_EQ(preview.pages[screen], waits[i].cells);
        }
        // Console text is compared for the plain installation alone, as the other runs use an
        // altered installer and end on a different screen.
        if (!c.change)
            EXPECT_EQ(preview.console, host.console);
    }
}

TEST_F(PreviewScreens, ProgressShowsTheLargestEntryHalfway)
{
    run.prepare(config, entries, {});
    lzh::TempDir dir;
    Preview preview = preview_of(run.installer_path, dir);
    ASSERT_TRUE(preview.shown[PREVIEW_PROGRESS]);
    const Bytes &page = preview.pages[PREVIEW_PROGRESS];
    // The line ends keep a match inside its row: neither the runs of spaces nor \S+ in the
    // patterns can cross them.
    std::string screen;
    for (int row = 1; row <= SCREEN_ROWS; ++row)
        screen += row_of(page, row) + "\n";
    // The matches are iterators into screen, so that string must stay alive and unchanged while
    // found is read.
    std::smatch found;
    ASSERT_TRUE(std::regex_search(screen, found, std::regex("Current file +: (\\S+)"))) << screen;
    EXPECT_EQ(found[1], "BIG.DAT");
    // Entries are numbered from 1, and BIG.DAT is the second of the three.
    ASSERT_TRUE(std::regex_search(screen, found, std::regex("Number +: (\\d+)"))) << screen;
    EXPECT_EQ(found[1], "2");
    ASSERT_TRUE(std::regex_search(screen, found, std::regex("Percent complete: +(\\d+)"))) << screen;
    int percent = std::stoi(found[1]);
    EXPECT_GE(percent, 25);   // 8,192-byte blocks of 50,000 bytes: 32% is the last step up to the middle
    EXPECT_LE(percent, 50);
}

// An entry of 4 GiB - 1 zero bytes in a 40 KB installer: the preview decodes
// all of it, for the progress, completion and error screens, in bounded
// memory, and mksfx hands the installer on without reading it.
TEST_F(PreviewScreens, AFourGiBEntryIsShownInBoundedMemory)
{
    support::PayloadEntry huge;
    strcpy(huge.name, "HUGE.DAT");
    // 4,294,967,295 bytes, the largest value a 32-bit size can hold, so progress arithmetic that
    // overflows 32 bits would show up here.
    huge.unpacked_size = 0xFFFFFFFF;
    huge.data = lh5::four_gib_of_zeros();   // CRC-16 0000, as the header says
    run.prepare(config, {huge}, {});
    lzh::TempDir dir;
    std::string out = dir.file("out");
    ASSERT_EQ(lzh::run_command(shell_quoted(built("mksfx")) + " preview " + shell_quoted(run.installer_path) + " >" +
                               shell_quoted(out)),
              0);
    std::string shown = text_of(out);
    // The newlines on both sides match a heading on a line of its own, not the same word inside a
    // drawn screen.
    for (const char *name : {"\nprogress\n", "\ndone\n", "\nerror\n"})
        EXPECT_NE(shown.find(name), std::string::npos) << name;
    // RUSAGE_CHILDREN reports the largest single process among the children already waited for,
    // not their sum. It also covers children of earlier tests in the same process, so a
    // memory-hungry command run before this one would count against the limit of 64 MiB.
    struct rusage usage;
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "kilobytes";
}

// Width and height from a PNG file's IHDR chunk.
bool png_size(const std::string &bytes, uint32_t *width, uint32_t *height)
{
    // The fixed layout is an 8-byte signature, a 4-byte chunk length, the type at 12, width at 16
    // and height at 20, hence at least 24 bytes. On failure the outputs are left untouched.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return false;
    auto big_endian = [&](size_t at) {
        // The cast to uint8_t comes first because char may be signed. Width 640 is stored as 00 00
        // 02 80; without the cast, 0x80 could extend to 0xFFFFFF80 and spoil the upper bytes.
        return (uint32_t)(uint8_t)bytes[at] << 24 | (uint32_t)(uint8_t)bytes[at + 1] << 16 |
               (uint32_t)(uint8_t)bytes[at + 2] << 8 | (uint8_t)bytes[at + 3];
    };
    *width = big_endian(16);
    *height = big_endian(20);
    return true;
}

// Names beginning with a dot are skipped, which drops the directory's own "." and "..". A
// directory that cannot be opened gives an empty set, so a comparison with expected names fails.
std::set<std::string> names_in(const std::string &directory)
{
    std::set<std::string> names;
    DIR *listing = opendir(directory.c_str());
    if (!listing)
        return names;
    while (struct dirent *entry = readdir(listing))
        if (entry->d_name[0] != '.')
            names.insert(entry->d_name);
    closedir(listing);
    return names;
}

// An installer made by mksfx from a description with an ANSI art welcome.
class PreviewCommand : public ::testing::Test {
  protected:
    // Must stay declared before installer, whose initializer calls dir.file: members are
    // initialized in order of declaration.
    lzh::TempDir dir;
    std::string installer = dir.file("SETUP.EXE");
    const std::string art = "\x1b[44m\x1b[2J\x1b[1;37m\xc9\xcd\xbb\x1b[3;5H\x1b[5;31;47mHello\x1b[0m\r\n\xdb";

    void SetUp() override
    {
        // The description names both files, so they are written before create runs. Later tests
        // reuse setup.toml and may replace welcome.ans under it.
        lzh::write_file(dir.file("welcome.ans"), Bytes(art.begin(), art.end()));
        lzh::write_file(dir.file("DATA.BIN"), Bytes(30000, 'd'));
        // The single quotes make default_dir a TOML literal string, in which the backslash stands
        // for itself.
        std::string description = "title = \"Preview\"\ndefault_dir = '\\PV'\nwelcome = \"welcome.ans\"\n"
                                  "final_message = \"Gr\u00fc\u00dfe\"\nfiles = [\"DATA.BIN\"]\n";
        lzh::write_file(dir.file("setup.toml"), Bytes(description.begin(), description.end()));
        ASSERT_EQ(mksfx("create -c " + shell_quoted(dir.file("setup.toml")) + " -o " + shell_quoted(installer)), 0);
    }

    // Every call overwrites the files out and err in dir, so read them before the next call. The
    // return value is the status the tests compare with 0, 1 or 2.
    int mksfx(const std::string &arguments, std::string *out = nullptr)
    {
        int status = lzh::run_command(shell_quoted(built("mksfx")) + " " + arguments + " >" + shell_quoted(dir.file("out")) +
                                      " 2>" + shell_quoted(dir.file("err")));
        if (out)
            *out = text_of(dir.file("out"));
        return status;
    }
};

TEST_F(PreviewCommand, WelcomeArtIsLaidOutAsAnsiSysDrawsIt)
{
    // The expected page is computed in this process and compared with one that went through
    // create, the installer file and sfx-preview, so a change on that path shows up.
    uint8_t expected[SCREEN_BYTES];
    std::string error;
    ASSERT_TRUE(ansi_to_screen(art, expected, &error)) << error;
    Preview preview = preview_of(installer, dir);
    ASSERT_TRUE(preview.shown[PREVIEW_WELCOME]);
    EXPECT_EQ(preview.pages[PREVIEW_WELCOME], Bytes(expected, expected + SCREEN_BYTES));
    // Blink 0x80, grey background 0x70, bright 0x08 and red 0x04 add up to 0xFC. The index is 2 *
    // 160 + 4 * 2 + 1 = 329, the attribute byte of the H in Hello.
    EXPECT_EQ(expected[(3 - 1) * SCREEN_ROW_BYTES + (5 - 1) * 2 + 1], 0xFC);   // blinking bright red on grey: bold is still on
}

TEST_F(PreviewCommand, CreateNamesTheOffsetOfAMalformedSequenceAndTakesTheExample)
{
    // Replaces the good art from SetUp, so the same setup.toml now fails. The ESC follows two
    // letters, which gives the offset 2 expected in the message.
    lzh::write_file(dir.file("welcome.ans"), {'o', 'k', 0x1b, '[', '3', '8', 'm'});
    EXPECT_EQ(mksfx("create -c " + shell_quoted(dir.file("setup.toml")) + " -o " + shell_quoted(dir.file("BAD.EXE"))), 1);
    EXPECT_NE(text_of(dir.file("err")).find(
                  "welcome art 'welcome.ans', byte offset 2: SGR parameter 38 is not one ANSI.SYS knows"),
              std::string::npos)
        << text_of(dir.file("err"));
    EXPECT_EQ(mksfx("preview " + shell_quoted(std::string(SOURCE_DIR) + "/examples/ansi/setup.toml") +
                    " --screen welcome"),
              0)
        << text_of(dir.file("err"));
}

TEST_F(PreviewCommand, WritesOnePngPerScreenAndNothingElse)
{
    std::string pictures = dir.file("screens");
    ASSERT_EQ(mksfx("preview " + shell_quoted(installer) + " -o " + shell_quoted(pictures)), 0) << text_of(dir.file("err"));
    std::set<std::string> expected;
    for (const char *name : preview_screen_names)
        expected.insert(std::string(name) + ".png");
    expected.insert("console.png");
    EXPECT_EQ(names_in(pictures), expected);
    // Holds whole files, so two identical pictures fall together and the set ends up smaller than
    // the list of names.
    std::set<std::string> contents;
    for (const std::string &name : expected) {
        SCOPED_TRACE(name);
        std::string png = text_of(pictures + "/" + name);
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(png_size(png, &width, &height));
        EXPECT_EQ(width, 640u);
        EXPECT_EQ(height, 400u);
        contents.insert(png);
    }
    EXPECT_EQ(contents.size(), expected.size()) << "two screens gave the same picture";

    // From the description the installer is made in memory: the same pictures,
    // and nothing but them is written.
    std::set<std::string> before = names_in(dir.path);
    std::string from_description = dir.file("described");
    ASSERT_EQ(mksfx("preview " + shell_quoted(dir.file("setup.toml")) + " -o " + shell_quoted(from_description)), 0)
        << text_of(dir.file("err"));
    // The first run already left out and err in the directory, so the picture directory is the
    // only name this run may add.
    before.insert("described");
    EXPECT_EQ(names_in(dir.path), before);
    EXPECT_EQ(names_in(from_description), expected);
    for (const std::string &name : expected)
        EXPECT_EQ(text_of(from_description + "/" + name), text_of(pictures + "/" + name)) << name;
}

TEST_F(PreviewCommand, PrintsAScreenInColourWithUnicode)
{
    std::string out;
    ASSERT_EQ(mksfx("preview " + shell_quoted(installer) + " --screen welcome", &out), 0);
    EXPECT_EQ(out.compare(0, 8, "welcome\n"), 0);
    EXPECT_NE(out.find("\x1b[0;97;44m\u2554\u2550\u2557"), std::string::npos);   // bright white on blue
    EXPECT_NE(out.find("\x1b[0;91;47;5mHello"), std::string::npos);
    EXPECT_NE(out.find("\u2588"), std::string::npos);
    // One line end for the heading and one per screen row, so a wrapped or missing row changes the
    // count.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1 + SCREEN_ROWS);

    ASSERT_EQ(mksfx("preview " + shell_quoted(installer) + " --screen console", &out), 0);
    EXPECT_EQ(out, "console\nGr\u00fc\u00dfe\r\n");   // code page 437 as UTF-8
}

TEST_F(PreviewCommand, RefusesWhatItCannotShow)
{
    // An installer with only an empty file can be created, but its run has no progress screen,
    // which the first case below relies on.
    lzh::write_file(dir.file("EMPTY.TXT"), {});
    std::string description = "title = \"Empty\"\ndefault_dir = '\\E'\nwelcome = \"welcome.ans\"\n"
                              "files = [\"EMPTY.TXT\"]\n";
    lzh::write_file(dir.file("empty.toml"), Bytes(description.begin(), description.end()));
    ASSERT_EQ(mksfx("create -c " + shell_quoted(dir.file("empty.toml")) + " -o " + shell_quoted(dir.file("EMPTY.EXE"))), 0);
    lzh::write_file(dir.file("NOTSFX.EXE"), Bytes(5000, 'x'));
    // Status 1 is for an input that cannot supply what was asked for, status 2 for an argument
    // that is itself wrong, here an unknown screen name.
    const struct {
        std::string arguments;
        int status;
        std::string message;
    } cases[] = {
        {"preview " + shell_quoted(dir.file("EMPTY.EXE")) + " --screen progress", 1, "does not show the progress screen"},
        {"preview " + shell_quoted(dir.file("NOTSFX.EXE")), 1, "no installer payload"},
        {"preview " + shell_quoted(installer) + " --screen nothing", 2, "--screen"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(mksfx(c.arguments), c.status);
        EXPECT_NE(text_of(dir.file("err")).find(c.message), std::string::npos) << text_of(dir.file("err"));
    }
}

} // namespace
