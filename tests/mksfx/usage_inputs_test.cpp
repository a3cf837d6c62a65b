// What every mksfx command shares: usage errors, help and version, and
// inputs refused before they are read (FIFOs, devices, files beyond their
// bounds), and memory running short.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "installer/payload.h"
#include "tests/lzh/host_tools.h"
#include "tests/mksfx/mksfx_command.h"
#include "version_and_limits.h"

using namespace mksfx_command;
using lzh::shell_quoted;

TEST(MksfxUsage, BadUsageExitsTwoVersionZero)
{
    lzh::TempDir dir;
    write_text(dir.file("A.TXT"), "a");
    // Each gives its reason behind the prefix, then where help is.
    const std::pair<const char *, const char *> bad[] = {
        {"", "mksfx: a command is needed: create, list, test, extract, stubs, preview, try, keygen, sign, verify\n"
             "Try 'mksfx --help'"},
        {"lst x", "mksfx: unknown command 'lst'; did you mean 'list'?\nTry 'mksfx --help'"},
        {"bogus", "mksfx: unknown command 'bogus'\n"},
        {"--bogus", "mksfx: unknown option '--bogus'\n"},
        {"create -c setup.toml", "mksfx: create: --output is required\nTry 'mksfx create --help'"},
        {"create -c a -o b -l 10", "mksfx: create: --level: Value 10 not in range 1 to 9\n"},
        {"create -o b --tilte x A.TXT", "mksfx: create: unknown option '--tilte'; did you mean '--title'?\n"},
        {"list", "mksfx: list: INSTALLER is required\nTry 'mksfx list --help'"},
        {"extract X.EXE", "mksfx: extract: --directory is required\n"},
        {"test A.EXE B.EXE", "mksfx: test: unexpected argument 'B.EXE'\n"},
        {"create -o '' --title A --dir '\\A' A.TXT", "mksfx: create: --output: the installer needs a name\n"},
        {"try A.EXE --target x", "mksfx: try: unknown option '--target' (the installer's own options go after --)\n"},
        {"try A.EXE --timeout -1", "mksfx: try: --timeout: Value -1 not in range 0 to 86400\n"},
    };
    for (const auto &c : bad) {
        CommandResult run = mksfx(dir, c.first, "cd " + shell_quoted(dir.path) + " &&");
        EXPECT_EQ(run.status, 2) << c.first;
        EXPECT_EQ(run.err.find(c.second), 0u) << c.first << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.first;
    }
    for (const char *arguments : {"--version", "-V"}) {
        CommandResult run = mksfx(dir, arguments);
        EXPECT_EQ(run.status, 0) << arguments;
        EXPECT_EQ(run.out, "mksfx " SFX_VERSION "\n") << arguments;
    }
}

namespace {

// The words of each line that starts with two blanks and a name, in the
// section under the line that is title.
std::vector<std::string> section_names(const std::string &page, const std::string &title)
{
    std::vector<std::string> names;
    std::istringstream lines(page);
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == title)
            inside = true;
        else if (inside && line.compare(0, 2, "  ") != 0)
            break;
        else if (inside && line[2] != ' ')
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return names;
}

std::string collapsed_blanks(const std::string &text)
{
    std::istringstream words(text);
    std::string out;
    for (std::string word; words >> word;)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

} // namespace

// Every help page reads on an 80-column terminal: no line is wider, none
// holds the parser's own texts (a value's type, a range or a set of
// choices, REQUIRED, Needs:) or a release's version, and a table's wrapped
// lines stand under its entry's text. What the parser's texts told is said
// in words: the required options in the usage line, a default and what an
// option needs in its description.
TEST(MksfxUsage, EveryHelpPageFitsEightyColumnsInWords)
{
    lzh::TempDir dir;
    CommandResult top = mksfx(dir, "--help");
    ASSERT_EQ(top.status, 0);
    std::vector<std::string> pages{"--help"};
    for (const std::string &command : section_names(top.out, "Commands:"))
        pages.push_back(command + " --help");
    ASSERT_GT(pages.size(), 1u) << top.out;
    const std::regex parser_texts("\\b(TEXT|INT|UINT|FLOAT|NUMBER|BOOLEAN|REQUIRED)\\b|Needs:|Excludes:|"
                                  " in \\[|:\\{|\\b[0-9]+\\.[0-9]+\\.[0-9]+\\b");
    for (const std::string &arguments : pages) {
        SCOPED_TRACE(arguments);
        CommandResult run = mksfx(dir, arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("\nUsage: mksfx "), std::string::npos) << run.out;
        std::istringstream lines(run.out);
        // Where the last table entry's text starts; npos outside a table.
        size_t text_column = std::string::npos;
        for (std::string line; std::getline(lines, line);) {
            size_t columns = 0;
            for (unsigned char c : line)
                columns += (c & 0xC0) != 0x80;
            EXPECT_LE(columns, 80u) << line;
            EXPECT_FALSE(std::regex_search(line, parser_texts)) << line;
            size_t indent = std::min(line.find_first_not_of(' '), line.size());
            if (indent == 2) {
                size_t gap = line.find("  ", 2);
                text_column = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
            } else if (indent > 2 && text_column != std::string::npos) {
                EXPECT_EQ(indent, text_column) << line;
            } else {
                text_column = std::string::npos;
            }
        }
    }
    const struct {
        const char *arguments;
        const char *words;
    } said[] = {
        {"create --help", "Usage: mksfx create -o OUTPUT [OPTIONS] [PATH...]"},
        {"create --help", "-l,--level LEVEL"},
        {"create --help", "(default: 6)"},
        {"create --help", "only with --sign"},
        {"extract --help", "Usage: mksfx extract -d DIR [OPTIONS] INSTALLER [MEMBER...]"},
        {"keygen --help", "not with --password-file"},
        {"preview --help", "welcome, dialog, progress"},
    };
    for (const auto &c : said)
        EXPECT_NE(collapsed_blanks(mksfx(dir, c.arguments).out).find(c.words), std::string::npos)
            << c.arguments << ": " << c.words;
}

