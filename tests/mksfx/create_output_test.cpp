// mksfx create: how the installer is written: never over an input, a device
// or through a link, to standard output as well, the same for the same
// inputs on one CPU or many, with progress on a terminal, and no temporary
// file left by an interrupt or by files beyond the installer's reach.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/lzh/host_tools.h"
#include "tests/mksfx/mksfx_command.h"

using namespace mksfx_command;
using lzh::shell_quoted;

// On a terminal, work of more than a second shows the files, the bytes and
// the rate on standard error, redrawn in place and cleared before the
// summary. One CPU at the slowest level makes 16 MB of noise take long enough.
TEST(MksfxCreate, ProgressOnATerminal)
{
    lzh::TempDir dir;
    Bytes noise(16 * 1000 * 1000);
    uint32_t state = 12345;
    for (uint8_t &byte : noise) {
        state = state * 1103515245 + 12345;
        byte = (uint8_t)(state >> 24);
    }
    ASSERT_TRUE(lzh::write_file(dir.file("NOISE.DAT"), noise));
    std::string command = "taskset -c 0 " + shell_quoted(build_dir() + "/mksfx") + " create -l 9 --title N --dir '\\N' -o " +
                          shell_quoted(dir.file("N.EXE")) + " " + shell_quoted(dir.file("NOISE.DAT"));
    ASSERT_EQ(lzh::run_command("script -qec " + shell_quoted(command) + " /dev/null >" + shell_quoted(dir.file("tty.txt"))), 0);
    Bytes bytes;
    ASSERT_TRUE(lzh::read_file(dir.file("tty.txt"), &bytes));
    std::string tty(bytes.begin(), bytes.end());
    size_t progress = tty.find("\r0/1 files  "), summary = tty.find(dir.file("N.EXE") + ": dos stub, 1 file");
    ASSERT_NE(progress, std::string::npos) << tty;
    EXPECT_NE(tty.find(" MB of 16.0 MB  "), std::string::npos) << tty;
    EXPECT_NE(tty.find(" MB/s"), std::string::npos) << tty;
    ASSERT_NE(summary, std::string::npos) << tty;
    // The line is blanked and the cursor back at its start before the summary.
    ASSERT_EQ(tty[summary - 1], '\r') << tty;
    size_t blanks = tty.rfind('\r', summary - 2) + 1;
    EXPECT_GT(summary - 1, blanks) << tty;
    EXPECT_EQ(tty.substr(blanks, summary - 1 - blanks), std::string(summary - 1 - blanks, ' ')) << tty;
}

TEST(MksfxCreate, SameInputsGiveIdenticalInstallers)
{
    Project project;
    ASSERT_EQ(mksfx(project.dir, project.create_arguments("ONE.EXE")).status, 0);
    ASSERT_EQ(mksfx(project.dir, project.create_arguments("TWO.EXE")).status, 0);
    Bytes one, two;
    ASSERT_TRUE(lzh::read_file(project.dir.file("ONE.EXE"), &one));
    ASSERT_TRUE(lzh::read_file(project.dir.file("TWO.EXE"), &two));
    EXPECT_TRUE(one == two);
}

// Under SOURCE_DATE_EPOCH no entry is dated later than it, an older one
// keeps its own date, and each is taken in UTC, so the build's time zone
// does not matter.
TEST(MksfxCreate, SourceDateEpochIsTheLatestStampInUtc)
{
    Project project;
    set_mtime(project.dir.file("README.TXT"), 2010, 1, 1, 0, 0, 0);
    time_t own = mtime_of(project.dir.file("README.TXT"));
    char utc[32];
    strftime(utc, sizeof utc, "%Y-%m-%d %H:%M:%S", gmtime(&own));
    std::string epoch = "SOURCE_DATE_EPOCH=1700000000";
    ASSERT_EQ(mksfx(project.dir, project.create_arguments("THREE.EXE"), "TZ=UTC " + epoch).status, 0);
    ASSERT_EQ(mksfx(project.dir, project.create_arguments("FOUR.EXE"), "TZ=Asia/Tokyo " + epoch).status, 0);
    Bytes three, four;
    ASSERT_TRUE(lzh::read_file(project.dir.file("THREE.EXE"), &three));
    ASSERT_TRUE(lzh::read_file(project.dir.file("FOUR.EXE"), &four));
    EXPECT_TRUE(three == four);
    CommandResult listed = mksfx(project.dir, "list " + shell_quoted(project.dir.file("FOUR.EXE")));
    EXPECT_NE(listed.out.find("README.TXT    " + std::string(utc)), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("B.DAT         2023-11-14 22:13:20"), std::string::npos) << listed.out;
    CommandResult bad = mksfx(project.dir, project.create_arguments("BAD.EXE"), "SOURCE_DATE_EPOCH=soon");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "mksfx: SOURCE_DATE_EPOCH is not a number of seconds\n");

    // Moments outside the DOS range, even beyond any calendar year, take its ends.
    set_mtime(project.dir.file("README.TXT"), 2150, 1, 1, 0, 0, 0);
    const std::pair<const char *, const char *> clamped[] = {
        {"0", "1980-01-01 00:00:00"},
        {"4354819199", "2107-12-31 23:59:58"},
        {"99999999999999999", "2107-12-31 23:59:58"},
    };
    for (const auto &c : clamped) {
        ASSERT_EQ(mksfx(project.dir, project.create_arguments("EDGE.EXE"), std::string("SOURCE_DATE_EPOCH=") + c.first)
                      .status,
                  0)
            << c.first;
        listed = mksfx(project.dir, "list " + shell_quoted(project.dir.file("EDGE.EXE")));
        EXPECT_NE(listed.out.find(std::string("README.TXT    ") + c.second), std::string::npos) << c.first << listed.out;
    }
}

