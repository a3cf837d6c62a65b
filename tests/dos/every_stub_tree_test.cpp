// Every stub the build made, installing trees: a tree installed with keys
// and unattended, compared file by file with its dates and installed again
// under each overwrite policy, hand-made and made by mksfx of a game
// folder; the DOS stub's refusal of a destination too deep for the tree;
// the installers of 0.2.0 on today's stubs, and 0.2.0's stubs with a tree.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/dos/dos_installers.h"
#include "tests/dos/dosbox_run.h"
#include "tests/dos/every_stub.h"
#include "tests/installer/installer_harness.h"
#include "tests/support/game_folder.h"
#include "tests/support/payload_builder.h"

using namespace dosbox;
using namespace every_stub;
using harness::Tree;
using harness::TreeFile;

namespace {

std::string host_path(std::string dos_path)
{
    std::replace(dos_path.begin(), dos_path.end(), '\\', '/');
    return dos_path;
}

void set_time(const std::string &path, time_t when)
{
    struct timeval times[2] = {{when, 0}, {when, 0}};
    EXPECT_EQ(utimes(path.c_str(), times), 0) << path;
}

// Every file of the tree beneath root with its bytes; with dates, its date
// and each folder's (the Linux stubs date folders, the DOS one cannot).
void expect_tree(const Tree &tree, const std::string &root, bool dates)
{
    for (const TreeFile &file : tree.files) {
        EXPECT_EQ(file_of(root + "/" + file.path), harness::repeated_bytes(file.byte, file.count)) << file.path;
        if (dates)
            EXPECT_EQ(harness::modified_time(root + "/" + file.path), harness::utc_time(file.stamp)) << file.path;
    }
    for (const support::PayloadFolder &folder : tree.folders) {
        std::string path = root + "/" + host_path(folder.path);
        EXPECT_TRUE(harness::is_directory(path)) << folder.path;
        if (dates)
            EXPECT_EQ(harness::modified_time(path), harness::utc_time(folder.stamp)) << folder.path;
    }
}

// The DOS stub's stamp calls: every file of the tree beneath directory.
void expect_dos_stamps(const DosRun &dos, const Tree &tree, const std::string &directory)
{
    std::vector<StampCall> expected;
    for (const TreeFile &file : tree.files) {
        std::string path = file.path;
        std::replace(path.begin(), path.end(), '/', '\\');
        expected.push_back({directory + "\\" + path, file.stamp});
    }
    dos_installers::expect_stamp_calls(dos, expected);
}

// Installed over itself with a file changed and dated older (PROG.EXE) and
// one changed and dated newer (MANUAL.TXT) than the installer's: skip keeps
// both, replace writes both, newer the older one only.
struct OverwriteCase {
    const char *linux_word, *dos_word;
    bool older_kept, newer_kept;   // the file changed and dated older, and the one dated newer
};
const OverwriteCase overwrite_cases[] = {
    {"skip", "S", true, true},
    {"replace", "R", false, false},
    {"newer", "N", false, true},
};
const Bytes changed_bytes = {'c', 'h', 'a', 'n', 'g', 'e', 'd'};

void change_two_files(const std::string &root)
{
    for (const char *name : {"/BIN/PROG.EXE", "/DOC/MANUAL.TXT"})
        ASSERT_TRUE(lzh::write_file(root + name, changed_bytes));
    set_time(root + "/BIN/PROG.EXE", harness::utc_time(harness::stamp(1985, 1, 1, 0, 0, 0)));
    set_time(root + "/DOC/MANUAL.TXT", harness::utc_time(harness::stamp(2030, 1, 1, 0, 0, 0)));
}

void expect_overwritten(const Tree &tree, const std::string &root, const OverwriteCase &c)
{
    EXPECT_EQ(file_of(root + "/BIN/PROG.EXE") == changed_bytes, c.older_kept);
    EXPECT_EQ(file_of(root + "/DOC/MANUAL.TXT") == changed_bytes, c.newer_kept);
    EXPECT_EQ(file_of(root + "/SOURCE/PKG/MAIN.C"), harness::repeated_bytes(tree.files[5].byte, tree.files[5].count));
}

TEST_F(EveryStub, InstallsATreeWithItsDatesAndOverIt)
{
    for (const Stub &stub : stubs) {
        SCOPED_TRACE(stub.name);
        const Bytes installer_bytes = harness::tree_installer(tree, file_of(stub.path), config);
        lzh::TempDir dir;
        if (stub.dos()) {
            std::string installer = dir.file("SETUP.EXE");
            ASSERT_TRUE(lzh::write_file(installer, installer_bytes));
            DosRun with_keys;
            ASSERT_TRUE(with_keys.run(installer, {KEY_ENTER, KEY_ENTER, KEY_ENTER}));
            EXPECT_EQ(with_keys.exit_code, 0) << with_keys.console;
            expect_tree(tree, with_keys.host("APP"), false);
            expect_dos_stamps(with_keys, tree, "C:\\APP");

            DosRun unattended;
            unattended.command_tail = " /D:C:\\OUT\\GAME /Q";
            ASSERT_TRUE(unattended.run(installer, {}));
            EXPECT_EQ(unattended.exit_code, 0) << unattended.console;
            expect_tree(tree, unattended.host("OUT/GAME"), false);
            expect_dos_stamps(unattended, tree, "C:\\OUT\\GAME");
            for (const OverwriteCase &c : overwrite_cases) {
                SCOPED_TRACE(c.linux_word);
                change_two_files(unattended.host("OUT/GAME"));
                unattended.command_tail = std::string(" /D:C:\\OUT\\GAME /Q /O:") + c.dos_word;
                unattended.stamps.clear();
                ASSERT_TRUE(unattended.run(installer, {}));
                EXPECT_EQ(unattended.exit_code, 0) << unattended.console;
                expect_overwritten(tree, unattended.host("OUT/GAME"), c);
            }
            continue;
        }
        std::string installer = place_installer(dir, installer_bytes);
        Result with_keys = run_linux(stub, installer, dir.path, {}, "\r\r\r");
        EXPECT_EQ(with_keys.status, 0) << with_keys.out;
        expect_tree(tree, dir.file("APP"), true);

        const std::string target = dir.file("target");
        Result unattended = run_linux(stub, installer, dir.path, {"--target", target, "--quiet"});
        EXPECT_EQ(unattended.status, 0) << unattended.out << unattended.err;
        expect_tree(tree, target, true);
        for (const OverwriteCase &c : overwrite_cases) {
            SCOPED_TRACE(c.linux_word);
            change_two_files(target);
            Result again = run_linux(stub, installer, dir.path, {"--target", target, "--quiet", "--overwrite", c.linux_word});
            EXPECT_EQ(again.status, 0) << again.out << again.err;
            expect_overwritten(tree, target, c);
            // The folders take their dates again once their entries are in.
            EXPECT_EQ(harness::modified_time(target + "/DOC"), harness::utc_time(tree.folders[1].stamp));
        }
    }
}

// Exactly the game folder's tree beneath root: each file with its bytes;
// with dates, each file's and folder's (the DOS stub dates no folder).
void expect_game_tree(const std::string &root, bool dates)
{
    std::vector<std::string> expected, found;
    for (const game_folder::File &file : game_folder::files()) {
        std::string path = host_path(file.installed);
        expected.push_back(path);
        const Bytes contents(file.contents.begin(), file.contents.end());
        EXPECT_EQ(file_of(root + "/" + path), contents) << path;
        if (dates)
            EXPECT_EQ(harness::modified_time(root + "/" + path), file.modified) << path;
    }
    for (const game_folder::Folder &folder : game_folder::folders()) {
        std::string path = host_path(folder.installed);
        expected.push_back(path);
        EXPECT_TRUE(harness::is_directory(root + "/" + path)) << path;
        if (dates)
            EXPECT_EQ(harness::modified_time(root + "/" + path), folder.modified) << path;
    }
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        std::string relative = pending.back();
        pending.pop_back();
        for (const std::string &name : harness::directory_names(root + "/" + relative)) {
            std::string path = relative.empty() ? name : relative + "/" + name;
            found.push_back(path);
            if (harness::is_directory(root + "/" + path))
                pending.push_back(path);
        }
    }
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

// The DOS stub's stamp calls: every file of the game beneath directory.
void expect_game_stamps(const DosRun &dos, const std::string &directory)
{
    std::vector<StampCall> expected;
    for (const game_folder::File &file : game_folder::files())
        expected.push_back({directory + "\\" + file.installed, file.stamp});
    dos_installers::expect_stamp_calls(dos, expected);
}

// The game installed over itself with README.TXT changed and dated older,
// and SAVES\SLOT1.DAT changed and dated newer, than the installer's.
void change_game(const std::string &root)
{
    for (const char *name : {"/README.TXT", "/SAVES/SLOT1.DAT"})
        ASSERT_TRUE(lzh::write_file(root + name, changed_bytes));
    set_time(root + "/README.TXT", harness::utc_time(harness::stamp(1985, 1, 1, 0, 0, 0)));
    set_time(root + "/SAVES/SLOT1.DAT", harness::utc_time(harness::stamp(2030, 1, 1, 0, 0, 0)));
}

void expect_game_overwritten(const std::string &root, const OverwriteCase &c)
{
    EXPECT_EQ(file_of(root + "/README.TXT") == changed_bytes, c.older_kept);
    EXPECT_EQ(file_of(root + "/SAVES/SLOT1.DAT") == changed_bytes, c.newer_kept);
    const std::string &levels = game_folder::files()[2].contents;
    EXPECT_EQ(file_of(root + "/LEVELS.DAT"), Bytes(levels.begin(), levels.end()));
}

// The game folder made into an installer for each stub by the README's
// command: installed with keys and unattended, the tree compared file by
// file with its dates, then over itself under each overwrite policy; the
// DOS stub's screens are the host stub's, and it refuses a destination that
// leaves the deepest folder too little room before it makes any level.
TEST_F(EveryStub, InstallsAGameFolderMadeByMksfx)
{
    lzh::TempDir source;
    game_folder::make(source.file("mygame"));
    for (const Stub &stub : stubs) {
        SCOPED_TRACE(stub.name);
        lzh::TempDir dir;
        std::string installer = dir.file(stub.dos() ? "SETUP.EXE" : "SETUP");
        ASSERT_EQ(lzh::run_command("cd " + lzh::shell_quoted(source.path) + " && TZ=UTC0 " SFX_MKSFX " create -q --stub " +
                                   stub.name + " -o " + lzh::shell_quoted(installer) + " mygame/"),
                  0);
        if (stub.dos()) {
            const std::vector<uint16_t> keys = {KEY_ENTER, KEY_ENTER, KEY_ENTER};
            DosRun with_keys;
            ASSERT_TRUE(with_keys.run(installer, keys));
            EXPECT_EQ(with_keys.exit_code, 0) << with_keys.console;
            expect_game_tree(with_keys.host("MYGAME"), false);
            expect_game_stamps(with_keys, "C:\\MYGAME");
            dos_installers::expect_host_screens(installer, keys, with_keys);

            DosRun unattended;
            unattended.command_tail = " /D:C:\\GAMES\\STAR /Q";
            ASSERT_TRUE(unattended.run(installer, {}));
            EXPECT_EQ(unattended.exit_code, 0) << unattended.console;
            expect_game_tree(unattended.host("GAMES/STAR"), false);
            expect_game_stamps(unattended, "C:\\GAMES\\STAR");
            for (const OverwriteCase &c : overwrite_cases) {
                SCOPED_TRACE(c.linux_word);
                change_game(unattended.host("GAMES/STAR"));
                unattended.command_tail = std::string(" /D:C:\\GAMES\\STAR /Q /O:") + c.dos_word;
                unattended.stamps.clear();
                ASSERT_TRUE(unattended.run(installer, {}));
                EXPECT_EQ(unattended.exit_code, 0) << unattended.console;
                expect_game_overwritten(unattended.host("GAMES/STAR"), c);
            }

            // SAVES\OLDSAV~1\EMPTY: a backslash and 20 characters behind the destination.
            const std::string deep = "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEE";
            ASSERT_EQ(deep.size() - 3 + 1 + 20, 64u);
            DosRun too_deep;
            too_deep.command_tail = " /D:" + deep;
            ASSERT_TRUE(too_deep.run(installer, {}));
            EXPECT_EQ(too_deep.exit_code, 1);
            EXPECT_EQ(too_deep.console, "Error: Invalid drive/directory.\r\n" + deep + ": too long for DOS\r\n");
            EXPECT_TRUE(dos_installers::directories_in(too_deep.c_root).empty());
            continue;
        }
        Result with_keys = run_linux(stub, installer, dir.path, {}, "\r\r\r");
        EXPECT_EQ(with_keys.status, 0) << with_keys.out;
        expect_game_tree(dir.file("MYGAME"), true);

        const std::string target = dir.file("target");
        Result unattended = run_linux(stub, installer, dir.path, {"--target", target, "--quiet"});
        EXPECT_EQ(unattended.status, 0) << unattended.out << unattended.err;
        expect_game_tree(target, true);
        for (const OverwriteCase &c : overwrite_cases) {
            SCOPED_TRACE(c.linux_word);
            change_game(target);
            Result again = run_linux(stub, installer, dir.path, {"--target", target, "--quiet", "--overwrite", c.linux_word});
            EXPECT_EQ(again.status, 0) << again.out << again.err;
            expect_game_overwritten(target, c);
            EXPECT_EQ(harness::modified_time(target + "/SAVES"), game_folder::folders()[1].modified);
        }
    }
}

// The DOS stub refuses a destination that leaves its deepest folder more
// than 63 characters behind C:\, before it makes any level, with the
// reason; a folder it cannot make fails that folder's entries alone.
TEST_F(EveryStub, DosRefusesADestinationTooDeepForTheTree)
{
    SKIP_WITHOUT_DOSBOX();
    lzh::TempDir dir;
    std::string installer = dir.file("SETUP.EXE");
    ASSERT_TRUE(lzh::write_file(installer, harness::tree_installer(tree, file_of(SFX_DOS_STUB), config)));
    // DOC\PKG\OLD: a backslash and 11 characters behind the destination.
    const std::string room = "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFF";
    DosRun deeper;
    deeper.command_tail = " /D:" + room + "F";
    ASSERT_TRUE(deeper.run(installer, {}));
    EXPECT_EQ(deeper.exit_code, 1);
    EXPECT_EQ(deeper.console, "Error: Invalid drive/directory.\r\n" + room + "F: too long for DOS\r\n");
    EXPECT_TRUE(dos_installers::directories_in(deeper.c_root).empty());

    DosRun deepest;
    ASSERT_EQ(mkdir(deepest.host("OUT").c_str(), 0755), 0);
    ASSERT_TRUE(lzh::write_file(deepest.host("OUT/BIN"), changed_bytes));
    deepest.command_tail = " /D:C:\\OUT";
    ASSERT_TRUE(deepest.run(installer, {}));
    EXPECT_EQ(deepest.exit_code, 1);
    EXPECT_EQ(deepest.console.rfind("BIN: not a directory\r\n", 0), 0u) << deepest.console;
    EXPECT_NE(deepest.console.find("BIN\\PROG.EXE write failed: Path not found\r\n"
                                   "BIN\\TOOL.COM write failed: Path not found\r\n"),
              std::string::npos)
        << deepest.console;
    EXPECT_EQ(file_of(deepest.host("OUT/DOC/PKG/NOTES.TXT")), harness::repeated_bytes(tree.files[4].byte, tree.files[4].count));

    DosRun fits;
    fits.command_tail = " /D:" + room + " /Q";
    ASSERT_TRUE(fits.run(installer, {}));
    EXPECT_EQ(fits.exit_code, 0) << fits.console;
    expect_tree(tree, fits.host(host_path(room.substr(3))), false);
}

// Installers made by 0.2.0 install on today's stubs; 0.2.0's own stubs,
// given a tree, write nothing outside their destination and fail.
TEST_F(EveryStub, InstallersOf020AndStubsOf020)
{
    const std::vector<std::string> fixture_files = {"README.TXT", "NOTES.TXT", "DATA.BIN"};
    for (const Stub &stub : stubs) {
        SCOPED_TRACE(stub.name);
        const Bytes old = file_of(std::string(SFX_FIXTURES) + (stub.dos() ? "/DEMO.EXE" : "/demo-linux"));
        const Bytes installer_bytes = support::restubbed(file_of(stub.path), old);
        lzh::TempDir dir;
        if (stub.dos()) {
            std::string installer = dir.file("SETUP.EXE");
            ASSERT_TRUE(lzh::write_file(installer, installer_bytes));
            DosRun dos;
            dos.command_tail = " /D:C:\\OUT /Q";
            ASSERT_TRUE(dos.run(installer, {}));
            EXPECT_EQ(dos.exit_code, 0) << dos.console;
            for (const std::string &name : fixture_files)
                EXPECT_EQ(file_of(dos.host("OUT/" + name)), file_of(std::string(SFX_FIXTURES) + "/input/" + name)) << name;
            continue;
        }
        std::string installer = place_installer(dir, installer_bytes);
        Result result = run_linux(stub, installer, dir.path, {"--target", dir.file("out"), "--quiet"});
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        for (const std::string &name : fixture_files)
            EXPECT_EQ(file_of(dir.file("out/" + name)), file_of(std::string(SFX_FIXTURES) + "/input/" + name)) << name;
    }

    // The stubs in front of the fixtures' markers: 0.2.0's DOS stub and its
    // x86-64 Linux one, which know no records and no folders.
    const Bytes old_dos = file_of(SFX_FIXTURES "/DEMO.EXE");
    const size_t dos_stub = dos_installers::first_header_at(old_dos) - PREAMBLE_BYTES - CONFIG_BYTES - MARKER_LENGTH;
    const Bytes old_dos_stub(old_dos.begin(), old_dos.begin() + (long)dos_stub);
    if (!dosbox_missing()) {
        lzh::TempDir dir;
        std::string installer = dir.file("SETUP.EXE");
        ASSERT_TRUE(lzh::write_file(installer, harness::tree_installer(tree, old_dos_stub, config)));
        DosRun dos;
        dos.command_tail = " /D:C:\\OUT";
        ASSERT_TRUE(dos.run(installer, {}));
        EXPECT_NE(dos.exit_code, 0);
        EXPECT_EQ(dos_installers::directories_in(dos.c_root), std::vector<std::string>{"OUT"});
        EXPECT_TRUE(dos_installers::directories_in(dos.host("OUT")).empty());
    }
#if defined(__x86_64__)
    const Bytes old_linux = file_of(SFX_FIXTURES "/demo-linux");
    const size_t linux_stub = dos_installers::first_header_at(old_linux) - PREAMBLE_BYTES - CONFIG_BYTES - MARKER_LENGTH;
    const Stub native = {"linux-x86_64", "", ""};
    lzh::TempDir dir;
    std::string installer = place_installer(
        dir, harness::tree_installer(tree, Bytes(old_linux.begin(), old_linux.begin() + (long)linux_stub), config));
    for (const std::vector<std::string> &words : {std::vector<std::string>{"--target", dir.file("out")},
                                                  std::vector<std::string>{}}) {
        Result result = run_linux(native, installer, dir.path, words, "\r\r\r");
        EXPECT_NE(result.status, 0) << result.out;
        const std::string written = words.empty() ? "APP" : "out";
        EXPECT_TRUE(dos_installers::directories_in(dir.file(written)).empty()) << written;
    }
    EXPECT_EQ(harness::directory_names(dir.path), (std::vector<std::string>{"APP", "SETUP", "out"}));
#endif
}

} // namespace
