// Installers made by `mksfx create --stub dos` in DOSBox, driven by keys:
// the welcome screen, the dialog, the overwrite question and the program
// chained at the end, every screen compared cell by cell with the host
// stub's.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/dos/dos_installers.h"
#include "tests/dos/dosbox_run.h"
#include "tests/installer/installer_harness.h"

using harness::typed;
using harness::operator+;

using namespace dosbox;
using namespace dos_installers;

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

namespace {

// A .COM program as an .EXE whose header begins with "ZM", the byte order
// of the signature that DOS takes as well as "MZ": its code runs at
// PSP:0100h as the .COM's does (CS is the load segment less 10h, DS the PSP).
std::vector<uint8_t> zm_image(const std::vector<uint8_t> &com)
{
    const uint16_t header_bytes = 32, size = (uint16_t)(header_bytes + com.size());
    const uint16_t fields[] = {
        'Z' | 'M' << 8, (uint16_t)(size % 512), (uint16_t)((size + 511) / 512), 0, header_bytes / 16,
        0x40, 0xFFFF,        // paragraphs beyond the image: at least 1 KiB, for the stack
        0, (uint16_t)(((com.size() + 15) & ~15u) + 0x3FE),   // SS:SP, in those paragraphs
        0, 0x100, 0xFFF0,    // checksum; CS:IP
        0x1C, 0,             // relocation table (empty), overlay
    };
    std::vector<uint8_t> image(size, 0);
    for (size_t n = 0; n < sizeof fields / sizeof fields[0]; ++n) {
        image[2 * n] = (uint8_t)fields[n];
        image[2 * n + 1] = (uint8_t)(fields[n] >> 8);
    }
    std::copy(com.begin(), com.end(), image.begin() + header_bytes);
    return image;
}

} // namespace

// run_after found in the destination without its extension (a program of
// the payload, a .COM or an .EXE whose header begins with "ZM"), found along
// PATH (C:\\BIN, see run_dosbox.sh), or not found. A program that starts
// replaces the installer, whose exit code is then the program's; when none
// starts, the installer ends with its own closing lines. mksfx ends the
// closing text with CR LF, so the program's output has a line of its own.
TEST(DosStub, ChainsToAProgramFoundInTheDestinationOrAlongPath)
{
    SKIP_WITHOUT_DOSBOX();
    std::vector<uint8_t> program = file_of(SFX_DOS_CHAINED);
    ASSERT_FALSE(program.empty());
    // Bytes behind the program's end are never run; they make it compressible.
    std::vector<uint8_t> padding = text_content("padding", 100);
    program.insert(program.end(), padding.begin(), padding.end());
    struct Case {
        const char *run_after;
        const char *entry;   // the program packed under this name, or null
        std::vector<uint8_t> bytes;
        bool in_path;
        const char *console;
        int exit_code;  // -1: not looked at
    };
    const Case cases[] = {
        {"CHAINED", "CHAINED.COM", program, false, "Installation finished.\r\nchained program ran\r\n", 42},
        {"CHAINZM", "CHAINZM.EXE", zm_image(program), false, "Installation finished.\r\nchained program ran\r\n", 42},
        {"CHAINED", nullptr, {}, true, "Installation finished.\r\nchained program ran\r\n", 42},
        // The stub's own line end follows the one mksfx put in; the program
        // not found is named, and the run fails.
        {"NOSUCH", "CHAINED.COM", program, true, "Installation finished.\r\n\r\nError: cannot start NOSUCH\r\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.run_after) + (c.entry ? std::string(" in the payload as ") + c.entry : "") +
                     (c.in_path ? " along PATH" : ""));
        TwoFiles files;
        if (c.entry)
            files.add(c.entry, c.bytes, FIRST_STAMP);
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
        if (c.entry) {
            EXPECT_EQ(file_of(dos.host(std::string("APP/") + c.entry)), c.bytes);
        }
        expect_host_screens(installer, keys, dos);
    }
}
