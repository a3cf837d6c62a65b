// mksfx create: what an installer holds: the stub, the defaults a folder
// gives, run_after, the options over the description, and the mistakes of
// the command line.
#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "installer/payload.h"
#include "stub_architectures.h"
#include "tests/lzh/host_tools.h"
#include "tests/mksfx/mksfx_command.h"

using namespace mksfx_command;
using lzh::shell_quoted;

// A refused stub must end with status 1, its own reason on standard error and no SETUP.EXE left
// behind. The last part takes the size limit from the other side, so the two halves together fix
// it exactly at MAX_STUB_BYTES.
TEST(MksfxCreate, UnusableStubsAreRefused)
{
    Project project;
    Bytes too_large(MAX_STUB_BYTES + 1, 0x90);
    Bytes with_marker(1000, 0x90);
    // Both images start with MZ so that size and marker are the reasons they fail on. Without
    // these two bytes they could be turned down as no executable image, which is the case
    // text.stub is there for.
    too_large[0] = with_marker[0] = 'M';
    too_large[1] = with_marker[1] = 'Z';
    write_text(project.dir.file("text.stub"), "root:x:0:0:root:/root:/bin/bash\n");
    // Joined from two literals, so that no single literal in this source holds the marker whole.
    std::string marker = std::string("___EXE") + "___CONFIG";
    // The 15 characters go to offsets 500 to 514, well inside the image, so a look at its start or
    // end alone would miss them. The terminating null is not copied.
    memcpy(&with_marker[500], marker.data(), marker.size());
    lzh::write_file(project.dir.file("large.stub"), too_large);
    lzh::write_file(project.dir.file("marked.stub"), with_marker);
    struct Case {
        const char *stub;
        std::string message;
    } const cases[] = {
        {"large.stub", "cannot be read: it has " + std::to_string(MAX_STUB_BYTES + 1) + " bytes; at most " +
                           std::to_string(MAX_STUB_BYTES) + " are taken"},
        {"marked.stub", "contains the payload marker"},
        {"absent.stub", "cannot be read: No such file or directory"},
        {"text.stub", "not an executable image"},
    };
    // absent.stub is deliberately not written above: its case needs a path with nothing behind it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stub);
        CommandResult run = mksfx(project.dir, project.create_arguments() + " --stub " + shell_quoted(project.dir.file(c.stub)));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(exists(project.dir.file("SETUP.EXE")));
    }
    // A stub of the largest size allowed works.
    Bytes largest(MAX_STUB_BYTES, 0x90);
    // Four bytes, 7F and ELF, are all that marks this image as an executable; the rest is filler.
    // A stricter check of the header in create would therefore break this part of the test.
    largest[0] = 0x7F;
    memcpy(&largest[1], "ELF", 3);
    lzh::write_file(project.dir.file("largest.stub"), largest);
    EXPECT_EQ(mksfx(project.dir, project.create_arguments() + " --stub " + shell_quoted(project.dir.file("largest.stub"))).status, 0);
}

