// The one rule for paths below a drive's root, with openat2 and by the walk
// that stands in for it: a relative link that stays beneath the root is
// followed, an absolute link or a ".." above the root is refused, links are
// followed a bounded number of times, and names are looked up in the
// directories the drive holds, not by their paths.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/fs.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tests/lzh/host_tools.h"

namespace {

// A child that exchanges two names (RENAME_EXCHANGE) until it is killed,
// with the object; started once it has swapped them the first time.
struct Swapper {
    pid_t child = -1;
    Swapper(const std::string &name, const std::string &other)
    {
        int started[2];
        if (pipe(started) != 0)
            return;
        child = fork();
        if (child == 0) {
            for (long round = 0;; ++round) {
                if (syscall(SYS_renameat2, AT_FDCWD, name.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) != 0)
                    _exit(1);
                if (round == 0 && write(started[1], "s", 1) != 1)
                    _exit(1);
            }
        }
        char byte;
        if (child > 0 && read(started[0], &byte, 1) != 1)
            stop();
        close(started[0]);
        close(started[1]);
    }
    // true when it was still swapping
    bool stop()
    {
        if (child <= 0)
            return false;
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        child = -1;
        return WIFSIGNALED(status);
    }
    ~Swapper() { stop(); }
};

const std::vector<uint8_t> REAL = {'r', 'e', 'a', 'l'};
const std::vector<uint8_t> SECRET = {'s', 'e', 'c', 'r', 'e', 't'};

// Drive C in top/c, beside top/outside, where nothing may be reached.
class Beneath : public ::testing::TestWithParam<int> {
  protected:
    lzh::TempDir top;
    std::string c = top.file("c");
    std::string outside = top.file("outside");

    void SetUp() override
    {
        for (const std::string &directory : {c, outside, c + "/REAL", c + "/SUB"})
            ASSERT_EQ(mkdir(directory.c_str(), 0755), 0) << directory;
        ASSERT_TRUE(lzh::write_file(c + "/REAL/FILE.TXT", REAL));
        ASSERT_TRUE(lzh::write_file(outside + "/FILE.TXT", SECRET));
        start();
    }
    void start()
    {
        host_start("");
        host_map_drive('C', c.c_str());
        host_set_without_openat2(GetParam());
    }
    void link(const std::string &target, const std::string &name)
    {
        ASSERT_EQ(symlink(target.c_str(), (c + "/" + name).c_str()), 0) << name;
    }
    std::vector<uint8_t> read_dos(const char *path)
    {
        std::vector<uint8_t> bytes;
        int16_t handle = open_read(path);
        uint8_t buffer[64];
        int32_t got;
        while (handle >= 0 && (got = read_bytes(handle, buffer, sizeof buffer)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
        if (handle >= 0)
            close_file(handle);
        return bytes;
    }
};

INSTANTIATE_TEST_SUITE_P(Resolution, Beneath, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param ? "Walk" : "Openat2");
                         });

TEST_P(Beneath, LinksAreFollowedOnlyWhileTheyStayBeneathTheRoot)
{
    link("REAL", "REL");
    link("../REAL", "SUB/UP");
    link("REAL/FILE.TXT", "FILE");
    link(c + "/REAL", "ABS");          // absolute, though it leads inside
    link("../outside", "OUT");
    link("../c/REAL", "ROUND");        // above the root and back
    link("SUB/../../c/REAL", "DEEP");  // the same, after a step down
    link("LOOP2", "LOOP");
    link("LOOP", "LOOP2");
    link("MISSING", "GONE");
    // C00 to C40 lead to REAL through 41 links, C01 through 40 (the kernel's
    // bound).
    for (int i = 0; i <= 40; ++i) {
        char name[8], next[8];
        snprintf(name, sizeof name, "C%02d", i);
        snprintf(next, sizeof next, "C%02d", i + 1);
        link(i == 40 ? "REAL" : next, name);
    }

    struct Case {
        const char *directory;   // a DOS directory, or a file when file is set
        bool file;
        int error;               // 0: reached
    };
    const Case cases[] = {
        {"C:\\REL", false, 0},           {"C:\\SUB\\UP", false, 0},   {"C:\\FILE", true, 0},
        {"C:\\C01", false, 0},           {"C:\\ABS", false, EXDEV},   {"C:\\OUT", false, EXDEV},
        {"C:\\ROUND", false, EXDEV},     {"C:\\DEEP", false, EXDEV},  {"C:\\LOOP", false, ELOOP},
        {"C:\\C00", false, ELOOP},       {"C:\\GONE", false, ENOENT},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.directory);
        std::string file = test.file ? test.directory : std::string(test.directory) + "\\FILE.TXT";
        host_take_error();
        std::vector<uint8_t> read = read_dos(file.c_str());
        EXPECT_EQ(read, test.error ? std::vector<uint8_t>() : REAL);
        EXPECT_EQ(host_take_error(), test.error);

        // A link at the name shows as what it reaches, else as a plain file.
        int16_t attributes = get_attributes(test.directory);
        EXPECT_EQ(attributes & ATTRIBUTE_DIRECTORY, test.error || test.file ? 0 : ATTRIBUTE_DIRECTORY);
        if (test.file)
            continue;
        std::string created = std::string(test.directory) + "\\NEW.TXT";
        int16_t handle = create_file(created.c_str());
        EXPECT_EQ(handle >= 0, test.error == 0);
        if (handle >= 0)
            close_file(handle);
        EXPECT_EQ(change_directory(test.directory), test.error ? -1 : 0);
        change_directory("C:\\");
    }
    EXPECT_EQ(lzh::entry_count(c + "/REAL"), 2u);   // FILE.TXT and NEW.TXT
    EXPECT_EQ(lzh::entry_count(outside), 1u);
    EXPECT_EQ(lzh::entry_count(c + "/SUB"), 1u);    // UP alone
}

