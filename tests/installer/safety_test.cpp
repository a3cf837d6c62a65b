// The installer's writes as an attacker or an unlucky user meets them:
// symbolic links planted in drive C and around it, and a disk that fills up
// while a file is replaced.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/payload.h"
#include "platform/linux/host.h"
#include "tests/installer/installer_harness.h"

using namespace harness;
using support::PayloadEntry;

namespace {

const FileStamp STORED = stamp(1994, 7, 14, 9, 30, 20);
const std::vector<uint16_t> accept = {KEY_ENTER, KEY_ENTER, KEY_ENTER};
const std::vector<uint8_t> OLD = {'o', 'l', 'd'};

bool is_link(const std::string &path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Each case with openat2 and as on a kernel without it, new files nameless
// until whole and as on a file system without such files (bits 0 and 1).
class Links : public ::testing::TestWithParam<int> {
  protected:
    HostRun run;
    InstallConfig config = support::default_config();
    // Beside drive C, where nothing may be written.
    std::string outside = run.temp.file("outside");

    void SetUp() override { mkdir(outside.c_str(), 0755); }
    int install(const std::vector<PayloadEntry> &entries)
    {
        run.prepare(config, entries, accept);
        host_set_without_openat2(GetParam() & 1);
        host_set_without_nameless_files(GetParam() >> 1);
        return run.execute();
    }
};

INSTANTIATE_TEST_SUITE_P(PathChecks, Links, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param & 1 ? "WithoutOpenat2" : "Openat2") +
                                    (info.param & 2 ? "Named" : "Nameless");
                         });

// A link at a target counts as an existing file: kept by "skip", replaced
// by a regular file otherwise; what it points to is never written.
TEST_P(Links, LinkAtATargetIsAFileThatIsNeverWrittenThrough)
{
    struct Case {
        const char *what;
        uint8_t mode;
        bool victim_exists;
    } cases[] = {
        {"skip, dangling link", 0, false},
        {"replace, dangling link", 1, false},
        {"replace, link to a file outside", 1, true},
        {"newer, link to a file outside", 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lzh::TempDir fresh;
        run.c_root = fresh.path;
        const std::string victim = outside + "/victim.txt";
        unlink(victim.c_str());
        if (c.victim_exists)
            lzh::write_file(victim, OLD);
        mkdir(run.host("APP").c_str(), 0755);
        ASSERT_EQ(symlink("../../outside/victim.txt", run.host("APP/A.TXT").c_str()), 0);
        config.overwrite_mode = c.mode;

        EXPECT_EQ(install({repeated_entry("A.TXT", 'a', 10, STORED)}), 0);
        EXPECT_EQ(is_file(victim), c.victim_exists);
        if (c.victim_exists)
            EXPECT_EQ(file_bytes(victim), OLD);
        if (c.mode == 0) {
            EXPECT_TRUE(is_link(run.host("APP/A.TXT")));
        } else {
            EXPECT_FALSE(is_link(run.host("APP/A.TXT")));
            EXPECT_EQ(file_bytes(run.host("APP/A.TXT")), repeated_bytes('a', 10));
        }
        EXPECT_EQ(directory_names(run.host("APP")), std::vector<std::string>{"A.TXT"});
    }
}

// A destination that is a link out of drive C is refused like a missing
// directory: the dialog comes back, and the keys run out (Esc). The sibling
// "cx" begins with the name of the root "c", so it is not beneath it either.
TEST_P(Links, DestinationLinkedOutOfTheDriveIsRefused)
{
    for (const char *sibling : {"outside", "cx"}) {
        SCOPED_TRACE(sibling);
        const std::string target = run.temp.file(sibling);
        mkdir(target.c_str(), 0755);
        unlink(run.host("APP").c_str());
        ASSERT_EQ(symlink((std::string("../") + sibling).c_str(), run.host("APP").c_str()), 0);
        EXPECT_EQ(install({repeated_entry("A.TXT", 'a', 10, STORED)}), 2);
        EXPECT_TRUE(directory_names(target).empty());
        EXPECT_TRUE(seen("Enter the destination drive/dir"));
    }
}

// A link that stays inside drive C works as the directory it leads to.
TEST_P(Links, LinkInsideTheDriveStillWorks)
{
    mkdir(run.host("REAL").c_str(), 0755);
    ASSERT_EQ(symlink("REAL", run.host("APP").c_str()), 0);
    EXPECT_EQ(install({repeated_entry("A.TXT", 'a', 10, STORED)}), 0);
    EXPECT_EQ(file_bytes(run.host("REAL/A.TXT")), repeated_bytes('a', 10));
    EXPECT_TRUE(is_link(run.host("APP")));
}

// Drive C on a 64 KB tmpfs: the file being replaced stays as it was,
// contents and date, and no fragment of the new one is left.
class FullDisk : public ::testing::Test {
  protected:
    HostRun run;
    InstallConfig config = support::default_config();
    bool mounted = false;

    void SetUp() override
    {
        mounted = mount("sfx-full", run.c_root.c_str(), "tmpfs", 0, "size=64k") == 0;
        if (!mounted)
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << strerror(errno);
    }
    // The platform keeps drive C's root open, which would keep the file
    // system busy; a failed unmount still detaches it, so none is left.
    void TearDown() override
    {
        if (!mounted)
            return;
        host_map_drive('C', nullptr);
        if (umount(run.c_root.c_str()) != 0) {
            ADD_FAILURE() << "cannot unmount " << run.c_root << ": " << strerror(errno);
            umount2(run.c_root.c_str(), MNT_DETACH);
        }
    }
};

TEST_F(FullDisk, ReplacedFileSurvivesAFullDisk)
{
    const FileStamp own = stamp(2001, 3, 4, 5, 6, 8);
    mkdir(run.host("APP").c_str(), 0755);
    lzh::write_file(run.host("APP/BIG.TXT"), OLD);
    run.start({});
    ASSERT_TRUE(run.set_stamp("C:\\APP\\BIG.TXT", own));

    std::vector<PayloadEntry> entries = {repeated_entry("BIG.TXT", 'b', 200000, STORED),
                                         repeated_entry("NEW.TXT", 'n', 200000, STORED)};
    EXPECT_EQ(run.install(config, entries, accept), 1);
    EXPECT_EQ(file_bytes(run.host("APP/BIG.TXT")), OLD);
    FileStamp now;
    ASSERT_TRUE(run.stamp_of("C:\\APP\\BIG.TXT", &now));
    EXPECT_EQ(now.date, own.date);
    EXPECT_EQ(now.time, own.time);
    EXPECT_EQ(directory_names(run.host("APP")), std::vector<std::string>{"BIG.TXT"});
}

} // namespace