// The DOS stub unless --stub names another; one closing line on standard
// error, none with --quiet, which leaves out the warnings as well.
TEST(MksfxCreate, DosByDefaultWithASummaryUnlessQuiet)
{
    lzh::TempDir dir;
    std::string folder = dir.file("APP");
    mkdir(folder.c_str(), 0755);
    // The size has to have four digits, since the summary is expected to group it as 3,000.
    write_text(folder + "/README.TXT", std::string(3000, 'r'));
    std::string installer = dir.file("SETUP.EXE");
    CommandResult created = mksfx(dir, "create -o " + shell_quoted(installer) + " " + shell_quoted(folder));
    ASSERT_EQ(created.status, 0) << created.err;
    Bytes bytes, stub;
    ASSERT_TRUE(lzh::read_file(installer, &bytes) && lzh::read_file(build_dir() + "/SFXSTUB.EXE", &stub));
    // std::min keeps the range inside the installer if that is shorter than the stub. The
    // comparison then fails on the differing sizes instead of reading past the end.
    EXPECT_TRUE(Bytes(bytes.begin(), bytes.begin() + std::min(bytes.size(), stub.size())) == stub);
    // The comma goes in three places before the end, so 45678 becomes 45,678. One insertion is
    // right for 1,000 to 999,999 bytes only: a larger installer would need a second comma, and one
    // under 100 bytes would make the position wrap and insert throw.
    std::string summary = installer + ": dos stub, 1 file, 3,000 bytes in, " +
                          std::to_string(bytes.size()).insert(std::to_string(bytes.size()).size() - 3, ",") +
                          " bytes out (the files packed to ";
    // A find that returns 0 means the text begins with the summary. What follows "packed to" is
    // left open, so a change in the compression does not break the test.
    EXPECT_EQ(created.err.find(summary), 0u) << created.err;
    EXPECT_EQ(created.err.back(), '\n');
    // One newline in all, together with the check that the last character is one, means the output
    // is exactly one line.
    EXPECT_EQ(std::count(created.err.begin(), created.err.end(), '\n'), 1) << created.err;
    CommandResult listed = mksfx(dir, "list " + shell_quoted(installer));
    EXPECT_NE(listed.out.find("stub               dos\n"), std::string::npos) << listed.out;

    // HOST_STUB is appended right behind the quoted path, so it must bring its own leading space.
    // SFX_HOST_STUB is a string literal with the bare name, joined to its neighbours by the
    // compiler.
    CommandResult host = mksfx(dir, "create -o " + shell_quoted(installer) + HOST_STUB + " " + shell_quoted(folder));
    EXPECT_EQ(host.err.find(installer + ": " SFX_HOST_STUB " stub, 1 file,"), 0u) << host.err;
    // --run NOWHERE is there to provoke a warning, so the empty output shows that -q drops it
    // along with the summary. The same command without -q follows, to prove that there was a
    // warning to drop.
    CommandResult quiet = mksfx(dir, "create -q -o " + shell_quoted(installer) + " --run NOWHERE " + shell_quoted(folder));
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    CommandResult warned = mksfx(dir, "create -o " + shell_quoted(installer) + " --run NOWHERE " + shell_quoted(folder));
    EXPECT_EQ(warned.err.find("mksfx: warning: --run names NOWHERE, which is none of the entries"), 0u) << warned.err;
}

