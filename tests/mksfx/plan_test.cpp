// create's plan of a tree: its folder table and the files in folder order,
// the folder table's bytes, a description's entries into folders, the room
// the default destination leaves, and the dates stored under
// SOURCE_DATE_EPOCH.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/lzh/host_tools.h"
#include "tests/mksfx/mksfx_command.h"
#include "tests/mksfx/plan_support.h"
#include "tools/mksfx/folder_table.h"
#include "tools/mksfx/installer_image.h"

using namespace plan_support;
using mksfx_command::moment_of;
using mksfx_command::set_time;

namespace {

// Takes the two words as DOS packs them: year - 1980, month and day in 7, 4 and 5 bits; hour,
// minute and half the seconds in 5, 6 and 5.
FileStamp stamp(uint16_t date, uint16_t time)
{
    FileStamp made;
    made.date = date;
    made.time = time;
    return made;
}

bool operator==(FileStamp a, FileStamp b)
{
    return a.date == b.date && a.time == b.time;
}

// The environment variable set for as long as it lives.
struct Environment {
    // The old value is copied before setenv, which may invalidate the pointer getenv gave. tzset
    // makes the C library read TZ again, so a changed zone counts for the next local-time
    // conversion.
    Environment(const char *name, const char *value) : name(name)
    {
        const char *old = getenv(name);
        had = old != nullptr;
        if (had)
            before = old;
        setenv(name, value, 1);
        tzset();
    }
    ~Environment()
    {
        // A variable that was not set is removed again instead of being left empty, which a
        // program could tell apart.
        if (had)
            setenv(name, before.c_str(), 1);
        else
            unsetenv(name);
        tzset();
    }
    // Only the pointer is kept, and the destructor uses it again, so the name must outlive the
    // object; the tests pass literals.
    const char *name;
    bool had;
    std::string before;
};

} // namespace

TEST(FolderTable, BodyHoldsTheCountsDepthsAndEachFolder)
{
    // The stamps have unlike high and low bytes where it matters, so a swapped byte order or date
    // and time in the wrong order shows in the expected bytes.
    std::vector<PlannedFolder> folders(3);
    folders[0].path = "SAVES";
    folders[0].stamp = stamp(0x5A21, 0x6000);
    folders[1].path = "DOC";
    folders[1].stamp = stamp(0x0021, 0x0000);
    folders[2].path = "DOC\\PKG";
    folders[2].stamp = stamp(0xFF9F, 0xBF7D);
    std::vector<PlannedFile> files(5);
    // The number is an index into folders. DOC, index 1, gets no file of its own, so its record
    // must say 0 entries although the folder below it has two.
    const std::pair<const char *, int> placed[] = {
        {"GO.COM", IN_DESTINATION}, {"README.TXT", IN_DESTINATION}, {"SLOT1.SAV", 0}, {"A.TXT", 2}, {"LICENSE.TXT", 2}};
    for (size_t i = 0; i < files.size(); ++i) {
        files[i].entry_name = placed[i].first;
        files[i].folder = placed[i].second;
    }
    // Four little-endian counts and lengths: 3 folders, 2 files straight in the destination, then
    // one byte each for the longest folder path (7) and the longest file path (7 + 1 + 11 = 19).
    std::vector<uint8_t> expected = {3, 0, 2, 0, 7, 19};   // DOC\PKG; DOC\PKG\LICENSE.TXT
    const struct {
        const char *path;
        uint8_t tail[6];   // time, date, entries
    } records[] = {
        {"SAVES", {0x00, 0x60, 0x21, 0x5A, 1, 0}},
        {"DOC", {0x00, 0x00, 0x21, 0x00, 0, 0}},
        {"DOC\\PKG", {0x7D, 0xBF, 0x9F, 0xFF, 2, 0}},
    };
    // A record is 70 bytes: the path filled up with zeros to 64, then three little-endian words.
    // The time stands before the date, so 0xBF7D and 0xFF9F become 7D BF 9F FF.
    for (const auto &record : records) {
        std::vector<uint8_t> path(64, 0);
        memcpy(path.data(), record.path, strlen(record.path));
        expected.insert(expected.end(), path.begin(), path.end());
        expected.insert(expected.end(), record.tail, record.tail + 6);
    }
    EXPECT_EQ(folder_table_body(folders, files), expected);
    // Without folders there is no body at all, not a head with zero counts.
    EXPECT_TRUE(folder_table_body({}, files).empty());
}

