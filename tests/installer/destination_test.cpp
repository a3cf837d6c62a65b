#include <gtest/gtest.h>

#include <string.h>

#include "installer/destination.h"
#include "installer/payload.h"
#include "platform/linux/host.h"
#include "tests/installer/installer_harness.h"

using namespace harness;

namespace {

const char FORM_ERROR[] = "Error: Use the form D:\\DEST";
const char INVALID[] = "Error: Invalid drive/directory.";
const char NO_SPACE[] = "Error: Not enough space on destination!";

// The message a dialog attempt showed: the line of a one-line message box.
std::vector<std::string> messages_shown()
{
    std::vector<std::string> shown;
    for (const Screen &screen : screens_at_key_reads()) {
        for (const char *text : {FORM_ERROR, INVALID, NO_SPACE}) {
            if (screen.text(5, 11, (int)strlen(text)) == text)
                shown.push_back(text);
        }
    }
    return shown;
}

// Host path of the current directory of the current drive.
std::string current_directory()
{
    char host_path[1024];
    if (host_resolve_path("X", host_path, sizeof host_path) != 0)
        return "";
    std::string path = host_path;
    return path.substr(0, path.size() - 2);
}

class Destination : public ::testing::Test {
  protected:
    HostRun run;
    int16_t choose(const std::string &default_dir, const std::vector<uint16_t> &keys,
                   uint32_t required = 1000, int64_t free_space = 1000)
    {
        run.start(keys, free_space);
        memset(&install_config, 0, sizeof install_config);
        strcpy(install_config.default_dir, default_dir.c_str());
        install_config.required_bytes = required;
        return choose_destination();
    }
};

// Keys that replace the proposed text: the first character key empties the field.
std::vector<uint16_t> enter_text(const std::string &text)
{
    return typed(text) + std::vector<uint16_t>{KEY_ENTER};
}

TEST_F(Destination, AcceptedTexts)
{
    struct Case {
        const char *what;
        std::string default_dir;
        std::vector<uint16_t> keys;
        const char *destination;
        const char *current;  // relative to drive C's root
        std::vector<std::string> created;
    } cases[] = {
        {"default \\APP", "\\APP", {KEY_ENTER}, "C:\\APP\\", "/APP", {"APP"}},
        {"root", "\\APP", enter_text("C:\\"), "C:\\", "", {}},
        {"two missing levels", "\\APP", enter_text("c:\\a\\b"), "C:\\A\\B\\", "/A/B", {"A", "A/B"}},
        {"trailing backslash", "\\APP", enter_text("C:\\GAME\\"), "C:\\GAME\\", "/GAME", {"GAME"}},
        {"backslash runs", "\\APP", enter_text("C:\\\\X\\\\Y"), "C:\\\\X\\\\Y\\", "/X/Y", {"X", "X/Y"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(choose(c.default_dir, c.keys), 1);
        EXPECT_STREQ(destination_text, c.destination);
        EXPECT_EQ(current_drive(), 2);
        EXPECT_EQ(current_directory(), run.c_root + c.current);
        for (const std::string &dir : c.created)
            EXPECT_TRUE(is_directory(run.host(dir))) << dir;
        EXPECT_TRUE(messages_shown().empty());
    }
}

TEST_F(Destination, RejectedTextsShowTheirMessageAndStayInTheField)
{
    lzh::write_file(run.host("README.TXT"), {'r'});
    struct Case {
        const char *what;
        std::string default_dir;
        std::vector<uint16_t> keys;  // one rejected attempt, then Esc
        const char *message;
        const char *destination;     // after Esc
    } cases[] = {
        {"drive without directory", "\\APP", enter_text("C:"), FORM_ERROR, "C:\\"},
        {"default without backslash", "APP", {KEY_ENTER}, FORM_ERROR, "C:APP\\"},
        {"empty default", "", {KEY_ENTER}, FORM_ERROR, "C:\\"},
        {"no drive", "\\APP", enter_text("\\APP"), FORM_ERROR, "\\APP\\"},
        {"missing drive", "\\APP", enter_text("Q:\\X"), INVALID, "Q:\\X\\"},
        {"file in the way", "\\APP", enter_text("C:\\README.TXT"), INVALID, "C:\\README.TXT\\"},
        {"file in the way, deeper", "\\APP", enter_text("C:\\README.TXT\\SUB"), INVALID,
         "C:\\README.TXT\\SUB\\"},
        {"colon first", "\\APP", enter_text("\\:\\X"), INVALID, "\\:\\X\\"},
        {"empty text", "\\APP", {KEY_SPACE, KEY_ENTER}, INVALID, "\\"},
        // Levels DOS would refuse as names: nothing is made, not even the
        // levels in front of them.
        {"device levels", "\\APP", enter_text("C:\\T\\AB\\CON\\XY\\NUL.TXT"), INVALID,
         "C:\\T\\AB\\CON\\XY\\NUL.TXT\\"},
        {"wildcard in the default", "\\A*B", {KEY_ENTER}, INVALID, "C:\\A*B\\"},
        {"device in the default", "\\NUL\\X", {KEY_ENTER}, INVALID, "C:\\NUL\\X\\"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(choose(c.default_dir, c.keys + std::vector<uint16_t>{KEY_ESC, KEY_ESC}), 0);
        EXPECT_EQ(messages_shown(), std::vector<std::string>{c.message});
        EXPECT_STREQ(destination_text, c.destination);
        // The second attempt offered the rejected text again.
        ASSERT_GE(screens_at_key_reads().size(), 3u);
        std::string offered = c.destination;
        offered.pop_back();
        const Screen &again = screens_at_key_reads().back();
        EXPECT_EQ(again.text(10, 13, (int)offered.size() + 1), offered + " ");
    }
    EXPECT_EQ(directory_names(run.c_root), std::vector<std::string>{"README.TXT"});
}

TEST_F(Destination, DialogIsDrawnOverTheBackground)
{
    EXPECT_EQ(choose("\\APP", {KEY_ESC}), 0);
    ASSERT_EQ(screens_at_key_reads().size(), 1u);
    const Screen &dialog = screens_at_key_reads()[0];
    const std::string title = " Enter the destination drive/dir (press <ENTER> for default) ";
    EXPECT_EQ(dialog.text(10, 11, (int)title.size()), title);
    EXPECT_EQ(dialog.attribute(10, 11), 0x3E);
    EXPECT_EQ(dialog.text(10, 15, 23), " Use the form \"D:\\DIR\" ");
    EXPECT_EQ(dialog.text(10, 13, 8), "C:\\APP  ");
    EXPECT_EQ(dialog.attribute(10, 13), 0x17);
    EXPECT_EQ(dialog.text(1, 3, 2), "\xB1\xB1");
    EXPECT_EQ(dialog.attribute(1, 23), 0x17);
    EXPECT_EQ(dialog.text(7, 11, 2), " \xDA");  // the box (7, 11, 73, 15)
}

TEST_F(Destination, FreeSpaceIsComparedWithRequiredBytes)
{
    struct Case {
        uint32_t required;
        int64_t free_space;
        bool enough;
    } cases[] = {
        {5000, 5000, true},
        {5000, 4999, false},
        {0, 0, true},
        {0xFFFFFFFFu, 0xFFFFFFFFu, true},  // unsigned: no sign trouble at the top
        {0x80000000u, 0x7FFFFFFF, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.required);
        rmdir(run.host("APP").c_str());
        int16_t result = choose("\\APP", {KEY_ENTER, KEY_ESC, KEY_ESC}, c.required, c.free_space);
        EXPECT_EQ(result, c.enough ? 1 : 0);
        EXPECT_EQ(messages_shown(), c.enough ? std::vector<std::string>{}
                                             : std::vector<std::string>{NO_SPACE});
        // The level made by the rejected attempt stays.
        EXPECT_TRUE(is_directory(run.host("APP")));
    }
}

TEST_F(Destination, TextWithoutNamesThatThePlatformTakesIsMeasuredOnTheCurrentDrive)
{
    // The host takes "\\" as the root of the current drive. No drive name sets
    // the drive, so the space is that of the current drive (the host's real
    // figure here), not that of no drive at all.
    EXPECT_EQ(choose("\\APP", enter_text("\\"), 1, -1), 1);
    EXPECT_TRUE(messages_shown().empty());
    EXPECT_STREQ(destination_text, "\\");
    EXPECT_EQ(current_drive(), 2);
}

TEST_F(Destination, EscStillChangesToTheDefaultDirectory)
{
    mkdir(run.host("APP").c_str(), 0755);
    EXPECT_EQ(choose("\\APP", {KEY_ESC}), 0);
    EXPECT_STREQ(destination_text, "C:\\APP\\");
    EXPECT_EQ(current_directory(), run.c_root + "/APP");
}

TEST_F(Destination, SecondDriveNameIsSelectedAndStaysCurrentAfterEsc)
{
    run.start({});
    std::string d_root = run.map_drive('D');
    // C:\D:\X selects C, then D; the level C:\D:\X cannot be made.
    std::vector<uint16_t> keys = enter_text("C:\\D:\\X") + std::vector<uint16_t>{KEY_ESC, KEY_ESC};
    host_script_keys(keys.data(), keys.size());
    memset(&install_config, 0, sizeof install_config);
    strcpy(install_config.default_dir, "\\APP");
    EXPECT_EQ(choose_destination(), 0);
    EXPECT_EQ(messages_shown(), std::vector<std::string>{INVALID});
    EXPECT_EQ(current_drive(), 3);
    EXPECT_FALSE(is_directory(d_root + "/X"));
}

TEST_F(Destination, MakeDestinationResultsAndDrive)
{
    run.start({});
    run.map_drive('D');
    struct Case {
        const char *text;
        int16_t result;
        int16_t drive;  // 99: left as it was
    } cases[] = {
        {"C:\\APP", 0, 3},
        {"D:\\", 0, 4},
        {"C:\\D:\\X", -1, 4},
        {"C", -2, 99},
        {"C:", -2, 99},
        {"CC\\X", -2, 99},
        {"Q:\\X", -1, 17},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int16_t drive = 99;
        EXPECT_EQ(make_destination(c.text, &drive), c.result);
        EXPECT_EQ(drive, c.drive);
    }
    // \:\ takes the current drive as the destination drive and fails.
    select_drive(4);
    int16_t drive = 99;
    EXPECT_EQ(make_destination("\\:\\X", &drive), -1);
    EXPECT_EQ(drive, 4);
}

// Every directory level takes the entries' name rule before any is made; the
// refusal names the level, as the text has it up to there, and why.
TEST_F(Destination, LevelsThatAreNoDosNamesAreRefusedBeforeAnyIsMade)
{
    run.start({});
    struct Case {
        const char *text, *level, *reason;
    } cases[] = {
        {"C:\\A*B", "C:\\A*B", "not a DOS 8.3 name"},
        {"C:\\CON", "C:\\CON", "a device name"},
        {"C:\\NUL\\X", "C:\\NUL", "a device name"},
        {"C:\\T\\AB\\CON\\XY\\NUL.TXT", "C:\\T\\AB\\CON", "a device name"},
        {"C:\\OK\\\\LONGNAME1\\", "C:\\OK\\\\LONGNAME1", "not a DOS 8.3 name"},
        {"C:\\A\\..\\B", "C:\\A\\..", "not a DOS 8.3 name"},
        {"C:\\A B", "C:\\A B", "not a DOS 8.3 name"},
        {"C:\\A.B.C", "C:\\A.B.C", "not a DOS 8.3 name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int16_t drive = 99;
        EXPECT_EQ(make_destination(c.text, &drive), -1);
        EXPECT_EQ(drive, 99);
        EXPECT_STREQ(level_refusal.level, c.level);
        EXPECT_STREQ(level_refusal.reason, c.reason);
    }
    EXPECT_TRUE(directory_names(run.c_root).empty());

    // Refused by what is in the way, or by its drive, the level is named too;
    // accepted, none.
    lzh::write_file(run.host("FILE"), {'f'});
    int16_t drive = 99;
    EXPECT_EQ(make_destination("C:\\FILE\\SUB", &drive), -1);
    EXPECT_STREQ(level_refusal.level, "C:\\FILE");
    EXPECT_STREQ(level_refusal.reason, "not a directory");
    EXPECT_EQ(make_destination("C:\\OK\\Q:\\X", &drive), -1);
    EXPECT_STREQ(level_refusal.level, "C:\\OK\\Q:\\");
    EXPECT_STREQ(level_refusal.reason, "no such drive");
    EXPECT_EQ(make_destination("C:\\APP.V2\\$&'()-@\\_`{}~!#%", &drive), 0);
    EXPECT_EQ(level_refusal.level, nullptr);
    EXPECT_TRUE(is_directory(run.host("APP.V2/$&'()-@/_`{}~!#%")));
}

TEST_F(Destination, MessageClosedWithAnArrowFeedsItsScanCodeToTheEditor)
{
    // Right (scan code 0x4D) closes the box; the editor's first key is then
    // 'M', which replaces the rejected text.
    EXPECT_EQ(choose("\\APP", enter_text("C:") + std::vector<uint16_t>{KEY_RIGHT, KEY_ENTER, KEY_ESC}), 0);
    EXPECT_EQ(messages_shown(), (std::vector<std::string>{FORM_ERROR, FORM_ERROR}));
    EXPECT_STREQ(destination_text, "M\\");
}

TEST_F(Destination, DefaultThatDoesNotFitIsNotProposed)
{
    std::string long_dir = "\\" + std::string(125, 'L');  // 126 characters
    EXPECT_EQ(choose(long_dir, {KEY_ENTER, KEY_ESC}), 0);
    EXPECT_EQ(messages_shown(), std::vector<std::string>{FORM_ERROR});
    EXPECT_STREQ(destination_text, "C:\\");

    std::string fits = "\\" + std::string(124, 'L');  // 125: "C:" and it fill 127 bytes
    EXPECT_EQ(choose(fits, {KEY_ESC}), 0);
    EXPECT_EQ(std::string(destination_text), "C:" + fits);  // no room for the backslash
}

} // namespace