// A folder alone gives the names; with more paths the output's name does.
TEST(MksfxCreate, TheDefaultsComeFromASingleFolderElseTheOutput)
{
    lzh::TempDir dir;
    mkdir(dir.file("myapp").c_str(), 0755);
    write_text(dir.file("myapp/A.TXT"), "a");
    write_text(dir.file("B.TXT"), "b");
    // The arguments reach the shell as they stand, which is why the title with a space carries its
    // own single quotes.
    const struct {
        const char *arguments;   // after create -q -o SETUP.EXE, in dir
        const char *title, *default_dir;
    } cases[] = {
        {"myapp/", "MYAPP", "\\MYAPP"},
        {"myapp B.TXT", "SETUP", "\\SETUP"},
        {"B.TXT", "SETUP", "\\SETUP"},
        {"--title 'My App' myapp", "My App", "\\MYAPP"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        // The third argument is put before the command, so mksfx runs inside the directory and
        // sees the short relative paths of the table. "myapp/" thus also tests that a trailing
        // slash does not spoil the name.
        CommandResult run = mksfx(dir, std::string("create -q -o SETUP.EXE ") + c.arguments, "cd " + shell_quoted(dir.path) + " &&");
        ASSERT_EQ(run.status, 0) << run.err;
        InstallConfig config;
        ASSERT_TRUE(config_of(dir.file("SETUP.EXE"), &config));
        // Title and directory get their defaults separately: with --title 'My App' the title
        // changes, while the directory still comes from the folder as \MYAPP.
        EXPECT_STREQ(config.title, c.title);
        EXPECT_STREQ(config.default_dir, c.default_dir);
    }
    // "." is the folder it names.
    CommandResult here = mksfx(dir, "create -q -o ../HERE.EXE .", "cd " + shell_quoted(dir.file("myapp")) + " &&");
    ASSERT_EQ(here.status, 0) << here.err;
    InstallConfig config;
    ASSERT_TRUE(config_of(dir.file("HERE.EXE"), &config));
    // The output is called HERE and lies one level up, outside the packed folder. Had "." given no
    // name, the title would have had to come from somewhere else, and MYAPP could not appear.
    EXPECT_STREQ(config.title, "MYAPP");
}

// run_after as the stub's search finds it among the entries (as written,
// then with .COM and .EXE), and what that stub can start: one program by
// its name, without arguments.
TEST(MksfxCreate, RunAfterMustBeAProgramItsStubCanStart)
{
    // The ELF literal is split after \x7F because a hex escape takes in every hex digit that
    // follows: written in one piece, the E would become part of the escape.
    const std::string script = "#!/bin/sh\necho hi\n", elf = "\x7F" "ELF\x02\x01\x01", mz = "MZ\x90", zm = "ZM\x90";
    const std::string com = "\xB8\x00\x4C\xCD\x21";   // mov ax, 4C00h; int 21h
    struct Case {
        const char *name;
        // At most one folder level is supported here, since the loop below makes only the part
        // before the first slash.
        std::vector<std::pair<const char *, std::string>> files;   // "BIN/TOOL.EXE" in the folder BIN
        const char *run_after;
        bool dos;
        const char *refusal;   // null: made
        const char *warning = nullptr;   // made with this warning; null: without one
    };
    // A refusal is compared as a prefix, so an entry may stop before the message does. Where the
    // end matters it closes with a newline: for "sh -c" that shows that no program is suggested,
    // as STARBLST is when the entries hold it. Messages show the name in capitals, whatever the
    // case given, and put it in quotes when it holds a space.
    const Case cases[] = {
        {"a script for DOS", {{"HELLO", script}}, "HELLO", true, "names HELLO, which is a script (#!): no DOS program; DOS would load it as a .COM image"},
        {"a script found first, before the .COM", {{"HELLO", script}, {"HELLO.COM", com}}, "HELLO", true,
         "names HELLO, which is a script"},
        {"a .COM that is a Linux program", {{"TOOL.COM", elf}}, "TOOL", true,
         "names TOOL, found as the entry TOOL.COM, which is a Linux program (ELF): no DOS program"},
        {"an .EXE that is no MZ image", {{"TOOL.EXE", "text"}}, "TOOL.EXE", true,
         "names TOOL.EXE, which is neither an MZ image nor a .COM: no DOS program"},
        {"a batch file", {{"GO.BAT", "@ECHO OFF\r\n"}}, "GO.BAT", true,
         "names GO.BAT, a batch file, which DOS cannot start: its EXEC, which starts the program, runs only .COM and .EXE"},
        {"a batch file on the PATH", {{"A.TXT", "a"}}, "GO.BAT", true, "names GO.BAT, a batch file, which DOS cannot start"},
        {"a batch file named without its extension", {{"GO.BAT", "@ECHO OFF\r\n"}}, "GO", true,
         "names GO, which the installer looks for with .COM and .EXE only; the entry GO.BAT is a batch file, which DOS "
         "cannot start"},
        {"another extension", {{"READ.ME", "text"}}, "READ.ME", true, "names READ.ME, which DOS cannot start"},
        {"a program with an argument", {{"STARBLST.EXE", mz}}, "STARBLST /SETUP", true,
         "names 'STARBLST /SETUP', which holds a space: the chained program takes no arguments, and the installer would "
         "look for a file of that whole name; name the program alone (STARBLST)"},
        {"an argument for Linux, to a program on the PATH", {{"A.TXT", "a"}}, "sh -c", false,
         "names 'SH -C', which holds a space: the chained program takes no arguments, and the installer would look for "
         "a file of that whole name\n"},
        {"a space in front", {{"HELLO.COM", com}}, " HELLO", true, "names ' HELLO', which holds a space"},
        {"a pattern", {{"HELLO.COM", com}}, "HEL*", true, "names HEL*, a pattern"},
        {"a folder", {{"BIN/TOOL.EXE", mz}}, "BIN", true, "names BIN, which is a folder of the installer"},
        {"a folder by its source's name", {{"Tools/RUN", elf}}, "tools", false, "names TOOLS, which is a folder of the installer"},
        {"a folder's path without a name", {{"BIN/TOOL.EXE", mz}}, "BIN\\", true, "names BIN\\, which ends before a program's name"},
        {"a .COM for DOS", {{"HELLO.COM", com}}, "hello", true, nullptr},
        {"an MZ image without an extension for DOS", {{"TOOL", mz}}, "TOOL", true, nullptr},
        {"an .EXE for DOS", {{"TOOL.EXE", mz}}, "TOOL", true, nullptr},
        {"an .EXE whose header begins with ZM, for DOS", {{"TOOL.EXE", zm}}, "TOOL", true, nullptr},
        {"a .COM for Linux", {{"HELLO.COM", com}}, "HELLO", false,
         "names HELLO, found as the entry HELLO.COM, which is a DOS program (a .COM): a Linux installer cannot start it"},
        {"an MZ image for Linux", {{"TOOL.EXE", mz}}, "TOOL", false, "names TOOL, found as the entry TOOL.EXE, which is a DOS program (an MZ image)"},
        {"a ZM image for Linux", {{"TOOL", zm}}, "TOOL", false, "names TOOL, which is a DOS program (an MZ image)"},
        {"a text for Linux", {{"README", "Read me.\n"}}, "README", false,
         "names README, which is neither a Linux program (ELF) nor a script (#!): a Linux installer cannot start it"},
        {"a script found first for Linux", {{"HELLO", script}, {"HELLO.COM", com}}, "HELLO", false, nullptr},
        {"a Linux program for Linux", {{"TOOL", elf}}, "TOOL", false, nullptr},
        {"none of the entries, beside one of another extension", {{"HELLO.SH", script}}, "HELLO", false, nullptr,
         "names HELLO, which is none of the entries (the installer adds .COM or .EXE to it, never the extension of "
         "HELLO.SH); the installer will find it only on the PATH"},
        {"none of the entries, in a folder", {{"A.TXT", "a"}}, "BIN\\TOOL", true, nullptr,
         "names BIN\\TOOL, which is none of the entries; the installer will find it only if the destination holds it already"},
    };
    // Every case gets a directory of its own, because a file left from an earlier one, such as
    // HELLO.COM, would change what the search finds.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lzh::TempDir dir;
        // One folder packed: its files and folders go to the destination.
        mkdir(dir.file("pkg").c_str(), 0755);
        for (const auto &file : c.files) {
            std::string name = file.first;
            // The folder must exist before the file is written into it. For BIN/TOOL.EXE the part
            // before the slash, BIN, is made under pkg.
            if (name.find('/') != std::string::npos)
                mkdir(dir.file("pkg/" + name.substr(0, name.find('/'))).c_str(), 0755);
            write_text(dir.file("pkg/" + name), file.second);
        }
        std::string paths = " " + shell_quoted(dir.file("pkg"));
        // Title and directory are given outright, so the name pkg plays no part in the result.
        // There is no -q, since that would silence the warnings the table expects.
        CommandResult run = mksfx(dir, std::string("create -o ") + shell_quoted(dir.file("SETUP.EXE")) + " --title T --dir '\\T'" +
                                           (c.dos ? "" : HOST_STUB) + " --run " + shell_quoted(c.run_after) + paths);
        // A case with neither refusal nor warning falls through to the last branch, so null in
        // both fields means a silent success and not an unchecked one.
        if (c.refusal) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err.find(std::string("mksfx: --run ") + c.refusal), 0u) << run.err;
            EXPECT_FALSE(exists(dir.file("SETUP.EXE")));
        } else if (c.warning) {
            EXPECT_EQ(run.status, 0) << run.err;
            // Unlike a refusal, a warning is compared up to its newline, so the table must hold
            // the whole line.
            EXPECT_EQ(run.err.find(std::string("mksfx: warning: --run ") + c.warning + "\n"), 0u) << run.err;
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            // The summary line is still printed here, so the output cannot be required to be
            // empty. Warnings and errors start with the program's name and a colon, and that is
            // what must be missing.
            EXPECT_EQ(run.err.find("mksfx:"), std::string::npos) << run.err;
        }
    }
}