// Every input that is not a regular file is refused at once, each run under
// a timeout: a FIFO without a writer would keep open() waiting.
TEST(MksfxInputs, FifosAndDevicesAreRefusedWithoutWaiting)
{
    Project project;
    std::string fifo = project.dir.file("PIPE.EXE");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(project.dir.file("pipe.toml").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(project.dir.file("pipe.txt").c_str(), 0644), 0);
    std::string readme = shell_quoted(project.dir.file("README.TXT"));
    std::string output = " -o " + shell_quoted(project.dir.file("OUT.EXE"));
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"list " + shell_quoted(fifo), fifo + ": cannot be read: it is not a regular file"},
        {"test " + shell_quoted(fifo), fifo + ": cannot be read: it is not a regular file"},
        {"extract " + shell_quoted(fifo) + " -d " + shell_quoted(project.dir.file("out")),
         fifo + ": cannot be read: it is not a regular file"},
        {"preview " + shell_quoted(fifo), fifo + ": cannot be read: it is not a regular file"},
        {"create --stub " + shell_quoted(fifo) + output + " " + readme, "stub '" + fifo + "' cannot be read: it is not a"},
        {"create --stub /dev/zero" + output + " " + readme, "stub '/dev/zero' cannot be read: it is not a regular file"},
        {"create -c " + shell_quoted(project.dir.file("pipe.toml")) + output, "pipe.toml: cannot be read: it is not a"},
        {"create --welcome " + shell_quoted(project.dir.file("pipe.txt")) + output + " " + readme,
         "pipe.txt' cannot be read: it is not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        CommandResult run = mksfx(project.dir, c.arguments, "timeout 20");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(exists(project.dir.file("OUT.EXE")));
    EXPECT_EQ(temporary_files(project.dir), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#else
#define UNDER_ADDRESS_SANITIZER 0
#endif

// Under an address-space limit far below what the inputs would take: each
// is refused by its kind or size before it is read.
TEST(MksfxInputs, InputsBeyondTheirBoundsAreRefusedBeforeTheyAreRead)
{
    if (UNDER_ADDRESS_SANITIZER)
        GTEST_SKIP() << "an address-space limit leaves the sanitizer's shadow memory no room";
    Project project;
    make_sparse(project.dir.file("huge.txt"), 3ll << 30);
    make_sparse(project.dir.file("huge.stub"), 3ll << 30);
    std::string readme = shell_quoted(project.dir.file("README.TXT"));
    std::string output = " -o " + shell_quoted(project.dir.file("OUT.EXE"));
    const struct {
        std::string arguments;
        std::string input;
        std::string message;
    } cases[] = {
        {"create --stub /dev/zero" + output + " " + readme, "/dev/null", "it is not a regular file"},
        {"create --stub " + shell_quoted(project.dir.file("huge.stub")) + output + " " + readme, "/dev/null",
         "it has 3221225472 bytes; at most " + std::to_string(MAX_STUB_BYTES) + " are taken"},
        {"create --welcome " + shell_quoted(project.dir.file("huge.txt")) + output + " " + readme, "/dev/null",
         "it has 3221225472 bytes; at most 65536 are taken"},
        {"create -c -" + output + " " + readme, "/dev/zero",
         "standard input: cannot be read: it has more than 1048576 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        CommandResult run = mksfx(project.dir, c.arguments, "timeout 20 prlimit --as=268435456", c.input);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(exists(project.dir.file("OUT.EXE")));
}

// Under ever smaller address-space limits create fails with a message and
// status 1 once memory runs short (on a packing thread too), never by a
// signal, and leaves no temporary file.
TEST(MksfxInputs, RunningShortOfMemoryIsAnErrorNotACrash)
{
    if (UNDER_ADDRESS_SANITIZER)
        GTEST_SKIP() << "an address-space limit leaves the sanitizer's shadow memory no room";
    Project project;
    bool ran_short = false;
    for (long megabytes : {8, 12, 16, 24, 32, 48, 64, 96}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        CommandResult run = mksfx(project.dir, project.create_arguments(),
                                  "prlimit --as=" + std::to_string(megabytes << 20));
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << ": " << run.err;
        if (run.status == 1) {
            ran_short = true;
            EXPECT_NE(run.err.find("out of memory"), std::string::npos) << run.err;
        }
        EXPECT_EQ(temporary_files(project.dir), 0u);
    }
    EXPECT_TRUE(ran_short) << "no limit was tight enough";
}
