// DOS paths on mapped host directories: drives, per-drive current
// directories, case-insensitive components, ".." clamped at the root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tests/lzh/host_tools.h"

namespace {

struct PathTest : ::testing::Test {
    lzh::TempDir c_drive;
    lzh::TempDir d_drive;
    std::string c = c_drive.path;   // host paths begin as the drives were mapped
    std::string d = d_drive.path;

    void SetUp() override
    {
        ASSERT_EQ(mkdir((c_drive.path + "/App").c_str(), 0777), 0);
        ASSERT_EQ(mkdir((c + "/App/data").c_str(), 0777), 0);
        ASSERT_EQ(mkdir((d + "/Games").c_str(), 0777), 0);
        host_start("");
        host_map_drive('C', c_drive.path.c_str());
        host_map_drive('D', d_drive.path.c_str());
    }

    std::string resolved(const char *dos_path)
    {
        char host_path[1024];
        if (host_resolve_path(dos_path, host_path, sizeof host_path) != 0)
            return "<none>";
        return host_path;
    }
};

TEST_F(PathTest, ResolvesOntoTheMappedDirectories)
{
    struct Case {
        const char *dos_path;
        std::string expected;
    };
    const Case cases[] = {
        {"C:\\APP\\DATA\\FILE.TXT", c + "/App/data/FILE.TXT"},   // existing spelling kept, new as written
        {"c:\\app\\Data", c + "/App/data"},
        {"C:/App/data/", c + "/App/data"},
        {"\\APP", c + "/App"},                                    // current drive
        {"APP\\.\\DATA", c + "/App/data"},                        // relative to C's root
        {"C:", c},
        {"C:\\", c},
        {"C:\\..\\..\\ETC\\PASSWD", c + "/ETC/PASSWD"},           // never above the root
        {"C:\\APP\\..\\..\\X", c + "/X"},
        {"C:\\APP\\NEW\\..\\DATA", c + "/App/data"},
        {"D:\\GAMES\\X.EXE", d + "/Games/X.EXE"},
        {"d:games", d + "/Games"},
        {"E:\\X", "<none>"},                                       // unmapped drive
        {"1:\\X", "<none>"},
        {"", "<none>"},                                            // names nothing
    };
    for (const Case &test : cases)
        EXPECT_EQ(resolved(test.dos_path), test.expected) << test.dos_path;
}

TEST_F(PathTest, EachDriveKeepsItsOwnCurrentDirectory)
{
    EXPECT_EQ(change_directory("C:\\APP\\DATA"), 0);
    EXPECT_EQ(change_directory("D:\\games"), 0);
    EXPECT_EQ(current_drive(), 2);   // changing D's directory does not select D
    EXPECT_EQ(resolved("F.TXT"), c + "/App/data/F.TXT");
    EXPECT_EQ(resolved("D:F.TXT"), d + "/Games/F.TXT");
    // From App/data two steps up reach the root; the third has no effect.
    EXPECT_EQ(resolved("..\\..\\..\\F.TXT"), c + "/F.TXT");

    // select_drive counts from 1 and current_drive from 0, so D is 4 here and 3 in the next line.
    EXPECT_EQ(select_drive(4), 0);
    EXPECT_EQ(current_drive(), 3);
    EXPECT_EQ(resolved("F.TXT"), d + "/Games/F.TXT");
    EXPECT_EQ(resolved("\\F.TXT"), d + "/F.TXT");
    EXPECT_EQ(change_directory(".."), 0);
    EXPECT_EQ(resolved("F.TXT"), d + "/F.TXT");
    // C's directory is still App/data although D was selected and changed in between.
    EXPECT_EQ(resolved("C:F.TXT"), c + "/App/data/F.TXT");

    // Relative to the current directory, and refused for what is no directory.
    EXPECT_EQ(change_directory("C:DATA"), -1);
    EXPECT_EQ(change_directory("C:\\MISSING"), -1);
    ASSERT_TRUE(lzh::write_file(c + "/App/data/file", {1}));
    // FILE does match the file just written, so the refusal comes from its not being a directory.
    EXPECT_EQ(change_directory("C:\\APP\\DATA\\FILE"), -1);
    EXPECT_EQ(resolved("C:F.TXT"), c + "/App/data/F.TXT");
}

TEST_F(PathTest, SelectDriveFailsForUnmappedLetters)
{
    // With D selected first, a failed call that still moved the selection would show as something
    // other than 3.
    EXPECT_EQ(select_drive(4), 0);
    // 1, 5 and 26 are the letters A, E and Z without a mapping; 0, 27 and -3 are no letters at
    // all.
    for (int16_t drive : {0, 1, 5, 26, 27, -3}) {
        EXPECT_EQ(select_drive(drive), -1) << drive;
        EXPECT_EQ(current_drive(), 3) << drive;
    }
    host_map_drive('D', nullptr);
    EXPECT_EQ(resolved("D:\\X"), "<none>");
    EXPECT_EQ(select_drive(3), 0);
    EXPECT_EQ(select_drive(4), -1);
}

// Drive C is the working directory of the start, held: it stays so when
// the process moves on.
TEST_F(PathTest, StartMapsCAtTheWorkingDirectoryAndDrivesFromTheEnvironment)
{
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    std::string setting = "D=" + d_drive.path + ";x=" + c_drive.path + "/App;junk;E";
    setenv("SFX_DRIVES", setting.c_str(), 1);
    ASSERT_EQ(chdir(d.c_str()), 0);
    host_start("");
    ASSERT_EQ(chdir(here), 0);
    unsetenv("SFX_DRIVES");
    EXPECT_EQ(resolved("C:\\GAMES"), "./Games");
    int16_t handle = create_file("C:\\HERE.TXT");
    ASSERT_GE(handle, 0);
    close_file(handle);
    EXPECT_EQ(access((d + "/HERE.TXT").c_str(), F_OK), 0);
    EXPECT_EQ(resolved("D:\\GAMES"), d + "/Games");
    EXPECT_EQ(resolved("X:\\DATA"), c + "/App/data");
    EXPECT_EQ(resolved("E:\\"), "<none>");
    EXPECT_EQ(current_drive(), 2);
    host_start("");
    EXPECT_EQ(resolved("D:\\"), "<none>");
}

TEST_F(PathTest, TooLongPathsFailInsteadOfBeingCut)
{
    std::string deep = "C:";
    for (int i = 0; i < 200; ++i)
        deep += "\\DIRECTORY";
    // The path has 2 + 200 * 10 = 2002 characters, more than the 1024 bytes resolved offers.
    EXPECT_EQ(resolved(deep.c_str()), "<none>");
    char small[8];
    EXPECT_EQ(host_resolve_path("C:\\APP", small, sizeof small), -1);
}

// Names are matched from a kept listing of the directory; changes made
// through the platform and by others both show.
TEST_F(PathTest, NamesFollowChangesToTheirDirectory)
{
    const std::string data = c + "/App/data";
    // Works on the host directory directly, so the platform gets no notice of the change. A failed
    // ASSERT in here leaves only the lambda, and the test goes on.
    auto changed_by_another = [&](const std::string &name, bool create) {
        if (create)
            ASSERT_TRUE(lzh::write_file(data + "/" + name, {1}));
        else
            ASSERT_EQ(unlink((data + "/" + name).c_str()), 0);
        // A time of its own, for file systems whose clock ticks coarsely.
        static time_t past = 1000000000;
        // The directory's time moves on by one second with each call, so no two of these changes
        // leave it with the same time.
        struct timespec times[2] = {{past, 0}, {past, 0}};
        ++past;
        ASSERT_EQ(utimensat(AT_FDCWD, data.c_str(), times, 0), 0);
    };
    // Asked before the file exists, so the name comes back as written; the same question after the
    // change must give the host's spelling.
    EXPECT_EQ(resolved("C:\\APP\\DATA\\README.TXT"), data + "/README.TXT");
    changed_by_another("readme.txt", true);
    EXPECT_EQ(resolved("C:\\APP\\DATA\\README.TXT"), data + "/readme.txt");

    // More names than the listing first has room for, made here.
    char path[64];
    for (int i = 0; i < 600; ++i) {
        // create_unique_file completes the name in path itself, so the directory has to be put
        // back before each call. After the loop path names the last file made, which the rename
        // below uses.
        strcpy(path, "C:\\APP\\DATA\\");
        int16_t handle = create_unique_file(path);
        ASSERT_GE(handle, 0);
        close_file(handle);
    }
    EXPECT_EQ(rename_file(path, "C:\\APP\\DATA\\LAST.TXT"), 0);
    EXPECT_EQ(make_directory("C:\\APP\\DATA\\SUB"), 0);
    EXPECT_EQ(resolved("C:\\APP\\DATA\\last.txt"), data + "/LAST.TXT");
    EXPECT_EQ(resolved("C:\\APP\\DATA\\sub"), data + "/SUB");
    EXPECT_EQ(resolved("C:\\APP\\DATA\\README.TXT"), data + "/readme.txt");

    changed_by_another("Mixed.Txt", true);
    EXPECT_EQ(resolved("C:\\APP\\DATA\\MIXED.TXT"), data + "/Mixed.Txt");
    changed_by_another("Mixed.Txt", false);
    // With the file gone its spelling must go too: the answer is the caller's MIXED.TXT, not a
    // remembered Mixed.Txt.
    EXPECT_EQ(resolved("C:\\APP\\DATA\\MIXED.TXT"), data + "/MIXED.TXT");
    EXPECT_EQ(delete_file("C:\\APP\\DATA\\README.TXT"), 0);
    EXPECT_EQ(resolved("C:\\APP\\DATA\\README.TXT"), data + "/README.TXT");
}

} // namespace
