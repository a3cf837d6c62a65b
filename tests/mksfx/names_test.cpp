// mksfx create and the names of what it packs: long and odd names mapped to
// DOS 8.3 names with a line for each, --strict-names refusing every one at
// once with its fault, a folder's and a pattern's one order, tidy paths in
// messages, and a game folder's tree made, listed, tested and extracted.
#include <gtest/gtest.h>

#include <ctype.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lzh/host_tools.h"
#include "tests/mksfx/mksfx_command.h"
#include "tests/support/game_folder.h"

using namespace mksfx_command;
using lzh::shell_quoted;

namespace {

// The source names and the DOS names they get in one folder.
const struct {
    // Name of the file written on the host. README.TXT and readme.txt stand side by side, so the
    // folder needs a case-sensitive file system, and A\B.TXT needs one where a backslash is an
    // ordinary character.
    const char *source;
    // What a row expects can depend on the others: A+B.TXT takes A_B.TXT, so A\B.TXT, which would
    // map to the same name, gets A_B~1.TXT. Adding a row may therefore change the name another one
    // gets, as well as the counts 13 and 11 in the tests below.
    const char *name;   // null: kept (in capitals)
} odd_names[] = {
    {"TOOLONGNAME.TXT", "TOOLON~1.TXT"},
    {"ABCDEFGHI.TXT", "ABCDEF~1.TXT"},
    {"A.TEXT", "A.TEX"},
    {"A+B.TXT", "A_B.TXT"},
    {"A\\B.TXT", "A_B~1.TXT"},
    {"C:X.TXT", "C_X.TXT"},
    {"aux.txt", "AUX~1.TXT"},
    {"A..B", "A_.B"},
    {"README.TXT", nullptr},
    {"readme.txt", "README~1.TXT"},
    {"hi-scores~1.dat", "HI-SCO~1.DAT"},
    {"Registration Form.txt", "REGIST~1.TXT"},
    {"ok.txt", nullptr},
};

// SAVES\\SLOT1.DAT as the host spells it.
std::string host_path(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string capitals(std::string name)
{
    // toupper takes an int in the range of unsigned char or EOF, so the lambda's parameter keeps a
    // byte above 127 from arriving as a negative value.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return (char)toupper(c); });
    return name;
}

// Each file holds "from " and its own source name, so that after mapping and extraction the bytes
// tell which source ended up under which DOS name.
void make_odd_folder(const lzh::TempDir &dir)
{
    mkdir(dir.file("app").c_str(), 0755);
    for (const auto &odd : odd_names)
        write_text(dir.file("app/") + odd.source, std::string("from ") + odd.source);
}

// Splits at newlines and drops them. A final newline adds no empty line, while a blank line in the
// middle is kept as an empty string: "a\n\nb\n" gives "a", "" and "b". Empty text gives no lines,
// so a caller must check the size before using back().
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // Without a last newline, end is npos and the count becomes huge; substr cuts it down to
        // what is left of the text.
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The names in `mksfx list`'s table, in its order.
std::vector<std::string> listed_names(const lzh::TempDir &dir, const std::string &installer)
{
    std::vector<std::string> names;
    bool table = false;
    for (const std::string &line : lines_of(mksfx(dir, "list " + shell_quoted(installer)).out)) {
        // A row needs a space to count, which passes over blank lines. The total is recognised by
        // " entries, ", its wording when there are no folders; table_rows matches more loosely, to
        // fit "8 entries and 4 folders, " as well.
        if (table && line.find(' ') != std::string::npos && line.find(" entries, ") == std::string::npos)
            names.push_back(line.substr(0, line.find(' ')));
        // Set after the row check, so the heading that begins with "Name" opens the table without
        // being taken for a row itself.
        table = table || line.compare(0, 4, "Name") == 0;
    }
    return names;
}

// "NAME DATE TIME SIZE" as list shows an entry or a folder.
std::string row_of(const std::string &name, FileStamp stamp, const std::string &size)
{
    char date[32];
    // Unpacks the DOS stamp: the date holds years since 1980 from bit 9 up, the month in bits 5 to
    // 8 and the day in bits 0 to 4; the time holds hours from bit 11 up, minutes in bits 5 to 10
    // and seconds halved in bits 0 to 4. A time of 0x63C5 gives 12, 30 and 5, shown as 12:30:10,
    // so odd seconds cannot appear.
    snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (stamp.date >> 9), (stamp.date >> 5) & 15,
             stamp.date & 31, stamp.time >> 11, (stamp.time >> 5) & 63, (stamp.time & 31) * 2);
    return name + " " + date + " " + size;
}

// The first four words of each row of list's table.
std::vector<std::string> table_rows(const std::string &listing)
{
    std::vector<std::string> rows;
    bool table = false;
    for (const std::string &line : lines_of(listing)) {
        // The total ends the table. Both phrases are asked for, so a row that happens to hold just
        // one of them does not cut the table short.
        if (line.find(" entries") != std::string::npos && line.find(" bytes, ") != std::string::npos)
            break;
        if (table) {
            // Reading by words and joining them with single spaces makes the result independent of
            // column widths, so it can be compared with row_of. Name, date, time and size must
            // each be free of spaces for the four words to line up. A blank line inside the table
            // would give an empty row and fail the comparison.
            std::istringstream words(line);
            std::string word, row;
            for (int i = 0; i < 4 && words >> word; ++i)
                row += (i ? " " : "") + word;
            rows.push_back(row);
        }
        table = table || line.compare(0, 4, "Name") == 0;
    }
    return rows;
}

// Exactly these files and folders beneath root, each with its bytes and date.
void expect_game_tree(const std::string &root, const std::vector<game_folder::File> &files,
                      const std::vector<game_folder::Folder> &folders)
{
    std::vector<std::string> expected, found;
    for (const game_folder::File &file : files) {
        std::string path = host_path(file.installed);
        expected.push_back(path);
        Bytes bytes;
        EXPECT_TRUE(lzh::read_file(root + "/" + path, &bytes)) << path;
        EXPECT_TRUE(bytes == text_bytes(file.contents)) << path;
        // The date is compared as well as the bytes, so an extraction that leaves files with the
        // time of writing fails.
        EXPECT_EQ(mtime_of(root + "/" + path), file.modified) << path;
    }
    for (const game_folder::Folder &folder : folders) {
        std::string path = host_path(folder.installed);
        expected.push_back(path);
        // Creating something in a folder changes that folder's own modification time, so this
        // holds only if extraction sets a folder's date after filling it.
        EXPECT_EQ(mtime_of(root + "/" + path), folder.modified) << path;
    }
    // Takes in files and folders at every depth, so anything left over or missing shows up as a
    // difference in the lists.
    for (const auto &item : std::filesystem::recursive_directory_iterator(root))
        found.push_back(item.path().string().substr(root.size() + 1));
    // The iterator's order is unspecified, so both lists are sorted before they are compared.
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

} // namespace

TEST(MksfxNames, OddNamesAreMappedWithALineForEach)
{
    lzh::TempDir dir;
    make_odd_folder(dir);
    // Running inside the temporary folder lets the command take "app/" as a relative path, which
    // the expected messages then repeat.
    std::string in_dir = "cd " + shell_quoted(dir.path) + " &&";
    CommandResult created = mksfx(dir, "create -o SETUP.EXE app/", in_dir);
    ASSERT_EQ(created.status, 0) << created.err;
    std::vector<std::string> lines = lines_of(created.err);
    std::vector<std::string> expected;
    for (const auto &odd : odd_names)
        if (odd.name)
            expected.push_back(std::string("app/") + odd.source + " -> " + odd.name);
    // Eleven of the thirteen names change, so twelve lines are due. README.TXT and ok.txt get
    // none, although ok.txt is stored in capitals. The exact count also catches a line for a name
    // that was kept.
    ASSERT_EQ(lines.size(), expected.size() + 1) << created.err;   // and the summary
    for (const std::string &line : expected)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << created.err;
    // All 13 sources are counted, since a clash such as README.TXT with readme.txt renames one of
    // them and drops neither. Comparing find with 0 ties the text to the start of the line and
    // leaves its end open.
    EXPECT_EQ(lines.back().find("SETUP.EXE: dos stub, 13 files,"), 0u) << created.err;

    ASSERT_EQ(mksfx(dir, "extract SETUP.EXE -d out", in_dir).status, 0);
    for (const auto &odd : odd_names) {
        Bytes bytes;
        // A kept name is still looked up in capitals: ok.txt comes out as OK.TXT.
        std::string name = odd.name ? odd.name : capitals(odd.source);
        ASSERT_TRUE(lzh::read_file(dir.file("out/" + name), &bytes)) << name;
        EXPECT_TRUE(bytes == text_bytes(std::string("from ") + odd.source)) << name;
    }
    // Writes over the SETUP.EXE made above; -q silences both the mapping lines and the summary.
    CommandResult quiet = mksfx(dir, "create -q -o SETUP.EXE app/", in_dir);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

// Every name refused in one run, each with its fault and how a description
// names it: those that --strict-names keeps from being mapped, and the
// author's own names that are no DOS names.
TEST(MksfxNames, StrictNamesAndTheAuthorsNamesAreRefusedAllAtOnce)
{
    lzh::TempDir dir;
    make_odd_folder(dir);
    write_text(dir.file("one.txt"), "1");
    write_text(dir.file("two.txt"), "2");
    write_text(dir.file("setup.toml"), "title = 'App'\ndefault_dir = '\\APP'\nfiles = [\n"
                                       "  'app',\n"
                                       "  { src = 'one.txt', name = 'DOC\\LONGFOLDER\\ONE.TXT' },\n"
                                       "  { src = 'one.txt', name = '\\ONE.TXT' },\n"
                                       "  { src = 'app/*.TXT', name = 'ALL.TXT' },\n"
                                       "  { src = 'one.txt', name = 'X.TXT' },\n"
                                       "  { src = 'two.txt', name = 'x.txt' },\n"
                                       "]\n");
    CommandResult run = mksfx(dir, "create --strict-names -c setup.toml -o SETUP.EXE", "cd " + shell_quoted(dir.path) + " &&");
    EXPECT_EQ(run.status, 1);
    const std::string characters = " is none that DOS names hold (letters, digits and !#$%&'()-@^_`{}~)";
    // Fifteen is the four faulty names written in the description plus the eleven that would need
    // mapping. Not every message is spelled out here; the rest, such as that for TOOLONGNAME.TXT,
    // are covered by the line count alone.
    const std::string lines[] = {
        "mksfx: 15 names are refused:",
        "  setup.toml:5:29: name 'DOC\\LONGFOLDER\\ONE.TXT' has the level 'LONGFOLDER', which is no DOS 8.3 name: its "
        "stem 'LONGFOLDER' has 10 characters; at most 8 fit",
        "  setup.toml:6:29: name '\\ONE.TXT' begins with a backslash: it names a path beneath the destination, such as "
        "'SAVES\\' or 'BIN\\TOOL.EXE'",
        "  setup.toml:7:31: name 'ALL.TXT' is a file's, but the pattern 'app/*.TXT' may match several: name the folder "
        "they go into ('ALL.TXT\\')",
        "  setup.toml:9:29: a second file named X.TXT (names are upper-cased)",
        "  setup.toml:4:3: app/A+B.TXT: character 2 ('+')" + characters,
        "  setup.toml:4:3: app/A\\B.TXT: character 2 ('\\')" + characters,
        "  setup.toml:4:3: app/C:X.TXT: character 2 (':')" + characters,
        "  setup.toml:4:3: app/A..B: it has 2 dots; a DOS name has one, in front of its extension",
        "  setup.toml:4:3: app/A.TEXT: its extension 'TEXT' has 4 characters; at most 3 fit",
        "  setup.toml:4:3: app/aux.txt: 'AUX' is a DOS device name, whatever the extension",
        "  setup.toml:4:3: app/readme.txt: its name README.TXT is also that of app/README.TXT",
        "  setup.toml:4:3: app/hi-scores~1.dat: its stem 'hi-scores~1' has 11 characters; at most 8 fit",
        "    --strict-names keeps it from becoming HI-SCO~1.DAT; a description may name it "
        "{ src = 'app/hi-scores~1.dat', name = 'HI-SCO~1.DAT' }",
    };
    std::vector<std::string> got = lines_of(run.err);
    for (const std::string &line : lines)
        EXPECT_NE(std::find(got.begin(), got.end(), line), got.end()) << line << "\n" << run.err;
    // The heading, one line for each of the four names in the description, and two for each of the
    // eleven files: the fault and the advice that follows it.
    EXPECT_EQ(got.size(), 1u + 4u + 2u * 11u) << run.err;
    // A refused run must leave no installer behind.
    EXPECT_FALSE(exists(dir.file("SETUP.EXE")));

    // Named as the advice says, the name passes.
    write_text(dir.file("setup.toml"), "title = 'App'\ndefault_dir = '\\APP'\n"
                                       "files = [{ src = 'app/hi-scores~1.dat', name = 'HI-SCO~1.DAT' }]\n");
    // Only this one file is packed, so no other odd name in app is there to be refused. The same
    // source was refused above under the same option; giving its DOS name in the description is
    // what lets it through.
    CommandResult named = mksfx(dir, "create --strict-names -c setup.toml -o SETUP.EXE", "cd " + shell_quoted(dir.path) + " &&");
    EXPECT_EQ(named.status, 0) << named.err;
}

// A folder's files and a pattern's come in one order: as DOS shows the
// names, ignoring case.
TEST(MksfxNames, AFolderAndAPatternGiveOneOrder)
{
    lzh::TempDir dir;
    mkdir(dir.file("app").c_str(), 0755);
    // Mixed case on purpose: sorted by raw bytes these would come as A.TXT, B2.TXT, a.dat, b.txt,
    // c.TXT, which differs from the order expected below.
    for (const char *name : {"b.txt", "A.TXT", "c.TXT", "B2.TXT", "a.dat"})
        write_text(dir.file("app/") + name, name);
    write_text(dir.file("setup.toml"), "title = 'App'\ndefault_dir = '\\APP'\nfiles = ['app/*']\n");
    std::string in_dir = "cd " + shell_quoted(dir.path) + " &&";
    ASSERT_EQ(mksfx(dir, "create -q -o FOLDER.EXE app", in_dir).status, 0);
    ASSERT_EQ(mksfx(dir, "create -q -c setup.toml -o PATTERN.EXE", in_dir).status, 0);
    // B.TXT precedes B2.TXT because the dot sorts before the digit.
    const std::vector<std::string> order{"A.DAT", "A.TXT", "B.TXT", "B2.TXT", "C.TXT"};
    EXPECT_EQ(listed_names(dir, dir.file("FOLDER.EXE")), order);
    EXPECT_EQ(listed_names(dir, dir.file("PATTERN.EXE")), order);
}

TEST(MksfxNames, MessagesShowTidyPaths)
{
    lzh::TempDir dir;
    make_odd_folder(dir);
    std::string in_dir = "cd " + shell_quoted(dir.path) + " &&";
    // Three spellings of one folder, with a trailing slash, a doubled slash and dot steps, which
    // must all be shown as plain "app". --strict-names is used because its refusals print the
    // paths.
    for (const char *path : {"app/", "./app//", "app/../app/."}) {
        SCOPED_TRACE(path);
        CommandResult run = mksfx(dir, std::string("create --strict-names -o SETUP.EXE ") + shell_quoted(path), in_dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("\n  app/hi-scores~1.dat: its stem"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("//"), std::string::npos) << run.err;
        // "../" contains "./", so this one search rules out both.
        EXPECT_EQ(run.err.find("./"), std::string::npos) << run.err;
    }
    // The same tidying has to reach the message for a file that cannot be opened, here given with
    // a doubled slash.
    CommandResult missing = mksfx(dir, "create -o SETUP.EXE --title T --dir '\\T' app//none.txt", in_dir);
    EXPECT_EQ(missing.err.find("mksfx: file 'app/none.txt' cannot be read: No such file or directory"), 0u) << missing.err;
}

// The game folder, made by the README's first command: its tree
// listed with the folders' dates, tested, and extracted whole or by the
// members' paths, each file and folder with its date.
TEST(MksfxNames, AGameFolderIsMadeListedTestedAndExtractedAsItsTree)
{
    lzh::TempDir dir;
    game_folder::make(dir.file("mygame"));
    // The assignment comes after && so that it applies to the mksfx command itself. It pins the
    // time zone, keeping the dates listed and restored independent of the host's setting.
    const std::string in_dir = "cd " + shell_quoted(dir.path) + " && TZ=UTC0";
    CommandResult created = mksfx(dir, "create -o MYGAME.EXE mygame/", in_dir);
    ASSERT_EQ(created.status, 0) << created.err;
    std::vector<std::string> lines = lines_of(created.err);
    // Must stop the test on a mismatch: std::equal below is given only the start of lines and
    // would read past the end if there were too few. Unlike the first test, this one also fixes
    // the order of the renaming lines, with the summary last.
    ASSERT_EQ(lines.size(), game_folder::renamings().size() + 1) << created.err;
    EXPECT_TRUE(std::equal(game_folder::renamings().begin(), game_folder::renamings().end(), lines.begin()))
        << created.err;
    EXPECT_EQ(lines.back().find("MYGAME.EXE: dos stub, 8 files and 4 folders, "), 0u) << created.err;

    // The destination's files, then each folder with its date in front of its own.
    std::vector<std::string> expected;
    // True only for files directly in the folder: SAVES\OLDSAV~1\SLOT0.DAT belongs to
    // SAVES\OLDSAV~1 and not to SAVES. The empty string stands for the destination itself, for
    // names without a backslash.
    auto in_folder = [](const game_folder::File &file, const std::string &folder) {
        size_t last = file.installed.rfind('\\');
        return (last == std::string::npos ? "" : file.installed.substr(0, last)) == folder;
    };
    for (const game_folder::File &file : game_folder::files())
        if (in_folder(file, ""))
            expected.push_back(row_of(file.installed, file.stamp, grouped(file.contents.size())));
    // The expected rows follow the order of folders() and, within each folder, that of files(), so
    // those two lists have to be kept in the order that list prints.
    for (const game_folder::Folder &folder : game_folder::folders()) {
        expected.push_back(row_of(folder.installed + "\\", folder.stamp, "folder"));
        for (const game_folder::File &file : game_folder::files())
            if (in_folder(file, folder.installed))
                expected.push_back(row_of(file.installed, file.stamp, grouped(file.contents.size())));
    }
    CommandResult listed = mksfx(dir, "list MYGAME.EXE", in_dir);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(table_rows(listed.out), expected) << listed.out;
    size_t bytes = 0;
    for (const game_folder::File &file : game_folder::files())
        bytes += file.contents.size();
    // The leading newline ties the total to the start of a line, so that "18 entries" would not
    // pass for 8.
    EXPECT_NE(listed.out.find("\n8 entries and 4 folders, " + grouped(bytes) + " bytes, "), std::string::npos)
        << listed.out;

    CommandResult tested = mksfx(dir, "test MYGAME.EXE", in_dir);
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find(" bytes, 4 folders)\n"), std::string::npos) << tested.out;
    for (const game_folder::File &file : game_folder::files()) {
        std::vector<std::string> got = lines_of(tested.out);
        EXPECT_NE(std::find_if(got.begin(), got.end(),
                               [&](const std::string &line) {
                                   // The space after the name keeps a longer name with the same
                                   // beginning from matching, and also guarantees that
                                   // find_last_of finds one, so the text after it is the row's
                                   // last word.
                                   return line.compare(0, file.installed.size() + 1, file.installed + " ") == 0 &&
                                          line.substr(line.find_last_of(' ') + 1) == "sound";
                               }),
                  got.end())
            << file.installed << "\n" << tested.out;
    }
    EXPECT_NE(tested.out.find("\n8 entries: 8 sound, 0 damaged\n"), std::string::npos) << tested.out;

    CommandResult extracted = mksfx(dir, "extract MYGAME.EXE -d out", in_dir);
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    expect_game_tree(dir.file("out"), game_folder::files(), game_folder::folders());

    // Members by their paths, in either case and with either separator: their folders are made.
    extracted = mksfx(dir, "extract MYGAME.EXE -d some 'saves/oldsav~1/slot0.dat' 'Hi-Sco~2.dat'", in_dir);
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(extracted.out, "HI-SCO~2.DAT\nSAVES\\\nSAVES\\OLDSAV~1\\\nSAVES\\OLDSAV~1\\SLOT0.DAT\n");
    // Picked by position: files 1 and 7 are the two members named above, and folders 1 and 2 are
    // the parents of the second. Reordering the lists in game_folder means changing these indexes.
    expect_game_tree(dir.file("some"), {game_folder::files()[1], game_folder::files()[7]},
                     {game_folder::folders()[1], game_folder::folders()[2]});
    // A bare file name does not find a member that lies in a folder; the whole path is needed.
    extracted = mksfx(dir, "extract MYGAME.EXE -d none SLOT0.DAT", in_dir);
    EXPECT_EQ(extracted.status, 1);
    EXPECT_NE(extracted.err.find("mksfx: SLOT0.DAT: not in MYGAME.EXE"), std::string::npos) << extracted.err;
}
