// DOS names for long and odd ones, each fault of a name that is none, and
// host paths tidied for messages.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/lzh/host_tools.h"
#include "tools/mksfx/dos_names.h"
#include "tools/mksfx/tidy_path.h"

// Calls three helpers directly, without making an installer: dos_names_for, which gives the names
// of one folder their DOS forms, dos_name_fault_text, which puts into words what is wrong with a
// name, and tidy_path, which shortens host paths. The first takes a whole folder at once, since a
// tail such as ~2 depends on the neighbours and on names already taken, while the second judges
// one name alone. The results of tidy_path depend on what is on disk, so its test makes a real
// folder and a link to it.
TEST(DosNames, NamesOfOneFolderAreMappedTheSameWhateverTheirOrder)
{
    // names[i] is the DOS name of sources[i], in the order given, even though tails are handed out
    // in sorted order. taken holds names that are already in use and must not be given again.
    struct Case {
        const char *what;
        std::vector<std::string> sources;
        std::set<std::string> taken;
        std::vector<std::string> names;
    };
    // A stem that is too long keeps six characters and gets a tail: hi-scores~1 becomes HI-SCO~1.
    // Sorting is by byte, so capitals come before small letters: "Data" gets DATA and "data"
    // DATA~1. In the "nothing left" row the blanks sort before the dots and so get the plain "_".
    const Case cases[] = {
        {"a DOS name, upper-cased", {"readme.txt", "GO.BAT"}, {}, {"README.TXT", "GO.BAT"}},
        {"a long stem", {"hi-scores~1.dat"}, {}, {"HI-SCO~1.DAT"}},
        {"spaces dropped, then cut", {"Registration Form.txt", "my file.txt"}, {}, {"REGIST~1.TXT", "MYFILE.TXT"}},
        {"leading dots dropped", {".profile", "..x"}, {}, {"PROFILE", "X"}},
        {"the last dot begins the extension", {"archive.tar.gz", "a.b.c"}, {}, {"ARCHIV~1.GZ", "A_B.C"}},
        {"an extension cut to three, no tail", {"index.html"}, {}, {"INDEX.HTM"}},
        {"a trailing dot", {"name."}, {}, {"NAME"}},
        {"characters DOS cannot hold", {"a+b=c.t;t", "tab\there"}, {}, {"A_B_C.T_T", "TAB_HERE"}},
        {"one '_' for each character outside ASCII", {"Caf\xC3\xA9.txt", "\xE6\x97\xA5\xE6\x9C\xAC.doc", "bad\xFF.x"},
         {}, {"CAF_.TXT", "__.DOC", "BAD_.X"}},
        {"nothing left", {"...", "   "}, {}, {"_~1", "_"}},
        {"devices, whatever the extension", {"CON.TXT", "aux", "clock$.sys", "lpt1.prn"}, {},
         {"CON~1.TXT", "AUX~1", "CLOCK$~1.SYS", "LPT1~1.PRN"}},
        {"two valid names differing in case: sorted order", {"readme.txt", "README.TXT"}, {},
         {"README~1.TXT", "README.TXT"}},
        {"a name that is kept is never pushed aside by a mapped one", {"hi-scores~1.dat", "HI-SCO~1.DAT"}, {},
         {"HI-SCO~2.DAT", "HI-SCO~1.DAT"}},
        {"the author's names are taken", {"readme.txt", "Long File Name.txt"}, {"README.TXT", "LONGFI~1.TXT"},
         {"README~1.TXT", "LONGFI~2.TXT"}},
        {"a file and a folder of one name", {"data", "Data"}, {}, {"DATA~1", "DATA"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dos_names_for(c.sources, c.taken), c.names);
    }

    // Past ~9 the stem is cut to five; the tails go in sorted order, the
    // same for any order of the sources.
    std::vector<std::string> sources;
    // File i is at sources[i - 1], so names[9] below belongs to -10.
    for (int i = 1; i <= 11; ++i)
        sources.push_back("documentation-" + std::to_string(i) + ".txt");
    std::vector<std::string> names = dos_names_for(sources, {});
    // "-1.txt" sorts before "-10.txt" because the dot comes before the digit 0.
    EXPECT_EQ(names[0], "DOCUME~1.TXT");    // -1
    EXPECT_EQ(names[9], "DOCUME~2.TXT");    // -10 sorts before -2
    EXPECT_EQ(names[10], "DOCUME~3.TXT");   // -11
    EXPECT_EQ(names[1], "DOCUME~4.TXT");    // -2
    // The tail ~10 takes three of the eight characters, which leaves five for the stem. -3 to -7
    // have used up ~5 to ~9.
    EXPECT_EQ(names[7], "DOCUM~10.TXT");    // -8
    EXPECT_EQ(names[8], "DOCUM~11.TXT");    // -9
    // Results follow the order of their sources, so turning the second list round again must give
    // the first.
    std::vector<std::string> reversed(sources.rbegin(), sources.rend());
    std::vector<std::string> reversed_names = dos_names_for(reversed, {});
    EXPECT_EQ(std::vector<std::string>(reversed_names.rbegin(), reversed_names.rend()), names);
}

// An empty text means that the name can be used. Small letters are no fault, as readme.txt shows.
// Positions count characters, not bytes: in "Café x.txt" the é has two bytes, yet the blank behind
// it is character 5.
TEST(DosNames, EveryFaultNamesItsCharacterOrRule)
{
    const std::string characters = " are none that DOS names hold (letters, digits and !#$%&'()-@^_`{}~)";
    const struct {
        const char *name;
        std::string faults;
    } cases[] = {
        {"readme.txt", ""},
        {"ABCDEFGH.TXT", ""},
        {"hi-scores~1.dat", "its stem 'hi-scores~1' has 11 characters; at most 8 fit"},
        {"index.html", "its extension 'html' has 4 characters; at most 3 fit"},
        {"a+b.txt", "character 2 ('+') is none that DOS names hold (letters, digits and !#$%&'()-@^_`{}~)"},
        {"Caf\xC3\xA9 x.txt", "characters 4 ('\xC3\xA9', outside ASCII) and 5 (a space)" + characters},
        {"a.b.c", "it has 2 dots; a DOS name has one, in front of its extension"},
        {".profile", "it begins with a dot, so its stem is empty"},
        {"name.", "it ends in a dot, so its extension is empty"},
        {"Con.txt", "'CON' is a DOS device name, whatever the extension"},
        {"Registration Form.doc",
         "character 13 (a space) is none that DOS names hold (letters, digits and !#$%&'()-@^_`{}~); its stem "
         "'Registration Form' has 17 characters; at most 8 fit"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the whole text, so a fault too many fails as well. Several faults of one name
        // are joined by "; ", as in the last row.
        EXPECT_EQ(dos_name_fault_text(c.name), c.faults);
    }
}

TEST(TidyPath, LevelsAreTidiedWithoutChangingWhatTheyName)
{
    lzh::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    // The target is relative to the link's own folder, so link leads to the real folder beside it.
    ASSERT_EQ(symlink("real", dir.file("link").c_str()), 0);
    // A level is dropped together with the ".." behind it only where it is a real folder. The
    // missing one stays, since nothing shows where it would lead, and so does a leading ".." with
    // no level before it. At the root ".." leads nowhere, so "/.." is "/".
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"mygame//hi-scores~1.dat", "mygame/hi-scores~1.dat"},
        {"./a/./b/", "a/b"},
        {"/..", "/"},
        {"../a", "../a"},
        {"missing/../a", "missing/../a"},
        {dir.file("real/../x"), dir.path + "/x"},
        // Behind a link ".." is the link target's parent: it stays.
        {dir.file("link/../x"), dir.path + "/link/../x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tidy_path(c.first), c.second) << c.first;
    // A relative path's ".." is judged from the folder it starts from.
    EXPECT_EQ(tidy_path("real/../x", dir.path), "x");
    // The second argument serves to look up the levels and is not put in front of the result,
    // which stays relative.
    EXPECT_EQ(tidy_path("link/../x", dir.path), "link/../x");
}
