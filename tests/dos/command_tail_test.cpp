// The DOS stub's options from the command tail in DOSBox: help, the list,
// the check, usage errors, and unattended installs, which read no key,
// refuse what DOS cannot make and give a batch file DOS back as they found it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/dos/dos_installers.h"
#include "tests/dos/dosbox_run.h"
#include "tests/installer/installer_harness.h"

using harness::typed;
using harness::operator+;

using namespace dosbox;
using namespace dos_installers;

namespace {

// A size as the list shows it, in ten columns.
std::string size_column(size_t size)
{
    std::string digits = std::to_string(size);
    return std::string(10 - digits.size(), ' ') + digits;
}

} // namespace

// The DOS forms of the options, read from the command tail in either case:
// help, the list, the usage error (on standard output, where a batch file's
// redirection takes it, and on no other handle), and the check of a sound
// and of a damaged installer, also quietly, where the damaged entry is still
// named. None reads a key.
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
        {" /X", 2, "SETUP.EXE: unknown option: /X\r\nUsage: SETUP.EXE [option]...; /? tells them.\r\n"},
        {" /L /T", 2, "SETUP.EXE: /L and /T cannot run together\r\nUsage: SETUP.EXE [option]...; /? tells them.\r\n"},
        {" /D", 2, "SETUP.EXE: /D needs a value (/D:DIR)\r\nUsage: SETUP.EXE [option]...; /? tells them.\r\n"},
    };
    auto expect_run = [&](const Case &c) {
        SCOPED_TRACE(c.tail);
        DosRun dos;
        dos.command_tail = c.tail;
        ASSERT_TRUE(dos.run(installer, {}));
        EXPECT_EQ(dos.exit_code, c.exit_code);
        EXPECT_TRUE(dos.screens.empty());
        EXPECT_EQ(dos.errors, "");
        if (c.console.size() > 3 && c.console.substr(c.console.size() - 3) == "...") {
            std::string start = c.console.substr(0, c.console.size() - 3);
            EXPECT_EQ(dos.console.substr(0, start.size()), start);
            EXPECT_NE(dos.console.find("  /D:DIR"), std::string::npos);
            EXPECT_NE(dos.console.find("IF ERRORLEVEL 1 GOTO FAILED\r\n"), std::string::npos);
            EXPECT_NE(dos.console.find("4 not enough memory, 5 the installer is damaged;\r\n"), std::string::npos);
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
        EXPECT_EQ(dos.console, "SETUP.EXE: " + error + "\r\nUsage: SETUP.EXE [option]...; /? tells them.\r\n");
    }

    damage_first_entry(installer);
    const Case damaged[] = {
        {" /T", 1, "README.TXT   damaged: wrong CRC-16\r\nDATA.DAT     sound\r\nError: The installer is damaged.\r\n"},
        {" /T/Q", 1, "README.TXT   damaged: wrong CRC-16\r\nError: The installer is damaged.\r\n"},
        {" /D:C:\\Q /Q", 1, "README.TXT   damaged: wrong CRC-16\r\nA file failed its check.\r\nPlease try again.\r\n"},
    };
    for (const Case &c : damaged)
        expect_run(c);
}

// /D: installs into a DOS path, made with its parents, reading no key: "ask"
// keeps an existing file unless /O: says otherwise, and says how.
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
        {" /D:C:\\DEST\\SUB", false,
         "README.TXT   kept\r\nDATA.DAT     written\r\nInstallation finished.\r\n"
         "/O:HOW: existing files: skip, replace or newer (ask keeps them)\r\n"},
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
        // The line end mksfx put in, as a program is chained, and the stub's own.
        {" /D:C:\\X", "README.TXT   written\r\nDATA.DAT     written\r\nInstallation finished.\r\n\r\n", 0},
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

// A destination level DOS would refuse as a name makes nothing, neither in
// an unattended install (which names the level and why on standard output)
// nor typed in the dialog; so does one behind a file or on a drive DOS does
// not have, and a destination longer than DOS can make current.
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
        EXPECT_EQ(dos.console, "Error: Invalid drive/directory.\r\n" + c.reason + "\r\n");
        EXPECT_EQ(dos.errors, "");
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

    // A destination DOS could not make current is refused whole before any
    // level is made: 63 characters behind C:\ are the most.
    const std::string levels = "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\";
    DosRun deepest;
    deepest.command_tail = " /D:" + levels + "GGGGGG.GG";
    ASSERT_TRUE(deepest.run(installer, {}));
    EXPECT_EQ(deepest.exit_code, 0) << deepest.console;
    EXPECT_EQ(file_of(deepest.host("AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGG.GG/DATA.DAT")), files.data);
    DosRun deeper;
    deeper.command_tail = " /D:" + levels + "GGGGGGG.GG";
    ASSERT_TRUE(deeper.run(installer, {}));
    EXPECT_EQ(deeper.exit_code, 1);
    EXPECT_EQ(deeper.console, "Error: Invalid drive/directory.\r\n" + levels + "GGGGGGG.GG: too long for DOS\r\n");
    EXPECT_TRUE(directories_in(deeper.c_root).empty());
}

// An unattended install in a batch file gives DOS back as it found it: the
// current drive and each drive's current directory, so the batch file's
// next line runs where it expects; a failed one too, and one ended by
// Ctrl-Break in the middle of a file (through RUNNER.COM). Only a program
// chained with /R ends in the destination.
TEST(DosStub, UnattendedInstallGivesBackTheDriveAndDirectories)
{
    SKIP_WITHOUT_DOSBOX();
    TwoFiles files;
    files.add("BIG.TXT", big_content(), SECOND_STAMP);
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
    // The runner starts C:\SETUP.EXE with this tail, and Ctrl-Break comes
    // before the 12th write to a file: README.TXT and DATA.DAT take a
    // write each, BIG.TXT 37.
    ASSERT_TRUE(lzh::write_file(c_root + "/RUNNER.COM", file_of(SFX_DOS_RUNNER)));
    const std::string tail = " /D:C:\\HELLO\\BREAK /Q";
    ASSERT_TRUE(lzh::write_file(c_root + "/TAIL.BIN", std::vector<uint8_t>(tail.begin(), tail.end())));
    ASSERT_TRUE(lzh::write_file(c_root + "/BREAK.BIN", {12, 0}));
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
                              "D:\r\nCD \\DW\r\nC:\r\nCD \\WORK\r\n"
                              "C:\\RUNNER.COM\r\n"
                              "CD> C:\\AFTER6.TXT\r\nD:\r\nCD> C:\\AFTER6D.TXT\r\nC:\r\n"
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
    // Broken off: the run said so, and left no part of BIG.TXT.
    EXPECT_EQ(text("CONSOLE.BIN"), "Installation Aborted!\r\n");
    EXPECT_EQ(harness::directory_names(c_root + "/HELLO/BREAK"), (std::vector<std::string>{"DATA.DAT", "README.TXT"}));
    EXPECT_EQ(text("AFTER6.TXT"), "C:\\WORK\r\n");
    EXPECT_EQ(text("AFTER6D.TXT"), "D:\\DW\r\n");
}
