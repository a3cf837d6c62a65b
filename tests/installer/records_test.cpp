// The records behind the entries, in process on the host platform: an
// installer damaged in its length, its CRC-32 or the shape of its records
// and folder table ends before anything is shown or written, in every run;
// a sound tree installs folder by folder with every date; the destination
// leaves room for the tree; the line that tells of a slow check.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/host.h"
#include "tests/installer/installer_harness.h"
#include "tests/support/installer_records.h"

using namespace harness;
using installer_records::Bytes;

namespace {

void set16(Bytes &bytes, size_t at, uint16_t value)
{
    memcpy(&bytes[at], &value, sizeof value);
}

void set32(Bytes &bytes, size_t at, uint32_t value)
{
    memcpy(&bytes[at], &value, sizeof value);
}

// Where the parts of a tree installer stand.
struct Layout {
    size_t preamble_at, first_entry, records_offset, dirs_at, sum4_at;
    size_t table_at;     // the DIRS body: its head, then the folder records
    explicit Layout(const Bytes &installer)
    {
        preamble_at = installer_records::preamble_offset(installer);
        first_entry = preamble_at + PREAMBLE_BYTES;
        records_offset = installer_records::preamble_of(installer).records_offset;
        dirs_at = installer_records::record_at(installer, RECORD_DIRS);
        sum4_at = installer_records::record_at(installer, RECORD_SUM4);
        table_at = dirs_at + RECORD_HEAD_BYTES;
    }
    size_t folder_at(size_t index) const { return table_at + FOLDER_TABLE_HEAD_BYTES + index * FOLDER_RECORD_BYTES; }
};

void set_path(Bytes &bytes, const Layout &at, size_t index, const std::string &path)
{
    memset(&bytes[at.folder_at(index)], 0, FOLDER_PATH_BYTES);
    memcpy(&bytes[at.folder_at(index)], path.data(), path.size());
}

// A signature record of body bytes behind the check, the preamble and the
// guard counting it.
void append_signature(Bytes &bytes, const Layout &at, uint32_t length_field, uint32_t tag = RECORD_SIGN)
{
    Bytes record(RECORD_HEAD_BYTES + 90, 0x5A);
    set32(record, 0, tag);
    set32(record, 4, length_field);
    bytes.insert(bytes.end(), record.begin(), record.end());
    set32(bytes, at.preamble_at + offsetof(Preamble, total_length), (uint32_t)bytes.size());
    set32(bytes, at.records_offset + offsetof(EntryHeader, compressed_size),
          (uint32_t)(bytes.size() - at.records_offset - ENTRY_HEADER_BYTES));
}

class Records : public ::testing::Test {
  protected:
    HostRun run;
    InstallConfig config = support::default_config();
    Tree tree = sample_tree();
    Bytes sound = tree_installer(tree, support::fake_stub(64), config);
    Layout at{sound};

    void SetUp() override { ASSERT_NE(at.dirs_at, 0u); }

