// Chaining: which file the search finds, and that it then replaces the
// process, started with no arguments in the current directory. Every case
// runs in a child; the started program writes what it is into a report file.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tests/lzh/host_tools.h"
#include "tests/platform/child_process.h"

namespace {

struct ProgramTest : ::testing::Test {
    lzh::TempDir c_drive;
    lzh::TempDir d_drive;
    std::string report;
    std::string path_list;

    void SetUp() override
    {
        report = c_drive.file("report");
        for (const char *directory : {"/APP", "/APP/SUB", "/BIN1", "/BIN2"})
            ASSERT_EQ(mkdir((c_drive.path + directory).c_str(), 0777), 0);
        path_list = c_drive.path + "/MISSING:" + c_drive.path + "/BIN1::" + c_drive.path + "/BIN2";
    }

    // A script without the execute bit (as extracted files are) that reports
    // its label, its argument count and the directory it runs in.
    void script(const std::string &host_path, const std::string &label, mode_t mode = 0644)
    {
        std::string text = "#!/bin/sh\necho \"" + label + " $# $(pwd) $SFX_PROBE\" > '" + report + "'\n";
        ASSERT_TRUE(lzh::write_file(host_path, std::vector<uint8_t>(text.begin(), text.end())));
        ASSERT_EQ(chmod(host_path.c_str(), mode), 0);
    }

    // Runs program from C:\APP with PATH set; "" when run_program returned -1.
    std::string run(const std::string &program, const std::string &input = "")
    {
        unlink(report.c_str());
        ChildResult child = run_in_child(
            [&] {
                host_start("");
                host_map_drive('C', c_drive.path.c_str());
                host_map_drive('D', d_drive.path.c_str());
                change_directory("C:\\APP");
                change_directory("D:\\");
                setenv("PATH", path_list.c_str(), 1);
                setenv("SFX_PROBE", "inherited", 1);
                return run_program(program.c_str()) == -1 ? 42 : 43;
            },
            input);
        std::vector<uint8_t> bytes;
        if (child.exit_status == 42)
            return "";
        if (child.exit_status != 0 || !lzh::read_file(report, &bytes))
            return "status " + std::to_string(child.exit_status);
        std::string text(bytes.begin(), bytes.end());
        return text.substr(0, text.find('\n'));
    }

    std::string label_of(const std::string &text)
    {
        return text.substr(0, text.find(' '));
    }
};

TEST_F(ProgramTest, SearchOrderAndFirstMatchWins)
{
    const std::string c = c_drive.path;
    script(c + "/APP/tool", "current");
    script(c + "/BIN1/TOOL", "path1");
    script(c + "/BIN2/tool", "path2");
    script(c + "/BIN1/ONLYPATH.EXE", "path1-exe");
    script(c + "/BIN2/onlypath", "path2-plain");
    script(c + "/APP/RUN", "plain");
    script(c + "/APP/RUN.COM", "com");
    script(c + "/APP/RUN.EXE", "exe");
    script(c + "/APP/GO.COM", "go-com");
    script(c + "/APP/GO.EXE", "go-exe");
    script(c + "/APP/LAST.EXE", "last-exe");
    script(c + "/APP/SUB/DEEP", "deep");
    script(c + "/APP/NOTE.TXT.COM", "note-com");
    script(c + "/BIN2/NOTE.TXT", "note-path");
    script(d_drive.path + "/ON_D", "on-d");

    struct Case {
        const char *program;
        const char *expected;   // label of what ran, "" for -1
    };
    const Case cases[] = {
        {"TOOL", "current"},          // current directory before PATH
        {"tool", "current"},
        {"RUN", "plain"},             // as written before .COM before .EXE
        {"GO", "go-com"},
        {"LAST", "last-exe"},
        {"ONLYPATH", "path1-exe"},    // a place with any match wins over later places
        {"NOTE.TXT", "note-path"},    // with an extension nothing is added
        {"SUB\\DEEP", "deep"},
        {"C:\\APP\\SUB\\DEEP", "deep"},
        {"C:RUN", "plain"},           // drive without directory: its current directory
        {"D:ON_D", "on-d"},
        {"D:TOOL", "path1"},          // no directory given: D's current one, then PATH
        {"SUB\\TOOL", ""},            // a directory is given: PATH is not searched
        {"\\TOOL", ""},
        {"NOWHERE", ""},
        {"T*OL", ""},
        {"TOO?", ""},
        {"", ""},
        {"C:\\APP\\", ""},
        {"E:\\TOOL", ""},
        {"C:\\MISSING\\TOOL", ""},
    };
    for (const Case &test : cases)
        EXPECT_EQ(label_of(run(test.program)), test.expected) << test.program;
}

TEST_F(ProgramTest, StartsWithNoArgumentsInTheCurrentDirectoryAndTheEnvironment)
{
    script(c_drive.path + "/APP/SHOW", "show");
    script(c_drive.path + "/APP/RUNNABLE", "runnable", 0755);
    char real[1024];
    ASSERT_NE(realpath((c_drive.path + "/APP").c_str(), real), nullptr);
    EXPECT_EQ(run("SHOW"), std::string("show 0 ") + real + " inherited");
    EXPECT_EQ(run("RUNNABLE"), std::string("runnable 0 ") + real + " inherited");
}

TEST_F(ProgramTest, NativeProgramWithoutTheExecuteBitStillStarts)
{
    // A copy of the shell: started with no arguments, it reads its commands
    // from standard input.
    std::vector<uint8_t> shell;
    ASSERT_TRUE(lzh::read_file("/bin/sh", &shell));
    ASSERT_TRUE(lzh::write_file(c_drive.file("APP/SHELL"), shell));
    ASSERT_EQ(chmod(c_drive.file("APP/SHELL").c_str(), 0644), 0);
    EXPECT_EQ(run("SHELL", "echo native $# $SFX_PROBE > '" + report + "'\n"), "native 0 inherited");
}

TEST_F(ProgramTest, FirstMatchThatCannotRunFails)
{
    // A DOS program found first is not passed over for a later match.
    ASSERT_TRUE(lzh::write_file(c_drive.file("APP/SETUP.EXE"), {'M', 'Z', 0x90, 0, 3, 0}));
    script(c_drive.file("BIN1/SETUP.EXE"), "path");
    EXPECT_EQ(run("SETUP"), "");
    ASSERT_EQ(chmod(c_drive.file("APP/SETUP.EXE").c_str(), 0755), 0);
    EXPECT_EQ(run("SETUP"), "");
    // A directory by the name is no match; the search goes on.
    ASSERT_EQ(mkdir(c_drive.file("APP/PLAIN").c_str(), 0777), 0);
    script(c_drive.file("APP/PLAIN.COM"), "plain-com");
    EXPECT_EQ(label_of(run("PLAIN")), "plain-com");
    // A script whose interpreter is missing.
    std::string text = "#!/no/such/interpreter\n";
    ASSERT_TRUE(lzh::write_file(c_drive.file("APP/BROKEN"), std::vector<uint8_t>(text.begin(), text.end())));
    EXPECT_EQ(run("BROKEN"), "");
}

} // namespace
