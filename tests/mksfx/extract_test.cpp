// mksfx extract: names that would leave the folder, files and links already
// there, members named on the command line, a full disk, an interrupt, and
// folder tables that break the stubs' rule or meet a link.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "installer/payload.h"
#include "tests/lzh/host_tools.h"
#include "tests/mksfx/foreign_installer.h"
#include "tests/mksfx/mksfx_command.h"
#include "tests/support/game_folder.h"
#include "tests/support/installer_records.h"

using namespace mksfx_command;
using lzh::shell_quoted;

namespace {

// A failed read is not reported here and would show as a mismatch in the caller, so compare the
// result with text that is not empty.
std::string text_of(const std::string &path)
{
    Bytes bytes;
    lzh::read_file(path, &bytes);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(MksfxExtract, RefusesUnsafeNamesAndKeepsExistingFiles)
{
    lzh::TempDir dir;
    std::vector<ForeignEntry> entries = jlha_entries(dir);
    ASSERT_EQ(entries.size(), 2u);
    std::vector<ForeignEntry> unsafe;
    // The names step up, hold a slash, name a drive, are the parent itself, or hold a wildcard.
    // The entries are otherwise copies of a sound one, so that a refusal can come from the name
    // alone.
    for (const char *name : {"..\\EVIL.TXT", "SUB/EVIL.TXT", "C:EVIL.TXT", "..", "A*B.TXT"}) {
        ForeignEntry entry = entries[0];
        entry.name = name;
        unsafe.push_back(entry);
    }
    unsafe.push_back(entries[1]);
    std::string installer = dir.file("UNSAFE.EXE");
    ASSERT_TRUE(lzh::write_file(installer, assemble_installer(unsafe)));
    std::string out = dir.file("out");
    mkdir(out.c_str(), 0755);
    CommandResult run = mksfx(dir, "extract " + shell_quoted(installer) + " -d " + shell_quoted(out));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("unsafe"), std::string::npos) << run.err;
    // out lies directly in dir, so this is where ..\EVIL.TXT would land if its backslash were
    // taken for a separator.
    EXPECT_FALSE(exists(dir.file("EVIL.TXT")));
    EXPECT_FALSE(exists(out + "/SUB"));
    EXPECT_FALSE(exists(out + "/A*B.TXT"));
    EXPECT_TRUE(exists(out + "/" + entries[1].name));   // the safe entry still comes out

    // An existing file stays unless --force is given.
    std::string existing = out + "/" + entries[1].name;
    write_text(existing, "keep me");
    CommandResult again = mksfx(dir, "extract " + shell_quoted(installer) + " -d " + shell_quoted(out));
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("exists"), std::string::npos);
    Bytes kept;
    ASSERT_TRUE(lzh::read_file(existing, &kept));
    EXPECT_TRUE(kept == text_bytes("keep me"));
    mksfx(dir, "extract --force " + shell_quoted(installer) + " -d " + shell_quoted(out));
    ASSERT_TRUE(lzh::read_file(existing, &kept));
    EXPECT_TRUE(kept == entries[1].original);
}

// SIGINT or SIGQUIT while the 4 GiB entry is being written: the temporary
// file goes.
TEST(MksfxExtract, AnInterruptRemovesTheTemporaryFile)
{
    lzh::TempDir dir;
    std::string installer = dir.file("HUGE.EXE");
    ASSERT_TRUE(lzh::write_file(installer, four_gib_installer(0)));
    for (int signal_number : {SIGINT, SIGQUIT}) {
        SCOPED_TRACE(signal_number);
        std::string out = dir.file("out" + std::to_string(signal_number));
        mkdir(out.c_str(), 0755);
        pid_t child = start_mksfx({"extract", installer, "-d", out});
        ASSERT_GE(child, 0);
        int status;
        // The signal waits until the child is seen writing in out; sent earlier, it could arrive
        // before a temporary file exists, and an empty folder would then prove nothing.
        EXPECT_TRUE(interrupt_once_started(child, [&] { return lzh::writes_in(child, out); }, signal_number, &status));
        // mksfx has to end by the signal itself and not with an exit status after cleaning up, so
        // that its parent can tell an interrupt from a failure. WTERMSIG has a meaning only when
        // WIFSIGNALED holds, hence the order.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(lzh::entry_count(out), 0u);
    }
}

