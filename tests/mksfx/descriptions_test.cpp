// The description mksfx create reads (setup.toml) and its welcome screen:
// each field's limits, the files it names, texts the parser cannot take,
// and a welcome from a screen image or from text.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "installer/payload.h"
#include "tests/lzh/host_tools.h"
#include "tests/mksfx/mksfx_command.h"

using namespace mksfx_command;
using lzh::shell_quoted;

// Runs mksfx on small projects whose setup.toml and source files the tests write, then judges it
// from outside by exit status, messages and the files it leaves. Refused descriptions must end
// with status 1 and a message that holds the expected fragment, most often with its line and
// column. Accepted ones are followed further: the file tree through list and extract, the welcome
// screen through welcome_of, which takes the stored bytes back out of the installer. No test
// shares a Project with another, and the tables of refusals make a new one for each row.
TEST(MksfxCreate, ValidationErrorsNameTheFieldAndWriteNothing)
{
    // prepare leaves one thing wrong in a fresh project. message is a fragment that stderr must
    // contain, so a row can leave out the place or the wording it does not test.
    struct Case {
        const char *name;
        std::function<void(Project &)> prepare;
        const char *message;
    };
    const std::string files = "files = [\"README.TXT\"]\n";
    // A project that packs one file of that name.
    auto packing = [](const char *name) {
        // Captures the pointer, not a copy of the text, so the name must outlive the returned
        // function; a string literal does.
        return [name](Project &p) {
            write_text(p.dir.file(name), "x");
            p.write_config(std::string("files = [\"") + name + "\"]\n");
        };
    };
    const Case cases[] = {
        {"unknown key", [&](Project &p) { p.write_config(files + "colour = \"blue\"\n"); },
         "setup.toml:14:1: unknown key 'colour'"},
        {"title too long",
         [&](Project &p) { p.write_config(files, ("title = \"" + std::string(59, 'T') + "\"\n" + (strchr(base_config, '\n') + 1)).c_str()); },
         "'title' is 59 characters long; at most 58"},
        {"title beyond its field, one limit still",
         [&](Project &p) { p.write_config(files, ("title = \"" + std::string(70, 'T') + "\"\n" + (strchr(base_config, '\n') + 1)).c_str()); },
         "setup.toml:1:9: 'title' is 70 characters long; at most 58"},
        {"default_dir missing", [&](Project &p) { p.write_config(files, "title = \"x\"\nwelcome = \"welcome.txt\"\n"); },
         "'default_dir' is missing"},
        {"default_dir without backslash",
         [&](Project &p) { p.write_config(files + "default_dir = 'APP'\n", "title = \"x\"\nwelcome = \"welcome.txt\"\n"); },
         "'default_dir' must start with a backslash"},
        {"default_dir too long",
         [&](Project &p) {
             // The backslash counts towards the length: with 60 letters it makes 61 characters,
             // one more than fits.
             p.write_config(files + "default_dir = '\\" + std::string(60, 'D') + "'\n", "title = \"x\"\nwelcome = \"welcome.txt\"\n");
         },
         "'default_dir' is 61 characters long; at most 60 fit beside \"C:\""},
        {"text beyond its field",
         [&](Project &p) {
             // One character past the limit, in a description that is otherwise complete, so that
             // the length is what gets refused.
             p.write_config(files + "final_message = \"" + std::string(80, 'm') + "\"\n",
                            "title = \"x\"\ndefault_dir = '\\X'\nwelcome = \"welcome.txt\"\n");
         },
         "'final_message' is 80 characters long; at most 79"},
        {"title outside code page 437", [&](Project &p) { p.write_config(files, "title = \"Price €\"\ndefault_dir = '\\X'\nwelcome = \"welcome.txt\"\n"); },
         "'title': character 7 is not"},
        {"bad overwrite", [&](Project &p) { p.write_config(files + "overwrite = \"sometimes\"\n", "title = \"x\"\ndefault_dir = '\\X'\nwelcome = \"welcome.txt\"\n"); },
         "setup.toml:5:13: 'overwrite' must be"},
        {"negative required_bytes",
         [&](Project &p) { p.write_config(files + "required_bytes = -1\n", "title = \"x\"\ndefault_dir = '\\X'\nwelcome = \"welcome.txt\"\n"); },
         "'required_bytes' must lie between"},
        {"welcome character outside code page 437",
         [&](Project &p) {
             // The place is counted in characters, not bytes: the euro sign takes three bytes in
             // UTF-8 but is the single character at column 5, behind "abcd".
             write_text(p.dir.file("welcome.txt"), "first line\nabcd€\n");
             p.write_config(files);
         },
         "line 2 column 5: U+20AC has no code page 437 character"},
        {"welcome line too wide",
         [&](Project &p) {
             // The newline is no part of the width: the 81 letters alone are one more than a row
             // holds.
             write_text(p.dir.file("welcome.txt"), std::string(81, 'w') + "\n");
             p.write_config(files);
         },
         "line 1 is wider than 80 columns"},
        {"welcome with too many lines",
         [&](Project &p) {
             std::string lines;
             // 26 lines, one more than the screen has rows; each ends in a newline, and the text
             // behind the last one is empty.
             for (int i = 0; i < 26; ++i)
                 lines += "line\n";
             write_text(p.dir.file("welcome.txt"), lines);
             p.write_config(files);
         },
         "has more than 25 lines"},
        {"welcome image of the wrong size",
         [&](Project &p) {
             // One byte short of 80 columns by 25 rows at two bytes a cell, which is 4000.
             lzh::write_file(p.dir.file("screen.bin"), Bytes(3999, 0x20));
             p.write_config(files + "welcome = \"screen.bin\"\n", "title = \"x\"\ndefault_dir = '\\X'\n");
         },
         "has 3999 bytes; a screen image has 4000"},
        {"missing file", [&](Project &p) { p.write_config("files = [\"README.TXT\", \"MISSING.TXT\"]\n"); },
         "file 'MISSING.TXT' cannot be read"},
        {"pattern without match", [&](Project &p) { p.write_config("files = [\"data/*.EXE\"]\n"); },
         "pattern 'data/*.EXE' matches no file"},
        {"empty file list", [&](Project &p) { p.write_config("files = []\n"); }, "nothing to pack"},
        {"files missing", [&](Project &p) { p.write_config(""); }, "'files' is missing"},
        {"default_dir with a level DOS would cut short",
         [&](Project &p) {
             // TOML's single quotes keep backslashes as they stand, so the value is
             // \APPS\\LONGNAMEX with a doubled one in the middle. The message must still name the
             // level LONGNAMEX, whose nine letters are one too many for a stem.
             p.write_config(files + "default_dir = '\\APPS\\\\LONGNAMEX'\n", "title = \"x\"\nwelcome = \"welcome.txt\"\n");
         },
         "setup.toml:4:15: 'default_dir' has the level 'LONGNAMEX', which is not a DOS 8.3 name"},
        {"renamed entry to a name DOS refuses",
         [&](Project &p) { p.write_config("files = [{ src = \"README.TXT\", name = \"TOOLONGNAME.TXT\" }]\n"); },
         "setup.toml:13:39: name 'TOOLONGNAME.TXT' is no DOS 8.3 name: its stem 'TOOLONGNAME' has 11 characters; at "
         "most 8 fit"},
        {"renamed entry without a name",
         [&](Project &p) { p.write_config("files = [{ src = \"README.TXT\" }]\n"); }, "needs src and name"},
        {"syntax error", [&](Project &p) { p.write_config("files = [\"README.TXT\"\n"); }, "setup.toml:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, since an installer or a source file left by one row would
        // falsify the checks of the next.
        Project project;
        c.prepare(project);
        CommandResult run = mksfx(project.dir, project.create_arguments());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Holds for faults in the files a description names, such as MISSING.TXT, as much as for
        // faults in its own text: neither an installer nor a temporary file may stay behind.
        EXPECT_FALSE(exists(project.dir.file("SETUP.EXE")));
        EXPECT_EQ(temporary_files(project.dir), 0u);
    }
    // The longest stem and extension are taken.
    Project longest;
    // packing returns a function, which the second pair of parentheses runs on the project.
    // ABCDEFGH.TXT fills both parts of an 8.3 name.
    packing("ABCDEFGH.TXT")(longest);
    CommandResult run = mksfx(longest.dir, longest.create_arguments());
    EXPECT_EQ(run.status, 0) << run.err;
}

// { src, name } puts a file into a folder ('DOC\README.TXT'), keeps its own
// name there ('DOC\'), or fills a folder with a folder's tree ('SAVES\'):
// each entry takes its path, and extract makes the tree.
TEST(MksfxCreate, ADescriptionNamesFilesIntoFolders)
{
    Project project;
    mkdir(project.dir.file("docs").c_str(), 0755);
    // mkdir makes a single level, so data must already be there from the project, as must the
    // A.DAT and B.DAT that the listing below expects in it.
    mkdir(project.dir.file("data/old").c_str(), 0755);
    write_text(project.dir.file("docs/read-me.md"), "# Read me");
    write_text(project.dir.file("data/old/C.DAT"), "c");
    // Two entries go into DOC with the one for SAVES between them. DOC must still be listed once,
    // with both of its files together beneath it.
    project.write_config("files = [\"README.TXT\", { src = \"docs/read-me.md\", name = 'DOC\\README.TXT' },\n"
                         "         { src = \"data/\", name = 'SAVES\\' }, { src = \"EMPTY.TXT\", name = 'DOC\\' }]\n");
    CommandResult created = mksfx(project.dir, project.create_arguments());
    ASSERT_EQ(created.status, 0) << created.err;
    CommandResult listed = mksfx(project.dir, "list " + shell_quoted(project.dir.file("SETUP.EXE")));
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::vector<std::string> names;
    // The summary line marks the end of the table. Its 6 entries and 3 folders (DOC, SAVES and
    // SAVES\OLD) are the nine names expected below.
    size_t end = listed.out.find("\n6 entries and 3 folders, ");
    // at starts on the newline in front of the heading, and the condition moves it to the next
    // newline before the body runs, so the heading itself is skipped. Each name reaches from
    // behind a newline to the first blank, which works because DOS names here hold none. The
    // newline in front of the summary equals end and stops the loop.
    for (size_t at = listed.out.find("\nName "); (at = listed.out.find('\n', at + 1)) < end;)
        names.push_back(listed.out.substr(at + 1, listed.out.find(' ', at + 1) - at - 1));
    // The order is checked too: a folder stands before what it holds, and the host's "old" has
    // become OLD.
    EXPECT_EQ(names, (std::vector<std::string>{"README.TXT", "DOC\\", "DOC\\README.TXT", "DOC\\EMPTY.TXT", "SAVES\\",
                                               "SAVES\\A.DAT", "SAVES\\B.DAT", "SAVES\\OLD\\", "SAVES\\OLD\\C.DAT"}))
        << listed.out;
    // Only the path is formed here; extract has to make the folder itself.
    std::string out = project.dir.file("out");
    ASSERT_EQ(mksfx(project.dir, "extract " + shell_quoted(project.dir.file("SETUP.EXE")) + " -d " + shell_quoted(out)).status, 0);
    for (const char *path : {"/DOC/README.TXT", "/DOC/EMPTY.TXT", "/SAVES/A.DAT", "/SAVES/B.DAT", "/SAVES/OLD/C.DAT"})
        EXPECT_TRUE(exists(out + path)) << path;
    Bytes bytes;
    // Two entries are called README.TXT. The text proves that the one in DOC came from
    // docs/read-me.md and not from the top-level file.
    ASSERT_TRUE(lzh::read_file(out + "/DOC/README.TXT", &bytes));
    EXPECT_TRUE(bytes == text_bytes("# Read me"));
}

// Texts that Debian's toml++ 3.3.0 would take into undefined behaviour (an
// unreachable branch, or an assumption it breaks) are refused with their
// place before it parses them; the same characters in strings and comments
// are taken.
TEST(MksfxCreate, DescriptionsTheParserCannotTakeAreRefusedWithTheirPlace)
{
    // Columns count from 1: in the second row, title = "x" and a blank take 12 characters, so the
    // fault is at column 13. For dates the place is where the value begins, column 5 behind "a = "
    // or 6 inside an array, not the character at fault.
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"\xCF\x90", "setup.toml:1:1: a character outside ASCII stands outside a string or comment"},
        {"title = \"x\" \xC3\xA9", "setup.toml:1:13: a character outside ASCII stands outside a string or comment"},
        {"a = 1=\"\xC3\xA9\"", "setup.toml:1:8: a character outside ASCII stands outside a string or comment"},
        {"a = \"\"\"\\\xC3\xA9\"\"\"", "setup.toml:1:9: a character outside ASCII follows a backslash"},
        {"a = \"\"\"x \\\n  \xC3\xA9\"\"\"", "setup.toml:2:3: a character outside ASCII begins the line after"},
        {"[!", "setup.toml:1:2: a table header must begin with a key"},
        {"[[ [x]]", "setup.toml:1:4: a table header must begin with a key"},
        {"a = [1, }", "setup.toml:1:9: '}' stands where the array expects a value"},
        {"a = 1979-05-27T:", "setup.toml:1:5: a date and 'T' must be followed by the time"},
        {"a = 1979-05-27T_07:32:00", "setup.toml:1:5: a date and 'T' must be followed by the time"},
        {"a = [1979-02-2< 1]", "setup.toml:1:6: a date, a space and a single digit are not a date and a time"},
        {"a = 1_979-05-27 12:00:00", "setup.toml:1:5: a date holds no underscores"},
        // Long enough to take the parser past its look-back.
        {"a = 1________________________________________________________________"
         "____________________________________________________979-05-27 12",
         "setup.toml:1:5: a date holds no underscores"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Project project;
        // Written directly and not through write_config, which would put other lines in front and
        // shift every expected place.
        write_text(project.dir.file("setup.toml"), c.text);
        CommandResult run = mksfx(project.dir, project.create_arguments());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    Project project;
    // The backslash that ends a line inside the triple quotes is taken here because the next line
    // begins with the ASCII "ok". In the last string the literal is split before "e", which the
    // compiler would otherwise read as another digit of \x9F.
    project.write_config("files = [\"README.TXT\"]\n# caf\xC3\xA9 \xCF\x90\n"
                         "done_line1 = \"\"\"\xC3\xA9\\\n   ok \xC3\xA9\"\"\"\n"
                         "done_line2 = 'Gr\xC3\xBC\xC3\x9F" "e'\n",
                         "title = \"x\"\ndefault_dir = '\\X'\n");
    CommandResult run = mksfx(project.dir, project.create_arguments());
    EXPECT_EQ(run.status, 0) << run.err;
}

namespace {

// The welcome_screen bytes of an installer that mksfx wrote.
Bytes welcome_of(const std::string &installer)
{
    InstallConfig config;
    // An empty result can never equal a screen of SCREEN_BYTES, so an installer without a readable
    // configuration fails the caller's check.
    if (!config_of(installer, &config))
        return {};
    // Copied by its fixed length, since a screen may hold zero bytes anywhere; the test image
    // below begins with one.
    return Bytes(config.welcome_screen, config.welcome_screen + SCREEN_BYTES);
}

} // namespace

TEST(MksfxCreate, WelcomeScreenFromImageOrText)
{
    Project project;
    Bytes image(SCREEN_BYTES);
    // 7 and 256 have no common factor, so any 256 bytes in a row hold every value once, zero and
    // control codes included. A byte changed or dropped on the way would show.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = (uint8_t)(i * 7);
    // The extension is in capitals, where the refused image above was screen.bin: both must be
    // taken as a screen image and not as text.
    lzh::write_file(project.dir.file("screen.BIN"), image);
    project.write_config("files = [\"README.TXT\"]\nwelcome = \"screen.BIN\"\n", "title = \"x\"\ndefault_dir = '\\X'\n");
    ASSERT_EQ(mksfx(project.dir, project.create_arguments("IMAGE.EXE")).status, 0);
    EXPECT_TRUE(welcome_of(project.dir.file("IMAGE.EXE")) == image);

    // Text: code page 437 on bright white over blue, a tab to column 9, CRLF lines.
    write_text(project.dir.file("welcome.txt"), "\xEF\xBB\xBF╔═☺\r\n\tñ\n");
    // The default text names welcome.txt as the welcome, so the file just written is the one read.
    project.write_config("files = [\"README.TXT\"]\n");
    ASSERT_EQ(mksfx(project.dir, project.create_arguments("TEXT.EXE")).status, 0);
    Bytes screen = welcome_of(project.dir.file("TEXT.EXE"));
    // Must stop the test on failure, because the lines below index into the bytes and welcome_of
    // may return none.
    ASSERT_EQ(screen.size(), (size_t)SCREEN_BYTES);
    // Each cell is a character followed by its colour, 0x1F. The byte order mark takes no cell,
    // and the blank in the fourth shows that the carriage return is not drawn either.
    const uint8_t first_row[] = {0xC9, 0x1F, 0xCD, 0x1F, 0x01, 0x1F, ' ', 0x1F};
    EXPECT_EQ(memcmp(screen.data(), first_row, sizeof first_row), 0);
    // A row is 160 bytes, so cell 8 of the second row lies at 160 + 16 = 176; 0xA4 is the code
    // page 437 byte for ñ.
    EXPECT_EQ(screen[160 + 8 * 2], 0xA4);   // row 2, column 9
    EXPECT_EQ(screen[160 + 7 * 2], ' ');
    // The last cell, (24 * 80 + 79) * 2 = 3998: rows the text never reaches are filled with
    // coloured blanks, not zeros.
    EXPECT_EQ(screen[3998], ' ');
    EXPECT_EQ(screen[3999], 0x1F);
}