TEST(MksfxCreate, OutputThatIsAnInputDeviceOrFolderIsRefused)
{
    struct Case {
        const char *name;
        std::function<std::string(Project &)> output;   // prepares it, gives its path
        const char *message;
    };
    const Case cases[] = {
        {"a packed file", [](Project &p) { return p.dir.file("data/A.DAT"); }, "is the same file as the input"},
        {"the description", [](Project &p) { return p.dir.file("setup.toml"); }, "is the same file as the input"},
        {"the welcome text", [](Project &p) { return p.dir.file("welcome.txt"); }, "is the same file as the input"},
        {"a hard link to a packed file",
         [](Project &p) {
             link(p.dir.file("README.TXT").c_str(), p.dir.file("HARD.EXE").c_str());
             return p.dir.file("HARD.EXE");
         },
         "is the same file as the input"},
        {"a device", [](Project &) { return std::string("/dev/null"); }, "is not a regular file"},
        {"a FIFO",
         [](Project &p) {
             mkfifo(p.dir.file("PIPE.EXE").c_str(), 0644);
             return p.dir.file("PIPE.EXE");
         },
         "is not a regular file"},
        {"a folder",
         [](Project &p) {
             mkdir(p.dir.file("OUT.EXE").c_str(), 0755);
             return p.dir.file("OUT.EXE");
         },
         "is a folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Project project;
        std::string output = c.output(project);
        Bytes description, welcome, readme, a_dat;
        lzh::read_file(project.dir.file("setup.toml"), &description);
        lzh::read_file(project.dir.file("welcome.txt"), &welcome);
        CommandResult run = mksfx(project.dir, "create -c " + shell_quoted(project.dir.file("setup.toml")) + " -o " +
                                                   shell_quoted(output));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(output + ": " + c.message), std::string::npos) << run.err;
        Bytes bytes;
        EXPECT_TRUE(lzh::read_file(project.dir.file("setup.toml"), &bytes) && bytes == description);
        EXPECT_TRUE(lzh::read_file(project.dir.file("welcome.txt"), &bytes) && bytes == welcome);
        EXPECT_TRUE(lzh::read_file(project.dir.file("README.TXT"), &bytes) && bytes == project.contents[0]);
        EXPECT_TRUE(lzh::read_file(project.dir.file("data/A.DAT"), &bytes) && bytes == project.contents[2]);
        EXPECT_EQ(temporary_files(project.dir), 0u);
    }
    struct stat info;
    EXPECT_TRUE(stat("/dev/null", &info) == 0 && S_ISCHR(info.st_mode));
}