    // Runs the installer with the words (screens when none) and keys.
    int run_with(const Bytes &installer, const std::vector<std::string> &words,
                 const std::vector<uint16_t> &keys = {})
    {
        lzh::write_file(run.installer_path, installer);
        run.start(keys);
        Words command(words);
        host_set_command_words(command.list.data());
        return run.execute();
    }
};

TEST_F(Records, DamageEndsTheRunBeforeAnythingIsShownOrWritten)
{
    const uint32_t total = installer_records::preamble_of(sound).total_length;
    const size_t table_length = FOLDER_TABLE_HEAD_BYTES + tree.folders.size() * FOLDER_RECORD_BYTES;
    struct Case {
        const char *what;
        std::function<void(Bytes &)> change;
        bool reseal;          // the check then holds the changed file's CRC-32
        const char *cause;    // null: the installer is sound
    } cases[] = {
        {"cut inside an entry", [&](Bytes &b) { b.resize(at.first_entry + 60); }, false, "cut"},
        {"cut inside the folder table", [&](Bytes &b) { b.resize(at.folder_at(2)); }, false, "cut"},
        {"cut inside the check", [&](Bytes &b) { b.pop_back(); }, false, "cut"},
        {"extended", [&](Bytes &b) { b.push_back(0); }, false, "extended"},
        {"a byte of the stub", [&](Bytes &b) { b[10] ^= 1; }, false, "altered"},
        {"a byte of an entry", [&](Bytes &b) { b[at.first_entry + ENTRY_HEADER_BYTES + 5] ^= 1; }, false, "altered"},
        {"a folder's date", [&](Bytes &b) { b[at.folder_at(3) + offsetof(FolderRecord, stamp)] ^= 1; }, false,
         "altered"},
        {"the check itself", [&](Bytes &b) { b[at.sum4_at + RECORD_HEAD_BYTES] ^= 1; }, false, "altered"},
        {"another version", [&](Bytes &b) { b[at.preamble_at + 2] = 2; }, true, "altered"},
        {"records in front of the first entry",
         [&](Bytes &b) { set32(b, at.preamble_at + 8, (uint32_t)at.first_entry - 1); }, true, "altered"},
        {"records behind the end", [&](Bytes &b) { set32(b, at.preamble_at + 8, total - ENTRY_HEADER_BYTES + 1); },
         true, "altered"},
        {"a length past 2 GiB", [&](Bytes &b) { set32(b, at.preamble_at + 4, 0x80000000u); }, true, "altered"},
        {"the guard's name", [&](Bytes &b) { b[at.records_offset + 1] = 'X'; }, true, "altered"},
        {"the guard's size", [&](Bytes &b) { b[at.records_offset + offsetof(EntryHeader, compressed_size)] ^= 1; },
         true, "altered"},
        {"a record of no known kind", [&](Bytes &b) { b[at.sum4_at + 3] = '5'; }, true, "altered"},
        {"the folder table as a signature, in front of the check",
         [&](Bytes &b) { set32(b, at.dirs_at, RECORD_SIGN); }, true, "altered"},
        {"a check of 5 bytes", [&](Bytes &b) { set32(b, at.sum4_at + 4, 5); }, true, "altered"},
        {"a signature behind the check", [&](Bytes &b) { append_signature(b, at, 90); }, true, nullptr},
        {"a signature that ends short", [&](Bytes &b) { append_signature(b, at, 89); }, true, "altered"},
        {"a folder table behind the check", [&](Bytes &b) { append_signature(b, at, 90, RECORD_DIRS); }, true,
         "altered"},
        {"a table's length that is not its folders'", [&](Bytes &b) { set32(b, at.dirs_at + 4, (uint32_t)table_length - 70); },
         true, "altered"},
        {"no folders", [&](Bytes &b) { set16(b, at.table_at, 0); }, true, "altered"},
        {"a folder renamed", [&](Bytes &b) { set_path(b, at, 4, "SAVED.GMS"); }, true, nullptr},
        {"a device as a level", [&](Bytes &b) { set_path(b, at, 4, "CON"); }, true, "altered"},
        {"a device with an extension", [&](Bytes &b) { set_path(b, at, 4, "AUX.DAT"); }, true, "altered"},
        {"a character DOS refuses", [&](Bytes &b) { set_path(b, at, 4, "SA*ES"); }, true, "altered"},
        {"a level of nine characters", [&](Bytes &b) { set_path(b, at, 4, "SAVEGAMES"); }, true, "altered"},
        {"an extension of four", [&](Bytes &b) { set_path(b, at, 4, "SAVES.GAME"); }, true, "altered"},
        {"an empty path", [&](Bytes &b) { set_path(b, at, 4, ""); }, true, "altered"},
        {"a backslash in front", [&](Bytes &b) { set_path(b, at, 4, "\\SAVES"); }, true, "altered"},
        {"a backslash behind", [&](Bytes &b) { set_path(b, at, 4, "SAVES\\"); }, true, "altered"},
        {"an empty level", [&](Bytes &b) { set_path(b, at, 4, "DOC\\\\OLD"); }, true, "altered"},
        {"a path twice", [&](Bytes &b) { set_path(b, at, 4, "BIN"); }, true, "altered"},
        {"a path twice, in other letters", [&](Bytes &b) { set_path(b, at, 4, "doc\\pkg"); }, true, "altered"},
        {"a parent nowhere", [&](Bytes &b) { set_path(b, at, 4, "GAME\\SAVES"); }, true, "altered"},
        {"a parent behind its child",
         [&](Bytes &b) {
             // DOC\PKG (one entry) and DOC\PKG\OLD (none) change places, their counts with them.
             std::swap_ranges(b.begin() + (long)at.folder_at(2), b.begin() + (long)at.folder_at(3),
                              b.begin() + (long)at.folder_at(3));
             set16(b, at.folder_at(2) + offsetof(FolderRecord, entries), 1);
             set16(b, at.folder_at(3) + offsetof(FolderRecord, entries), 0);
         },
         true, "altered"},
        {"a path without its terminator", [&](Bytes &b) { memset(&b[at.folder_at(4)], 'S', FOLDER_PATH_BYTES); },
         true, "altered"},
        {"counts over the entries", [&](Bytes &b) { set16(b, at.table_at + 2, 2); }, true, "altered"},
        {"counts under the entries",
         [&](Bytes &b) { set16(b, at.folder_at(0) + offsetof(FolderRecord, entries), 1); }, true, "altered"},
        {"the deepest folder said longer", [&](Bytes &b) { b[at.table_at + 4] += 1; }, true, "altered"},
        {"the deepest folder said shorter", [&](Bytes &b) { b[at.table_at + 4] -= 1; }, true, "altered"},
        {"the longest path said shorter than a folder's",
         [&](Bytes &b) { b[at.table_at + 5] = (uint8_t)(strlen("SOURCE\\PKG") + 1); }, true, "altered"},
        {"the longest path said longer than any can be", [&](Bytes &b) { b[at.table_at + 5] = 11 + 1 + 13; }, true,
         "altered"},
    };
    const std::vector<uint16_t> accept = {KEY_ENTER, KEY_ENTER, KEY_ENTER};
    const std::string target = run.temp.file("target");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes changed = sound;
        c.change(changed);
        if (c.reseal)
            installer_records::refresh_whole_file_check(&changed);
        if (!c.cause) {
            EXPECT_EQ(run_with(changed, {"--check"}), 0) << run.console;
            continue;
        }
        // The screens: untouched, and no key read.
        lzh::write_file(run.installer_path, changed);
        run.start(accept);
        video_fill_cells(0, 'z', 0x42, SCREEN_BYTES / 2);
        EXPECT_EQ(run.execute(), 5);
        EXPECT_EQ(run.console, "Error: The installer is damaged!\n");
        EXPECT_TRUE(screens_at_key_reads().empty());
        EXPECT_EQ(host_video_page()[SCREEN_BYTES - 2], 'z');
        // No option skips the check; each names the damage.
        for (std::vector<std::string> words : {std::vector<std::string>{"--target", target},
                                                {"--help"}, {"--list"}, {"--check"}}) {
            EXPECT_EQ(run_with(changed, words), 5) << words[0];
            EXPECT_EQ(run.console, "Error: The installer is damaged! (" + std::string(c.cause) + ")\n") << words[0];
        }
        EXPECT_TRUE(directory_names(run.c_root).empty());
        EXPECT_FALSE(is_directory(target));
    }
}