// Three levels deep, with empty folders, long names, a device's name and
// two folders that map to one name: every level gets a DOS name, parents
// come before their children, and the files follow in that order.
TEST(BuildPlan, ATreeBecomesItsFolderTableWithTheFilesInFolderOrder)
{
    lzh::TempDir dir;
    // Declared after dir and so destroyed before it: the process has left the temporary directory
    // by the time dir goes.
    InDirectory in(dir.path);
    // The two spellings of Sound Effects need a file system that tells case apart. The .git folder
    // is there to be left out: neither it nor its file appears in the lists below.
    for (const char *file : {"game/STARBLST.COM", "game/README.TXT", "game/hi-scores~1.dat", "game/Registration Form.txt",
                             "game/aux/CONFIG.SYS", "game/Sound Effects/BOOM.WAV", "game/Sound Effects/music/THEME.MID",
                             "game/sound effects/ZAP.WAV", "game/levels/world1/stage1/LEVEL.DAT", "game/.git/config"})
        make_file(file);
    make_folder("game/saves");
    make_folder("game/levels/world1/empty");
    // In the order the plan must give its folders, so that index i here and in plan.folders is the
    // same folder.
    const char *const folders_by_time[] = {"game/aux", "game/levels", "game/levels/world1", "game/levels/world1/empty",
                                           "game/levels/world1/stage1", "game/saves", "game/Sound Effects",
                                           "game/Sound Effects/music", "game/sound effects"};
    // The times are set once the tree is complete, because making an entry changes the
    // modification time of the folder it is put in. They lie a day apart, so a stamp given to the
    // wrong folder shows.
    time_t first = moment_of(1994, 3, 1, 12, 0, 0, true);
    for (size_t i = 0; i < 9; ++i)
        set_time(folders_by_time[i], first + (time_t)(i * 86400));

    Planned planned = plan_of(request_for({"game/"}));
    ASSERT_TRUE(planned.made) << planned.error;
    const BuildPlan &plan = planned.plan;
    EXPECT_EQ(folder_paths(plan),
              (std::vector<std::string>{"AUX~1", "LEVELS", "LEVELS\\WORLD1", "LEVELS\\WORLD1\\EMPTY",
                                        "LEVELS\\WORLD1\\STAGE1", "SAVES", "SOUNDE~1", "SOUNDE~1\\MUSIC", "SOUNDE~2"}));
    for (size_t i = 0; i < plan.folders.size(); ++i)
        EXPECT_TRUE(plan.folders[i].stamp == dos_stamp(first + (time_t)(i * 86400), false)) << plan.folders[i].path;
    EXPECT_EQ(entry_paths(plan),
              (std::vector<std::string>{"HI-SCO~1.DAT", "README.TXT", "REGIST~1.TXT", "STARBLST.COM", "AUX~1\\CONFIG.SYS",
                                        "LEVELS\\WORLD1\\STAGE1\\LEVEL.DAT", "SOUNDE~1\\BOOM.WAV",
                                        "SOUNDE~1\\MUSIC\\THEME.MID", "SOUNDE~2\\ZAP.WAV"}));
    // The two SOUNDE~ folders differ only in their number; the source path proves which of them
    // became ~1.
    EXPECT_EQ(plan.files[6].path, "game/Sound Effects/BOOM.WAV");
    // Only names that had to change are reported. Upper case alone is no renaming, so levels and
    // saves are missing here, and a folder is marked by its closing slash on both sides.
    std::vector<std::string> renamings;
    for (const Renaming &renaming : plan.renamings)
        renamings.push_back(renaming.source + " -> " + renaming.path);
    EXPECT_EQ(renamings, (std::vector<std::string>{"game/aux/ -> AUX~1\\", "game/hi-scores~1.dat -> HI-SCO~1.DAT",
                                                   "game/Registration Form.txt -> REGIST~1.TXT",
                                                   "game/Sound Effects/ -> SOUNDE~1\\",
                                                   "game/sound effects/ -> SOUNDE~2\\"}));

    std::vector<uint8_t> body = folder_table_body(plan.folders, plan.files);
    ASSERT_EQ(body.size(), 6u + 70u * 9u);
    // LEVELS\WORLD1\STAGE1 is 6 + 1 + 6 + 1 + 6 = 20 characters, and \LEVEL.DAT adds 10.
    const uint8_t head[] = {9, 0, 4, 0, 20, 30};   // LEVELS\WORLD1\STAGE1, ...\LEVEL.DAT
    EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.begin() + 6), std::vector<uint8_t>(head, head + 6));
}