TEST_F(ForeignInstaller, ExtractCreatesItsDirectoryAndTakesOnlyTheNamedMembers)
{
    std::string nested = dir.file("new/nested/dir");
    // The member is asked for in lower case and comes out under the entry's own name, TABLE.BIN.
    // Three missing levels of folders are made on the way.
    CommandResult picked = mksfx(dir, "extract " + shell_quoted(installer) + " -d " + shell_quoted(nested) + " table.bin");
    EXPECT_EQ(picked.status, 0) << picked.err;
    EXPECT_EQ(text_of(nested + "/TABLE.BIN"), std::string(entries[1].original.begin(), entries[1].original.end()));
    EXPECT_EQ(lzh::entry_count(nested), 1u);

    std::string other = dir.file("other");
    // A member that is not there fails the command without holding back the others: NOTES.TXT is
    // still written, and the status is 1.
    CommandResult unknown = mksfx(dir, "extract " + shell_quoted(installer) + " -d " + shell_quoted(other) +
                                           " NOTES.TXT MISSING.TXT");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("MISSING.TXT: not in "), std::string::npos) << unknown.err;
    EXPECT_TRUE(exists(other + "/NOTES.TXT"));
    EXPECT_EQ(lzh::entry_count(other), 1u);
}

TEST_F(ForeignInstaller, ErrorsNameTheFileAndTheSystemsReason)
{
    write_text(dir.file("plain"), "a file, not a directory");
    std::string missing = shell_quoted(dir.file("MISSING.EXE"));
    // The messages hold the full path and the system's own wording of the error, so they depend on
    // the C library's English texts. The folder given to test is the exception: its reason is
    // mksfx's own.
    const struct {
        const char *name;
        std::string arguments;
        std::string message;
    } cases[] = {
        {"list, no installer", "list " + missing, dir.file("MISSING.EXE") + ": cannot be read: No such file or directory"},
        {"test, no installer", "test " + missing, dir.file("MISSING.EXE") + ": cannot be read: No such file or directory"},
        {"test, a directory", "test " + shell_quoted(dir.path), dir.path + ": cannot be read: it is a folder"},
        {"extract, no installer", "extract " + missing + " -d " + shell_quoted(dir.file("x")),
         dir.file("MISSING.EXE") + ": cannot be read: No such file or directory"},
        {"extract beneath a file", "extract " + shell_quoted(installer) + " -d " + shell_quoted(dir.file("plain/sub")),
         dir.file("plain/sub") + ": cannot be created: Not a directory"},
        {"extract into a file", "extract " + shell_quoted(installer) + " -d " + shell_quoted(dir.file("plain")),
         dir.file("plain") + ": cannot be extracted into: Not a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CommandResult run = mksfx(dir, c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // An installer that cannot be read must fail before -d is made, or a mistyped name would leave
    // an empty folder behind.
    EXPECT_FALSE(exists(dir.file("x")));
}

// -d on a 64 KB tmpfs (CI runs as root): B.DAT's 70,000 bytes do not fit.
TEST(MksfxExtract, AFullDiskIsAFailedWriteAndLeavesTheOldFile)
{
    Project project;
    ASSERT_EQ(mksfx(project.dir, project.create_arguments()).status, 0);
    std::string out = project.dir.file("out");
    mkdir(out.c_str(), 0755);
    if (mount("sfx-full", out.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << strerror(errno);
    // The old file has to be written after the mount, which would otherwise hide it. Its stamp
    // lies years back, so a rewrite with the same text would still show in mtime_of.
    write_text(out + "/B.DAT", "old");
    set_mtime(out + "/B.DAT", 2002, 3, 4, 5, 6, 8);
    time_t old_time = mtime_of(out + "/B.DAT");

    CommandResult run = mksfx(project.dir, "extract --force " + shell_quoted(project.dir.file("SETUP.EXE")) + " -d " +
                                               shell_quoted(out));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("B.DAT: cannot be written: No space left on device"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("CRC"), std::string::npos) << run.err;
    EXPECT_EQ(text_of(out + "/B.DAT"), "old");
    EXPECT_EQ(mtime_of(out + "/B.DAT"), old_time);
    EXPECT_EQ(lzh::entry_count(out), 4u);   // the other three, and no temporary file
    // The checks since the mount are EXPECTs, which go on after a failure, so that this line is
    // reached and the mount does not outlive the test.
    umount(out.c_str());
}

// A read-only file, a directory and links leading out of -d at entry names;
// nothing outside -d changes, and what -d holds is refused or replaced whole.
TEST_F(ForeignInstaller, ExtractWritesThroughNoReadOnlyFileDirectoryOrLink)
{
    std::vector<ForeignEntry> targets;
    for (const char *name : {"RDONLY.TXT", "SUBDIR", "DANGLING.TXT", "LINKED.TXT"}) {
        ForeignEntry entry = entries[0];
        entry.name = name;
        targets.push_back(entry);
    }
    ASSERT_TRUE(lzh::write_file(installer, assemble_installer(targets)));
    std::string fresh(entries[0].original.begin(), entries[0].original.end());

    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "no --force");
        std::string out = dir.file(force ? "forced" : "kept");
        std::string outside = dir.file(force ? "outside-forced" : "outside-kept");
        mkdir(out.c_str(), 0755);
        mkdir(outside.c_str(), 0755);
        mkdir((out + "/SUBDIR").c_str(), 0755);
        write_text(out + "/RDONLY.TXT", "read-only");
        set_mtime(out + "/RDONLY.TXT", 2003, 4, 5, 6, 7, 8);
        chmod((out + "/RDONLY.TXT").c_str(), 0444);
        write_text(outside + "/linked.txt", "outside");
        set_mtime(outside + "/linked.txt", 2004, 5, 6, 7, 8, 10);
        // The two links test different ways out: followed, the dangling one would create
        // victim.txt in outside, and the other would overwrite a file that exists there.
        ASSERT_EQ(symlink((outside + "/victim.txt").c_str(), (out + "/DANGLING.TXT").c_str()), 0);
        ASSERT_EQ(symlink((outside + "/linked.txt").c_str(), (out + "/LINKED.TXT").c_str()), 0);
        time_t read_only_time = mtime_of(out + "/RDONLY.TXT");
        time_t linked_time = mtime_of(outside + "/linked.txt");

        CommandResult run = mksfx(dir, "extract " + std::string(force ? "--force " : "") + shell_quoted(installer) +
                                           " -d " + shell_quoted(out));
        // Both rounds fail: without --force since the names are taken, with it since a read-only
        // file and a directory are still refused.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(text_of(out + "/RDONLY.TXT"), "read-only");
        EXPECT_EQ(mtime_of(out + "/RDONLY.TXT"), read_only_time);
        EXPECT_FALSE(exists(outside + "/victim.txt"));
        EXPECT_EQ(text_of(outside + "/linked.txt"), "outside");
        EXPECT_EQ(mtime_of(outside + "/linked.txt"), linked_time);
        EXPECT_EQ(lzh::entry_count(outside), 1u);
        EXPECT_EQ(lzh::entry_count(out + "/SUBDIR"), 0u);
        if (!force) {
            EXPECT_NE(run.err.find("RDONLY.TXT: skipped: exists"), std::string::npos) << run.err;
            continue;
        }
        // Root may write to a file of mode 0444, so the refusal cannot be left to the system when
        // the tests run as root; the message gives mksfx's own reason and not a system text.
        EXPECT_NE(run.err.find("RDONLY.TXT: cannot be written: is read-only"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("SUBDIR: cannot be written: Is a directory"), std::string::npos) << run.err;
        // The links themselves are replaced by the stamped files.
        for (const char *name : {"/DANGLING.TXT", "/LINKED.TXT"}) {
            // lstat looks at the name itself; stat would follow a remaining link to a regular file
            // and accept it.
            struct stat info;
            ASSERT_EQ(lstat((out + name).c_str(), &info), 0) << name;
            EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
            EXPECT_EQ(text_of(out + name), fresh) << name;
        }
        chmod((out + "/RDONLY.TXT").c_str(), 0644);
    }
    chmod((dir.file("kept") + "/RDONLY.TXT").c_str(), 0644);
}

// A folder table that breaks the stubs' rule, made by hand behind a whole-
// file check that holds: extract writes nothing at all, test and list name
// it. A table that holds, with a link out of -d and a file where two of its
// folders go: their entries fail, and nothing outside -d changes.
TEST(MksfxExtract, AHostileFolderTableIsRefusedWholeAndNoFolderLeadsOut)
{
    lzh::TempDir dir;
    game_folder::make(dir.file("mygame"));
    const std::string in_dir = "cd " + shell_quoted(dir.path) + " && TZ=UTC0";
    ASSERT_EQ(mksfx(dir, "create -q -o MYGAME.EXE mygame/", in_dir).status, 0);
    Bytes sound;
    ASSERT_TRUE(lzh::read_file(dir.file("MYGAME.EXE"), &sound));
    const size_t table = installer_records::record_at(sound, RECORD_DIRS) + RECORD_HEAD_BYTES;
    // record_at gives 0 when there is no such record, and table would then be just
    // RECORD_HEAD_BYTES; the changes below would fall on the start of the file.
    ASSERT_GT(table, (size_t)RECORD_HEAD_BYTES);
    // The folders: MUSIC, SAVES, SAVES\OLDSAV~1, SAVES\OLDSAV~1\EMPTY.
    auto set_path = [&](Bytes &b, size_t index, const std::string &path) {
        size_t at = table + FOLDER_TABLE_HEAD_BYTES + index * FOLDER_RECORD_BYTES;
        // The field is cleared first, since a shorter path would otherwise keep the tail of the
        // old one: .. written over MUSIC would read ..SIC.
        memset(&b[at], 0, FOLDER_PATH_BYTES);
        memcpy(&b[at], path.data(), std::min(path.size(), (size_t)FOLDER_PATH_BYTES));
    };
    const std::string breaks = "altered: the folder table does not hold";
    // With SAVES at index 1, saves at index 0 is a duplicate once case is ignored, and
    // SAVED\OLDSAV~1 at index 2 names a parent the table does not hold. A folder count of 5 where
    // four are stored fails on the record's length, hence its different message.
    const struct {
        const char *what;
        std::function<void(Bytes &)> change;
        std::string detail;
    } cases[] = {
        {"a level that steps up", [&](Bytes &b) { set_path(b, 0, ".."); }, breaks},
        {"a path from the root", [&](Bytes &b) { set_path(b, 0, "\\MUSIC"); }, breaks},
        {"a drive", [&](Bytes &b) { set_path(b, 0, "C:\\MUSIC"); }, breaks},
        {"a device", [&](Bytes &b) { set_path(b, 3, "SAVES\\OLDSAV~1\\AUX"); }, breaks},
        {"a parent missing", [&](Bytes &b) { set_path(b, 2, "SAVED\\OLDSAV~1"); }, breaks},
        {"a path twice in another case", [&](Bytes &b) { set_path(b, 0, "saves"); }, breaks},
        {"a path without its terminator", [&](Bytes &b) { set_path(b, 0, std::string(FOLDER_PATH_BYTES, 'A')); },
         breaks},
        {"counts that do not add up", [&](Bytes &b) { ++b[table + 2]; }, breaks},
        {"a folder count the length does not hold", [&](Bytes &b) { b[table] = 5; }, "no folder table's length"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes hostile = sound;
        c.change(hostile);
        // The CRC is brought up to date so that the table is the fault being found. Left stale, it
        // would itself mark the file as altered, and the case would no longer show that a matching
        // CRC does not make up for a bad table.
        installer_records::refresh_whole_file_check(&hostile);
        ASSERT_TRUE(lzh::write_file(dir.file("BAD.EXE"), hostile));
        CommandResult extracted = mksfx(dir, "extract BAD.EXE -d out", in_dir);
        EXPECT_EQ(extracted.status, 1);
        EXPECT_NE(extracted.err.find(c.detail), std::string::npos) << extracted.err;
        EXPECT_NE(extracted.err.find("; nothing is extracted, since the folder table says where each entry goes"),
                  std::string::npos) << extracted.err;
        // Not even the -d folder is made, which shows the table is checked before anything is
        // written. out must not exist yet, so its mkdir stands behind the loop.
        EXPECT_FALSE(exists(dir.file("out")));
        EXPECT_FALSE(exists(dir.file("MUSIC")));
        CommandResult tested = mksfx(dir, "test BAD.EXE", in_dir);
        EXPECT_EQ(tested.status, 1);
        // Cutting at the first newline ties the verdict to the whole-file line, so that a damaged
        // entry further down cannot satisfy it; 12 is the length of (whole file).
        const std::string whole = tested.out.substr(0, tested.out.find('\n'));
        EXPECT_EQ(whole.compare(0, 12, "(whole file)"), 0) << tested.out;
        EXPECT_NE(whole.find("  damaged: altered: "), std::string::npos) << tested.out;
        EXPECT_NE(tested.out.find(c.detail), std::string::npos) << tested.out;
        CommandResult listed = mksfx(dir, "list BAD.EXE", in_dir);
        EXPECT_EQ(listed.status, 1);
        EXPECT_NE(listed.err.find(c.detail), std::string::npos) << listed.err;
    }

    std::string out = dir.file("out"), outside = dir.file("outside");
    mkdir(out.c_str(), 0755);
    mkdir(outside.c_str(), 0755);
    // From here the sound installer is used and the danger is in the target: SAVES is a link to a
    // real folder, which an ordinary path lookup would follow without complaint.
    ASSERT_EQ(symlink(outside.c_str(), (out + "/SAVES").c_str()), 0);
    write_text(out + "/MUSIC", "in the way");
    CommandResult extracted = mksfx(dir, "extract MYGAME.EXE -d out", in_dir);
    EXPECT_EQ(extracted.status, 1);
    EXPECT_NE(extracted.err.find("mksfx: MUSIC\\: cannot be made: not a directory\n"), std::string::npos) << extracted.err;
    EXPECT_NE(extracted.err.find("mksfx: SAVES\\: cannot be made: "), std::string::npos) << extracted.err;
    EXPECT_NE(extracted.err.find("mksfx: SAVES\\SLOT1.DAT: cannot be written: its path leads out of the folder "
                                 "extracted into, through a link\n"),
              std::string::npos) << extracted.err;
    EXPECT_NE(extracted.err.find("mksfx: SAVES\\OLDSAV~1\\SLOT0.DAT: cannot be written: "), std::string::npos)
        << extracted.err;
    EXPECT_EQ(lzh::entry_count(outside), 0u);
    EXPECT_EQ(text_of(out + "/MUSIC"), "in the way");
    // A failed folder does not stop the entries that do not need it: README.TXT, at the top level,
    // still comes out. Index 3 relies on the order in which game_folder::files() lists its files.
    EXPECT_EQ(text_of(out + "/README.TXT"), game_folder::files()[3].contents);
}