// The drive's directories are held: moved after the mapping, with another
// directory put at its old path, drive C still names the one it was given,
// and the spelling of a name is read from it.
TEST_P(Beneath, NamesAreLookedUpInTheDirectoriesHeld)
{
    ASSERT_TRUE(lzh::write_file(c + "/REAL/ReadMe.Txt", REAL));
    ASSERT_EQ(change_directory("C:\\REAL"), 0);
    const std::string moved = top.file("moved");
    ASSERT_EQ(rename(c.c_str(), moved.c_str()), 0);
    ASSERT_EQ(mkdir(c.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((c + "/REAL").c_str(), 0755), 0);

    EXPECT_EQ(read_dos("C:\\REAL\\README.TXT"), REAL);
    EXPECT_EQ(read_dos("readme.txt"), REAL);   // in the current directory
    int16_t handle = create_file("C:\\real\\NEW.TXT");
    ASSERT_GE(handle, 0);
    close_file(handle);
    EXPECT_EQ(access((moved + "/REAL/NEW.TXT").c_str(), F_OK), 0);
    EXPECT_EQ(lzh::entry_count(c + "/REAL"), 0u);
    EXPECT_EQ(rename_file("C:\\REAL\\NEW.TXT", "C:\\REAL\\readme.txt"), 0);
    EXPECT_EQ(lzh::entry_count(moved + "/REAL"), 2u);   // FILE.TXT and the replaced ReadMe.Txt
    EXPECT_EQ(access((moved + "/REAL/ReadMe.Txt").c_str(), F_OK), 0);
}

// A level reached once is taken again only while its name still leads to
// it: moved away, replaced by another directory, by a link beneath the
// drive or by one out of it, the name is followed anew.
TEST_P(Beneath, ALevelReachedBeforeIsTakenOnlyWhileItsNameLeadsThere)
{
    auto make = [](const char *path) {
        int16_t handle = create_file(path);
        return handle >= 0 && close_file(handle) == 0;
    };
    ASSERT_TRUE(make("C:\\SUB\\ONE.TXT"));
    const std::string moved = top.file("moved");
    ASSERT_EQ(rename((c + "/SUB").c_str(), moved.c_str()), 0);
    ASSERT_EQ(mkdir((c + "/SUB").c_str(), 0755), 0);
    ASSERT_TRUE(make("C:\\SUB\\TWO.TXT"));
    EXPECT_EQ(lzh::entry_count(c + "/SUB"), 1u);
    EXPECT_EQ(lzh::entry_count(moved), 1u);

    ASSERT_EQ(unlink((c + "/SUB/TWO.TXT").c_str()), 0);
    ASSERT_EQ(rmdir((c + "/SUB").c_str()), 0);
    link("REAL", "SUB");
    ASSERT_TRUE(make("C:\\SUB\\THREE.TXT"));
    EXPECT_EQ(access((c + "/REAL/THREE.TXT").c_str(), F_OK), 0);

    ASSERT_EQ(unlink((c + "/SUB").c_str()), 0);
    link(outside, "SUB");
    EXPECT_FALSE(make("C:\\SUB\\FOUR.TXT"));
    EXPECT_EQ(lzh::entry_count(outside), 1u);   // FILE.TXT
    EXPECT_EQ(lzh::entry_count(moved), 1u);
    EXPECT_EQ(lzh::entry_count(c + "/REAL"), 2u);
}

// Another process swaps a directory on the path with a link out of the
// drive, again and again (RENAME_EXCHANGE), while files are made there and
// put into place, every other one nameless until it is named: whatever
// fails, nothing reaches the outside, and every file placed lies in the
// directory.
TEST_P(Beneath, ASwappedDirectoryNeverLeadsOutOfTheDrive)
{
    ASSERT_EQ(mkdir((c + "/APP").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((c + "/APP/SUB").c_str(), 0755), 0);
    link(outside, "LINK");
    ASSERT_EQ(mkdir((outside + "/SUB").c_str(), 0755), 0);
    const std::string app = c + "/APP", swapped = c + "/LINK";
    Swapper swapper(app, swapped);
    ASSERT_GT(swapper.child, 0);

    int renamed = 0;
    for (int i = 0; i < 300; ++i) {
        char path[64] = "C:\\APP\\SUB\\";
        char target[64];
        snprintf(target, sizeof target, "C:\\APP\\SUB\\F%d.TXT", i);
        int16_t handle = i % 2 ? create_nameless_file(path) : create_unique_file(path);
        if (handle < 0)
            continue;
        write_bytes(handle, "x", 1);
        if (i % 2) {
            renamed += name_file(handle, target) == 0;
            close_file(handle);
            continue;
        }
        close_file(handle);
        if (rename_file(path, target) == 0)
            ++renamed;
        else
            EXPECT_EQ(delete_file(path), 0);
    }
    EXPECT_TRUE(swapper.stop()) << "the swapper stopped on its own";

    struct stat info;
    ASSERT_EQ(lstat(app.c_str(), &info), 0);
    const std::string real = S_ISDIR(info.st_mode) ? app : swapped;
    EXPECT_EQ(lzh::entry_count(outside), 2u);   // FILE.TXT and SUB
    EXPECT_EQ(lzh::entry_count(outside + "/SUB"), 0u);
    EXPECT_EQ(lzh::entry_count(real + "/SUB"), (size_t)renamed);
}

} // namespace