TEST(BuildPlan, DescriptionEntriesNameFilesIntoFoldersBySourceOrDosNames)
{
    lzh::TempDir dir;
    InDirectory in(dir.path);
    for (const char *file : {"game/README.TXT", "game/saves/SLOT1.SAV", "game/hi-scores~1.dat", "game/Registration Form.txt",
                             "extra/hiscore.dat", "docs/manual.txt", "docs/faq.txt"})
        make_file(file);
    make_file("game/Star Blaster.com", "\xB8\x00\x4C\xCD\x21");
    make_file("game/bin/TOOL.EXE", "MZ");
    const std::string head = "title = 'Game'\ndefault_dir = '\\GAME'\n";
    // Each entry tries another form: a whole folder, one file given a full DOS path, a folder's
    // contents put below a new folder, a pattern, and two files that 'game' has brought in
    // already. The last is named by its DOS name in src, and its name has a forward slash and
    // small letters.
    make_file("setup.toml", head + "run_after = 'Star Blaster'\nfiles = [\n"
                                   "  'game',\n"
                                   "  { src = 'extra/hiscore.dat', name = 'SAVES\\HISCORE.DAT' },\n"
                                   "  { src = 'docs/', name = 'DOC\\GAME\\' },\n"
                                   "  { src = 'docs/*.txt', name = 'TXT\\' },\n"
                                   "  { src = 'game/Registration Form.txt', name = 'REGISTER.TXT' },\n"
                                   "  { src = 'game/HI-SCO~1.DAT', name = 'saves/hiscore1.dat' },\n"
                                   "]\n");
    Planned planned = plan_of(request_for({}, "setup.toml"));
    ASSERT_TRUE(planned.made) << planned.error;
    const BuildPlan &plan = planned.plan;
    // The author's SAVES\ is the folder that game/saves is.
    EXPECT_EQ(folder_paths(plan), (std::vector<std::string>{"BIN", "SAVES", "DOC", "DOC\\GAME", "TXT"}));
    // A file listed again is moved, not doubled: REGISTER.TXT stands behind STARBL~1.COM, at its
    // own entry's turn, and no REGIST~1.TXT is left. Within a folder the files keep the
    // description's order, so SLOT1.SAV from 'game' precedes both scores.
    EXPECT_EQ(entry_paths(plan),
              (std::vector<std::string>{"README.TXT", "STARBL~1.COM", "REGISTER.TXT", "BIN\\TOOL.EXE", "SAVES\\SLOT1.SAV",
                                        "SAVES\\HISCORE.DAT", "SAVES\\HISCORE1.DAT", "DOC\\GAME\\FAQ.TXT",
                                        "DOC\\GAME\\MANUAL.TXT", "TXT\\FAQ.TXT", "TXT\\MANUAL.TXT"}));
    EXPECT_EQ(plan.files[6].path, "game/hi-scores~1.dat");
    // Names chosen in the description are no renamings; only the one that was shortened without
    // being asked for is reported.
    ASSERT_EQ(plan.renamings.size(), 1u);
    EXPECT_EQ(plan.renamings[0].source + " -> " + plan.renamings[0].path, "game/Star Blaster.com -> STARBL~1.COM");
    // run_after by its source's name becomes the name the installer finds.
    EXPECT_STREQ(plan.config.run_after, "STARBL~1.COM");
    EXPECT_TRUE(plan.warnings.empty());

    // An entry in a folder, by its DOS path, as the installer finds it.
    make_file("setup.toml", head + "run_after = 'bin\\tool'\nfiles = ['game']\n");
    // The reference plan above is bound to planned.plan, so from here on it would show the new
    // plan.
    planned = plan_of(request_for({}, "setup.toml"));
    ASSERT_TRUE(planned.made) << planned.error;
    // The author's spelling is kept, small letters and missing extension included, and still
    // counts as naming BIN\TOOL.EXE.
    EXPECT_STREQ(planned.plan.config.run_after, "bin\\tool");
    EXPECT_TRUE(planned.plan.warnings.empty());
    make_file("setup.toml", head + "run_after = 'bin\\other'\nfiles = ['game']\n");
    planned = plan_of(request_for({}, "setup.toml"));
    // A run_after that matches no entry is a warning and not an error, so the plan must still be
    // made.
    ASSERT_TRUE(planned.made) << planned.error;
    ASSERT_EQ(planned.plan.warnings.size(), 1u);
    EXPECT_NE(planned.plan.warnings[0].find("names BIN\\OTHER, which is none of the entries; the installer will find "
                                            "it only if the destination holds it already"),
              std::string::npos)
        << planned.plan.warnings[0];
}