// Every folder made, the empty ones too; each entry in its folder with its
// date, each folder with its own once its entries are in; the list and the
// check name the paths.
TEST_F(Records, ATreeInstallsFolderByFolderWithItsDates)
{
    EXPECT_EQ(run_with(sound, {}, {KEY_ENTER, KEY_ENTER, KEY_ENTER}), 0) << run.console;
    EXPECT_TRUE(seen(config.done_line1));
    for (const TreeFile &file : tree.files) {
        EXPECT_EQ(file_bytes(run.host("APP/" + file.path)), repeated_bytes(file.byte, file.count)) << file.path;
        EXPECT_EQ(modified_time(run.host("APP/" + file.path)), host_time(file.stamp)) << file.path;
    }
    for (const support::PayloadFolder &folder : tree.folders) {
        std::string path = folder.path;
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_TRUE(is_directory(run.host("APP/" + path))) << path;
        EXPECT_EQ(modified_time(run.host("APP/" + path)), host_time(folder.stamp)) << path;
    }
    EXPECT_EQ(directory_names(run.host("APP/DOC/PKG")), (std::vector<std::string>{"NOTES.TXT", "OLD"}));

    EXPECT_EQ(run_with(sound, {"--list"}), 0);
    for (const char *line : {"README.TXT          100 1990-01-10 08:15:30\n",
                                    "BIN\\PROG.EXE       1000 1991-02-11 09:15:30\n",
                                    "SOURCE\\PKG\\MAIN.C       4600 1995-06-15 13:15:30\n"})
        EXPECT_NE(run.console.find(line), std::string::npos) << run.console;
    EXPECT_EQ(run_with(sound, {"--check"}), 0);
    EXPECT_EQ(run.console, "README.TXT   sound\nBIN\\PROG.EXE sound\nBIN\\TOOL.COM sound\nDOC\\MANUAL.TXT sound\n"
                           "DOC\\PKG\\NOTES.TXT sound\nSOURCE\\PKG\\MAIN.C sound\n");
}