// The installer writes a chained program's output right behind the closing
// text: mksfx ends the text's line with CR LF in its field, unless told not
// to, and refuses a text that leaves no room for the two.
TEST(MksfxCreate, TheClosingTextEndsItsLineBeforeAChainedProgram)
{
    // 77 characters are the most that can take CR LF behind them, 79 in all. The cases with one
    // more m show that 78 are refused by default but stored unchanged once the line end is
    // switched off.
    const std::string chained = "run_after = 'HELLO'\n", longest(77, 'm');
    struct Case {
        const char *name;
        std::string keys;      // beside title, default_dir and files
        std::string stored;    // final_message as the installer holds it
        const char *refusal;   // instead, on standard error; null: made
    };
    const Case cases[] = {
        {"the default text", chained, "The installation has finished.\r\n", nullptr},
        {"the author's text", chained + "final_message = 'Thank you.'\n", "Thank you.\r\n", nullptr},
        {"asked not to", chained + "final_message_ends_line = false\n", "The installation has finished.", nullptr},
        {"nothing chained", "final_message_ends_line = true\n", "The installation has finished.", nullptr},
        {"nothing chained, an empty run_after", "run_after = ''\n", "The installation has finished.", nullptr},
        // The installer starts the program on the line it started on.
        {"an empty text", chained + "final_message = ''\n", "", nullptr},
        {"the longest text", chained + "final_message = '" + longest + "'\n", longest + "\r\n", nullptr},
        {"one character more", chained + "final_message = '" + longest + "m'\n", "",
         "setup.toml:5:17: 'final_message' is 78 characters long; at most 77 leave room for the CR LF that ends its "
         "line before the chained program's output (or set final_message_ends_line = false)\n"},
        {"one character more, asked not to",
         chained + "final_message = '" + longest + "m'\nfinal_message_ends_line = false\n", longest + "m", nullptr},
        {"not a boolean", chained + "final_message_ends_line = 'no'\n", "",
         "setup.toml:5:27: 'final_message_ends_line' must be true or false\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lzh::TempDir dir;
        write_text(dir.file("HELLO.COM"), "\xB8\x00\x4C\xCD\x21");
        write_text(dir.file("setup.toml"), "title = 'T'\ndefault_dir = '\\T'\nfiles = ['HELLO.COM']\n" + c.keys);
        std::string installer = dir.file("SETUP.EXE");
        // With -q the summary stays away, so the refusal can be compared with the whole of
        // standard error.
        CommandResult run = mksfx(dir, "create -q -c " + shell_quoted(dir.file("setup.toml")) + " -o " + shell_quoted(installer));
        if (c.refusal) {
            EXPECT_EQ(run.status, 1);
            // The refusals start at setup.toml, so the directory is put in front to make up the
            // full path that the message names.
            EXPECT_EQ(run.err, std::string("mksfx: ") + dir.file("") + c.refusal);
            EXPECT_FALSE(exists(installer));
            // Nothing was made, so there is no configuration to read.
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        InstallConfig config;
        ASSERT_TRUE(config_of(installer, &config));
        // strnlen stops at the end of the field, so a text that fills it without a terminating
        // null is still read within bounds.
        EXPECT_EQ(std::string(config.final_message, strnlen(config.final_message, sizeof config.final_message)), c.stored);
    }
    // mksfx list shows the line end in words.
    lzh::TempDir dir;
    write_text(dir.file("HELLO.COM"), "\xB8\x00\x4C\xCD\x21");
    std::string installer = dir.file("SETUP.EXE");
    // Here --run on the command line chains the program, without a description, and the default
    // closing text must get its CR LF all the same.
    ASSERT_EQ(mksfx(dir, "create -q -o " + shell_quoted(installer) + " --run HELLO " + shell_quoted(dir.file("HELLO.COM"))).status, 0);
    EXPECT_NE(mksfx(dir, "list " + shell_quoted(installer)).out.find("final_message      The installation has finished. [CR LF]\n"),
              std::string::npos);
}

namespace {

// Row (1-25) of a screen image as its characters.
std::string row_text(const uint8_t *screen, int row)
{
    // A cell is two bytes, the character first and its attribute second, hence the step of 2. Rows
    // count from 1: row 3 starts at 2 * SCREEN_ROW_BYTES, and row 0 would read before the image.
    std::string text;
    for (int column = 0; column < SCREEN_COLUMNS; ++column)
        text += (char)screen[(row - 1) * SCREEN_ROW_BYTES + column * 2];
    return text;
}

// Runs an installer in run_dir, which the host stub takes as drive C, with
// Enter for the welcome screen, the destination and the completion box.
std::string install(const lzh::TempDir &dir, const std::string &installer, const std::string &run_dir)
{
    mkdir(run_dir.c_str(), 0755);
    // The log lies outside run_dir, so it does not mix with the installed files.
    std::string log = dir.file("install.log");
    // The installer's path must be absolute, since the shell changes directory before starting it.
    // The doubled backslashes leave it to the shell's printf to make the carriage returns, and
    // four are sent for the three prompts. timeout ends an installer that still waits for a key
    // after 20 seconds. No exit status is passed on: callers judge by the log and the files.
    lzh::run_command("{ cd " + shell_quoted(run_dir) + " && printf '\\r\\r\\r\\r' | timeout 20 " + shell_quoted(installer) +
                     " >" + shell_quoted(log) + " 2>&1; }");
    Bytes bytes;
    lzh::read_file(log, &bytes);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// Follows one folder all the way through: packed with the defaults, its configuration read back,
// then the installer run and every file compared with its source.
TEST(MksfxCreate, FolderInOneCommandInstallsEveryFileWithTheDefaults)
{
    lzh::TempDir dir;
    std::string folder = dir.file("MyTool");
    mkdir(folder.c_str(), 0755);
    // The names mix upper and lower case on purpose, because the installed ones are looked up in
    // capitals further down.
    const std::pair<const char *, std::string> files[] = {
        {"readme.txt", "Read me.\r\n"}, {"TOOL.EXE", "MZ tool"}, {"Data.bin", std::string(5000, 'd')}};
    for (const auto &file : files)
        write_text(folder + "/" + file.first, file.second);
    // If this file were packed, it would show three times: in the byte total, in the file count
    // and in the installed folder.
    write_text(folder + "/.hidden", "left out");
    // A folder inside, with one of its own that is empty: the same tree is installed.
    mkdir((folder + "/docs").c_str(), 0755);
    mkdir((folder + "/docs/old").c_str(), 0755);
    write_text(folder + "/docs/guide.txt", "Guide");
    std::string installer = dir.file("Setup.exe");
    // The host stub is needed because this installer is run below, on the machine that runs the
    // tests.
    CommandResult created = mksfx(dir, "create -q -o " + shell_quoted(installer) + " " + shell_quoted(folder) + HOST_STUB);
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(created.err, "");

    // The one folder gives the names, not the output.
    InstallConfig config;
    ASSERT_TRUE(config_of(installer, &config));
    EXPECT_STREQ(config.title, "MYTOOL");
    EXPECT_STREQ(config.default_dir, "\\MYTOOL");
    // No mode was asked for, and 2 is stored; --overwrite skip is stored as 0.
    EXPECT_EQ(config.overwrite_mode, 2);
    // Copies: the assertions take references, and these packed fields are misaligned.
    EXPECT_EQ(uint32_t(config.required_bytes), 5022u);
    // The three files of the table and docs/guide.txt; folders are not counted. Their sizes make
    // up the 5022 bytes above: 10 + 7 + 5000 + 5.
    EXPECT_EQ(int16_t(config.file_count), 4);
    EXPECT_STREQ(config.final_message, "The installation has finished.");
    EXPECT_STREQ(config.error_line1, "Some files did not arrive intact.");
    EXPECT_STREQ(config.error_line2, "Please copy the installer again and run it once more.");
    EXPECT_STREQ(config.done_line1, "The installation is complete.");
    EXPECT_STREQ(config.done_line2, "Press any key to leave the installer.");
    CommandResult version = mksfx(dir, "--version");
    // The field holds what --version prints without its newline, so the newline is added for the
    // comparison.
    EXPECT_EQ(std::string(config.aux_text2) + "\n", version.out);
    // The generated welcome: the title centred in a double frame, the keys at the foot.
    EXPECT_EQ(row_text(config.welcome_screen, 3), "  \xC9" + std::string(74, '\xCD') + "\xBB  ");
    // The frame leaves 74 columns inside, and the six letters of MYTOOL leave 68 of them, 34 on
    // either side. With the two frame characters and the outer margins of two this makes the full
    // 80.
    EXPECT_EQ(row_text(config.welcome_screen, 5), "  \xBA" + std::string(34, ' ') + "MYTOOL" + std::string(34, ' ') + "\xBA  ");
    // The line has 43 characters, which leaves 37 blanks: 18 go to the left, and the odd one to
    // the right, making 19.
    EXPECT_EQ(row_text(config.welcome_screen, 23),
              std::string(18, ' ') + "Press any key to continue, or Esc to leave." + std::string(19, ' '));
    for (int cell = 0; cell < SCREEN_COLUMNS * SCREEN_ROWS; ++cell)
        ASSERT_EQ(config.welcome_screen[2 * cell + 1], 0x1F) << cell;

    // The run folder acts as the root of drive C, so \MYTOOL appears as run/MYTOOL.
    std::string log = install(dir, installer, dir.file("run"));
    EXPECT_NE(log.find("The installation has finished."), std::string::npos) << log;
    for (const auto &file : files) {
        std::string name = file.first;
        // toupper is undefined for negative values other than EOF, and a plain char may be
        // negative, hence the cast to unsigned char first.
        for (char &c : name)
            c = (char)toupper((unsigned char)c);
        Bytes bytes;
        ASSERT_TRUE(lzh::read_file(dir.file("run/MYTOOL/" + name), &bytes)) << name << ": " << log;
        EXPECT_TRUE(bytes == text_bytes(file.second)) << name;
    }
    // Looked for in capitals, the form its name would have had if it had been installed like the
    // others.
    EXPECT_FALSE(exists(dir.file("run/MYTOOL/.HIDDEN")));
    Bytes guide;
    ASSERT_TRUE(lzh::read_file(dir.file("run/MYTOOL/DOCS/GUIDE.TXT"), &guide)) << log;
    EXPECT_TRUE(guide == text_bytes("Guide"));
    // A folder without files must be created as well, although no file's path mentions it.
    EXPECT_TRUE(exists(dir.file("run/MYTOOL/DOCS/OLD")));
}

TEST(MksfxCreate, OptionsOverrideTheDescriptionAndPathsFollowItsFiles)
{
    Project project;
    write_text(project.dir.file("licence-agreement.text"), "terms");
    // licence-agreement.text does not fit DOS 8.3, so the entry gives a name to install it under.
    // It is written in lower case, and the listing below shows it as LICENCE.TXT.
    project.write_config("files = [{ src = \"licence-agreement.text\", name = \"licence.txt\" }, \"data\"]\n");
    std::string installer = project.dir.file("SETUP.EXE");
    CommandResult created = mksfx(project.dir, project.create_arguments() + " --title 'From the Command Line'" +
                                                   " --overwrite skip --run HELP " + shell_quoted(project.dir.file("README.TXT")));
    ASSERT_EQ(created.status, 0) << created.err;
    // HELP is none of the entries, so only the PATH at install time could give it.
    EXPECT_NE(created.err.find("warning: --run names HELP, which is none of the entries"), std::string::npos)
        << created.err;
    InstallConfig config;
    ASSERT_TRUE(config_of(installer, &config));
    // Title and overwrite mode come from the options, while the directory, for which there is no
    // option here, stays as the description gives it.
    EXPECT_STREQ(config.title, "From the Command Line");
    EXPECT_STREQ(config.default_dir, "\\TESTAPP");
    EXPECT_EQ(config.overwrite_mode, 0);
    // --run chains a program, so the description's closing text ends its line.
    EXPECT_STREQ(config.final_message, "Done.\r\n");
    CommandResult listed = mksfx(project.dir, "list " + shell_quoted(installer));
    // The newline before and the space after tie each name to the start of a line and to its full
    // length, so a mention elsewhere in the listing does not count.
    size_t licence = listed.out.find("\nLICENCE.TXT "), a = listed.out.find("\nA.DAT "), b = listed.out.find("\nB.DAT "),
           readme = listed.out.find("\nREADME.TXT ");
    ASSERT_NE(readme, std::string::npos) << listed.out;
    // A name that is not found gives npos, the largest size_t. As readme is known not to be npos,
    // this chain also proves that the other three were found. The order is that of the
    // description's files, then the path from the command line.
    EXPECT_TRUE(licence < a && a < b && b < readme) << listed.out;
    std::string out = project.dir.file("out");
    mkdir(out.c_str(), 0755);
    ASSERT_EQ(mksfx(project.dir, "extract " + shell_quoted(installer) + " -d " + shell_quoted(out)).status, 0);
    Bytes bytes;
    ASSERT_TRUE(lzh::read_file(out + "/LICENCE.TXT", &bytes));
    EXPECT_TRUE(bytes == text_bytes("terms"));

    // A program among the entries, found with .EXE added, draws no warning.
    write_text(project.dir.file("HELP.EXE"), "MZ");
    // The name is given in lower case and without its extension, so both the change to capitals
    // and the added .EXE are needed to find the entry.
    created = mksfx(project.dir, project.create_arguments() + " --run help " + shell_quoted(project.dir.file("HELP.EXE")));
    EXPECT_EQ(created.status, 0);
    EXPECT_EQ(created.err.find("warning"), std::string::npos) << created.err;
}

// Mistakes of the command line itself are usage errors (status 2), those of
// the files it names failures of the work (status 1).
TEST(MksfxCreate, CommandLineMistakesAreNamed)
{
    struct Case {
        const char *name;
        // Builds what the case needs on disk, in a fresh directory, before mksfx is started.
        std::function<void(const lzh::TempDir &)> prepare;
        std::string arguments;   // after "create"; the folder is APP
        int status;
        const char *message;
    };
    const auto folder = [](const lzh::TempDir &dir) {
        mkdir(dir.file("APP").c_str(), 0755);
        write_text(dir.file("APP/A.TXT"), "a");
    };
    // The limits are tested one step beyond: 61 characters where 60 are allowed, 59 where 58 are.
    // nul.x shows that a device name counts in lower case and with an extension too.
    const Case cases[] = {
        {"a 61-character --dir", folder, "-o SETUP.EXE --dir '\\DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD' APP",
         2, "mksfx: create: --dir is 61 characters long; at most 60"},
        {"a --dir without a backslash", folder, "-o SETUP.EXE --dir APP APP", 2, "--dir must start with a backslash"},
        {"a --dir level DOS would cut short", folder, "-o SETUP.EXE --dir '\\APPS\\THISISAVERYLONGNAME' APP", 2,
         "--dir has the level 'THISISAVERYLONGNAME', which is not a DOS 8.3 name"},
        {"a --dir level that is a device", folder, "-o SETUP.EXE --dir '\\APP\\nul.x' APP", 2,
         "--dir has the level 'nul.x', which is a DOS device name"},
        {"a --title too long", folder, "-o SETUP.EXE --title " + std::string(59, 't') + " APP", 2,
         "--title is 59 characters long; at most 58"},
        {"a bad --overwrite", folder, "-o SETUP.EXE --overwrite never APP", 2, "--overwrite must be"},
        {"an unknown stub", folder, "-o SETUP.EXE --stub dso APP", 2, "--stub: 'dso' is no stub's name and no file"},
        {"no files at all", [](const lzh::TempDir &) {}, "-o SETUP.EXE", 2, "nothing to pack: name files or folders"},
        {"no title for standard output", folder, "-o - APP/A.TXT", 2, "--title is needed"},
        {"an empty folder",
         [](const lzh::TempDir &dir) {
             // Not empty on disk: it holds one hidden file, so the case also shows that leaving
             // those out can leave nothing to pack.
             mkdir(dir.file("APP").c_str(), 0755);
             write_text(dir.file("APP/.hidden"), "left out");
         },
         "-o SETUP.EXE APP", 1, "folder 'APP' holds no files (hidden ones, whose names start with a dot, are left out)"},
        {"a missing path", folder, "-o SETUP.EXE APP/B.TXT", 1, "file 'APP/B.TXT' cannot be read: No such file or directory"},
        {"a missing output folder", folder, "-o OUT/SETUP.EXE APP", 1, "OUT/SETUP.EXE: the folder 'OUT' does not exist"},
        {"an output folder that is a file", folder, "-o APP/A.TXT/SETUP.EXE APP", 1,
         "APP/A.TXT/SETUP.EXE: 'APP/A.TXT' is not a folder"},
        {"a welcome file that is missing", folder, "-o SETUP.EXE --welcome W.TXT APP", 1,
         "--welcome: welcome file 'W.TXT' cannot be read: No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lzh::TempDir dir;
        c.prepare(dir);
        // Run from inside the directory, so the messages can be compared with the relative paths
        // just as the table writes them.
        CommandResult run = mksfx(dir, "create " + c.arguments, "cd " + shell_quoted(dir.path) + " &&");
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Compares two truth values, so it checks both ways: the hint must be there for a usage
        // error and must be missing for a failure of the work.
        EXPECT_EQ(run.err.find("Try 'mksfx create --help'") != std::string::npos, c.status == 2) << run.err;
        EXPECT_FALSE(exists(dir.file("SETUP.EXE")));
        // This matters most for "-o -", where standard output is the installer itself: a refused
        // command must not have begun to write it.
        EXPECT_EQ(run.out, "");
    }
}