TEST(MksfxCreate, PlantedLinksAreReplacedNeverWrittenThrough)
{
    Project project;
    std::string victim = project.dir.file("victim.txt");
    write_text(victim, "precious");
    std::string installer = project.dir.file("SETUP.EXE");
    // A link at the output's name, and one at the name a temporary file once had.
    ASSERT_EQ(symlink(victim.c_str(), installer.c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), (installer + ".partial").c_str()), 0);
    CommandResult created = mksfx(project.dir, project.create_arguments());
    ASSERT_EQ(created.status, 0) << created.err;
    Bytes bytes;
    ASSERT_TRUE(lzh::read_file(victim, &bytes));
    EXPECT_TRUE(bytes == text_bytes("precious"));
    struct stat info;
    ASSERT_EQ(lstat(installer.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    EXPECT_EQ(mksfx(project.dir, "test " + shell_quoted(installer)).status, 0);
    EXPECT_EQ(temporary_files(project.dir), 0u);
}

TEST(MksfxCreate, StandardOutputAndStandardInput)
{
    Project project;
    ASSERT_EQ(mksfx(project.dir, project.create_arguments()).status, 0);
    Bytes from_file;
    ASSERT_TRUE(lzh::read_file(project.dir.file("SETUP.EXE"), &from_file));

    CommandResult piped = mksfx(project.dir, "create -c " + shell_quoted(project.dir.file("setup.toml")) + " -o -");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(text_bytes(piped.out) == from_file);

    // A description on standard input takes its paths from the current directory.
    std::string in_project = "cd " + shell_quoted(project.dir.path) + " &&";
    CommandResult read = mksfx(project.dir, "create -c - -o STDIN.EXE", in_project, project.dir.file("setup.toml"));
    ASSERT_EQ(read.status, 0) << read.err;
    Bytes from_input;
    ASSERT_TRUE(lzh::read_file(project.dir.file("STDIN.EXE"), &from_input));
    EXPECT_TRUE(from_input == from_file);
    std::string in_data = "cd " + shell_quoted(project.dir.file("data")) + " &&";
    CommandResult elsewhere = mksfx(project.dir, "create -c - -o STDIN.EXE", in_data, project.dir.file("setup.toml"));
    EXPECT_EQ(elsewhere.status, 1);
    EXPECT_NE(elsewhere.err.find("standard input:12:11: 'welcome': welcome file 'welcome.txt' cannot be read: No such file or directory"),
              std::string::npos)
        << elsewhere.err;
}

// Files of several sections each are packed on as many threads as the
// process may use; on one CPU the installer must come out the same.
TEST(MksfxCreate, OneCpuOrManyGiveTheSameInstaller)
{
    Project project;
    Bytes large;
    for (uint32_t i = 0; large.size() < 700000; ++i) {
        std::string line = "record " + std::to_string(i * 7919 % 100003) + " of the large file\r\n";
        large.insert(large.end(), line.begin(), line.end());
        large.push_back((uint8_t)(i * 31));
    }
    for (const char *name : {"data/LARGE.DAT", "data/LARGER.DAT"}) {
        lzh::write_file(project.dir.file(name), large);
        large.insert(large.end(), large.begin(), large.begin() + 100000);
    }
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed))
        ++first;
    ASSERT_EQ(mksfx(project.dir, project.create_arguments("MANY.EXE")).status, 0);
    ASSERT_EQ(mksfx(project.dir, project.create_arguments("ONE.EXE"), "taskset -c " + std::to_string(first)).status,
              0);
    Bytes many, one;
    ASSERT_TRUE(lzh::read_file(project.dir.file("MANY.EXE"), &many));
    ASSERT_TRUE(lzh::read_file(project.dir.file("ONE.EXE"), &one));
    EXPECT_TRUE(many == one);
    CommandResult tested = mksfx(project.dir, "test " + shell_quoted(project.dir.file("ONE.EXE")));
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find("6 entries: 6 sound, 0 damaged\n"), std::string::npos) << tested.out;
}

// An interrupt while the installer is being written removes its temporary
// file; the process ends by the signal, as shells expect.
TEST(MksfxCreate, AnInterruptRemovesTheTemporaryOutput)
{
    for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        lzh::TempDir dir;
        make_sparse(dir.file("LARGE.DAT"), 1ll << 30);
        pid_t child = start_mksfx({"create", "-o", dir.file("SETUP.EXE"), dir.file("LARGE.DAT")});
        ASSERT_GE(child, 0);
        int status;
        EXPECT_TRUE(interrupt_once_started(child, [&] { return temporary_files(dir) > 0; }, signal_number, &status));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(temporary_files(dir), 0u);
        EXPECT_FALSE(exists(dir.file("SETUP.EXE")));
    }
}

// Files that, stored as they are, would put entries beyond the 2 GiB the
// installer can reach in its own file: refused before anything is written
// (the sparse inputs take no disk).
TEST(MksfxCreate, FilesBeyondTheInstallersReachAreRefusedBeforeAnythingIsWritten)
{
    lzh::TempDir dir;
    make_sparse(dir.file("ONE.DAT"), 1ll << 30);
    make_sparse(dir.file("TWO.DAT"), 1ll << 30);
    CommandResult run = mksfx(dir, "create -o " + shell_quoted(dir.file("SETUP.EXE")) + " " +
                                       shell_quoted(dir.file("ONE.DAT")) + " " + shell_quoted(dir.file("TWO.DAT")),
                              "timeout 20");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("32-bit signed positions, so its entries must end within 2147483647 bytes"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(exists(dir.file("SETUP.EXE")));
    EXPECT_EQ(temporary_files(dir), 0u);
}