// A file where a folder goes fails that folder's entries; the others go in.
TEST_F(Records, AFolderThatCannotBeMadeFailsItsEntriesAlone)
{
    ASSERT_EQ(mkdir(run.host("APP").c_str(), 0755), 0);
    ASSERT_TRUE(lzh::write_file(run.host("APP/BIN"), {'x'}));
    const std::string target = run.temp.file("target");
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    ASSERT_TRUE(lzh::write_file(target + "/DOC", {'x'}));
    EXPECT_EQ(run_with(sound, {"--target", target}), 1);
    EXPECT_NE(run.console.find("README.TXT   written\nBIN\\PROG.EXE written\n"), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("DOC\\MANUAL.TXT write failed: Not a directory\n"
                               "DOC\\PKG\\NOTES.TXT write failed: Not a directory\n"),
              std::string::npos)
        << run.console;
    EXPECT_TRUE(is_directory(target + "/SAVES"));
    EXPECT_EQ(file_bytes(target + "/SOURCE/PKG/MAIN.C"), repeated_bytes(tree.files[5].byte, tree.files[5].count));

    EXPECT_EQ(run_with(sound, {}, {KEY_ENTER, KEY_ENTER, KEY_ENTER}), 1);
    EXPECT_TRUE(seen(config.error_line1));
    EXPECT_FALSE(is_file(run.host("APP/BIN/PROG.EXE")));
    EXPECT_TRUE(is_file(run.host("APP/DOC/PKG/NOTES.TXT")));
}

// The deepest folder must stay a directory DOS can make current: 63
// characters behind C:\ with the destination's path; the dialog refuses a
// destination that leaves less room before it makes any level.
TEST_F(Records, TheDestinationLeavesRoomForTheDeepestFolder)
{
    // DOC\PKG\OLD: 11 characters, a backslash in front of them.
    const std::string room = "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFF";   // 51 behind C:\ .
    const std::vector<uint16_t> refused = std::vector<uint16_t>{KEY_ENTER} + typed(room + "F") +
                                          std::vector<uint16_t>{KEY_ENTER, KEY_ENTER, KEY_ESC};
    EXPECT_EQ(run_with(sound, {}, refused), 2);
    EXPECT_TRUE(seen("Error: Invalid drive/directory."));
    EXPECT_TRUE(directory_names(run.c_root).empty());

    const std::vector<uint16_t> taken = std::vector<uint16_t>{KEY_ENTER} + typed(room) +
                                        std::vector<uint16_t>{KEY_ENTER, KEY_ENTER};
    EXPECT_EQ(run_with(sound, {}, taken), 0);
    EXPECT_TRUE(is_directory(run.host("AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFF/DOC/PKG/OLD")));
}

// The line comes first when the first part of the pass shows that the whole
// will take more than about a second: not for an installer read in one part.
TEST_F(Records, APassThatLooksSlowIsAnnouncedFirst)
{
    const Bytes large = tree_installer(tree, support::fake_stub(39000), config);
    struct Case {
        const Bytes *installer;
        uint32_t step;   // milliseconds between two readings of the clock
        bool announced;
    } cases[] = {
        {&large, 2000, true},
        {&large, 1, false},
        {&sound, 2000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.installer->size());
        SCOPED_TRACE(c.step);
        lzh::write_file(run.installer_path, *c.installer);
        run.start({});
        host_set_clock_step(c.step);
        Words list({"--list"});
        host_set_command_words(list.list.data());
        EXPECT_EQ(run.execute(), 0);
        EXPECT_EQ(run.console.rfind("Checking the installer...\nREADME.TXT ", 0) == 0, c.announced) << run.console;
        EXPECT_NE(run.console.find("SOURCE\\PKG\\MAIN.C"), std::string::npos);
    }
}

} // namespace