// DOS's current directory holds 63 characters after C:\ (the default
// directory, a backslash and the deepest folder); the installer holds a
// path of 127; the folder table holds 1,024 folders.
TEST(BuildPlan, TheDefaultDestinationMustHoldTheTree)
{
    lzh::TempDir dir;
    InDirectory in(dir.path);
    std::string levels = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/";   // 53 characters as a DOS path
    make_file("fits/" + levels + "GGGGGG/A.TXT");
    make_file("deep/" + levels + "GGGGGGG/A.TXT");
    PlanRequest request = request_for({"fits"});
    // Settings take the place of --dir, which is why the errors below name that option.
    request.settings = {{"default_dir", "\\AB"}};
    Planned fits = plan_of(request);
    EXPECT_TRUE(fits.made) << fits.error;   // AB\ and 60: 63
    // The setting stays, and one more letter in the last folder gives 3 + 61 = 64 characters, one
    // too many.
    request.paths = {"deep"};
    Planned deep = plan_of(request);
    EXPECT_FALSE(deep.made);
    EXPECT_EQ(deep.error, "--dir leaves too little room for the folder "
                          "AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGG (deep/" +
                              levels + "GGGGGGG/): C:\\AB\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGG"
                                       " has 64 characters after C:\\, and DOS's current directory holds at most 63");

    // Backslashes that DOS would fold into one still take room in the text the installer holds.
    make_file("long/" + levels + "GGGGGGG/ABCDEFGH.TXT");
    request.paths = {"long"};
    request.settings = {{"default_dir", "\\A" + std::string(58, '\\')}};
    Planned text = plan_of(request);
    EXPECT_FALSE(text.made);
    EXPECT_NE(text.error.find("leaves too little room for the file "
                              "AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGG\\ABCDEFGH.TXT (long/" +
                              levels + "GGGGGGG/ABCDEFGH.TXT): "),
              std::string::npos)
        << text.error;
    EXPECT_NE(text.error.find(" has 136 characters, and the installer holds at most 127 for a path"), std::string::npos)
        << text.error;

    make_file("many/A.TXT");
    // F0 to F1024 is one folder over the limit. With no default_dir set, the message speaks of the
    // directory taken from the folder's name.
    for (int i = 0; i < 1025; ++i)
        make_folder("many/F" + std::to_string(i));
    Planned many = plan_of(request_for({"many"}));
    EXPECT_FALSE(many.made);
    EXPECT_EQ(many.error, "the directory from the folder's name cannot hold the tree: it has 1025 folders; an installer "
                          "holds at most 1024");
}

// An entry or folder newer than SOURCE_DATE_EPOCH gets it, an older one
// keeps its own date; both are taken in UTC, whatever the time zone.
TEST(BuildPlan, SourceDateEpochIsTheLatestDateStored)
{
    lzh::TempDir dir;
    InDirectory in(dir.path);
    make_file("app/old/OLD.TXT");
    make_file("app/new/NEW.TXT");
    time_t old_time = moment_of(1994, 3, 1, 12, 0, 0, true), new_time = moment_of(2030, 1, 1, 0, 0, 0, true);
    time_t epoch = moment_of(2020, 6, 15, 8, 30, 10, true);
    for (const char *path : {"app/old/OLD.TXT", "app/old"})
        set_time(path, old_time);
    for (const char *path : {"app/new/NEW.TXT", "app/new"})
        set_time(path, new_time);
    // Nine hours from UTC and without summer time, so a stamp taken in local time cannot pass for
    // one in UTC.
    Environment zone("TZ", "Asia/Tokyo");
    // 14 and 40 are 1994 and 2020 less 1980. Seconds are stored halved, so 8:30:10 ends in 5.
    const FileStamp old_utc = stamp((14 << 9) | (3 << 5) | 1, 12 << 11), epoch_utc = stamp((40 << 9) | (6 << 5) | 15, (8 << 11) | (30 << 5) | 5);
    {
        // The inner block ends this object's life, so the plan made after it no longer sees the
        // variable.
        Environment clamp("SOURCE_DATE_EPOCH", std::to_string((long long)epoch).c_str());
        Planned planned = plan_of(request_for({"app"}));
        ASSERT_TRUE(planned.made) << planned.error;
        ASSERT_EQ(folder_paths(planned.plan), (std::vector<std::string>{"NEW", "OLD"}));
        EXPECT_TRUE(planned.plan.folders[0].stamp == epoch_utc);
        EXPECT_TRUE(planned.plan.folders[1].stamp == old_utc);
        EXPECT_TRUE(planned.plan.files[0].stamp == epoch_utc);
        EXPECT_TRUE(planned.plan.files[1].stamp == old_utc);
    }
    // Without it, each one's own time in local time: Tokyo is nine hours ahead.
    Planned planned = plan_of(request_for({"app"}));
    ASSERT_TRUE(planned.made) << planned.error;
    // Noon in UTC is 21:00 in Tokyo on the same day, so only the time differs from old_utc.
    EXPECT_TRUE(planned.plan.files[1].stamp == stamp((14 << 9) | (3 << 5) | 1, 21 << 11));
    EXPECT_TRUE(planned.plan.files[0].stamp == dos_stamp(new_time, false));
    // A value that is not a number stops the plan instead of being passed over.
    Environment bad("SOURCE_DATE_EPOCH", "soon");
    planned = plan_of(request_for({"app"}));
    EXPECT_FALSE(planned.made);
    EXPECT_EQ(planned.error, "SOURCE_DATE_EPOCH is not a number of seconds");
}
