/*
 * Checks how the installer decides whether an entry may replace a file that exists already. The
 * stamp comparison is tested by itself first, then should_extract, which combines the configured
 * mode, the stamp of the file on the disk and, where it has to ask, a key. The fixture puts the
 * file on the host's drive C, and scripted keys answer the prompt. The harness keeps the screen as
 * it stood at each key read, which shows both whether a prompt came up and what it looked like.
 */
#include <gtest/gtest.h>

#include "installer/overwrite.h"
#include "installer/payload.h"
#include "platform/linux/host.h"
#include "tests/installer/installer_harness.h"
#include "tui/screen.h"

using namespace harness;

namespace {

TEST(IsNewer, ComparesYearMonthDayHourMinuteSecondsInThatOrder)
{
    // In the DOS date layout 2107-12-31 is 0xFF9F and 1980-01-01 is 0x0021, so a signed 16-bit
    // comparison would take the last case's first stamp for the older one.
    struct Case {
        FileStamp a, b;
        int newer;
    } cases[] = {
        {stamp(2001, 5, 5, 10, 10, 10), stamp(2001, 5, 5, 10, 10, 10), 0},   // equal
        {stamp(2001, 5, 5, 10, 10, 12), stamp(2001, 5, 5, 10, 10, 10), 1},   // one 2-second step
        {stamp(2001, 5, 5, 10, 10, 10), stamp(2001, 5, 5, 10, 10, 12), 0},
        {stamp(2002, 1, 1, 0, 0, 0), stamp(2001, 12, 31, 23, 59, 58), 1},    // the year decides
        {stamp(2001, 1, 9, 0, 0, 0), stamp(2002, 12, 1, 0, 0, 0), 0},        // later month, earlier year
        {stamp(2001, 6, 1, 0, 0, 0), stamp(2001, 5, 31, 23, 0, 0), 1},       // the date before the time
        {stamp(2001, 5, 5, 11, 0, 0), stamp(2001, 5, 5, 10, 59, 58), 1},     // the hour before the minute
        {stamp(2107, 12, 31, 23, 59, 58), stamp(1980, 1, 1, 0, 0, 0), 1},    // the fields' full ranges
    };
    for (const Case &c : cases) {
        EXPECT_EQ(is_newer(&c.a, &c.b), c.newer)
            << std::hex << c.a.date << "/" << c.a.time << " vs " << c.b.date << "/" << c.b.time;
    }
}

class Overwrite : public ::testing::Test {
  protected:
    HostRun run;
    // The stamp of the entry to be installed. Its seconds are even because a DOS stamp counts them
    // in steps of two.
    const FileStamp stored = stamp(2001, 5, 5, 10, 10, 10);

    // C:\T.TXT with the given stamp, or absent when stamp is null.
    void existing_target(const FileStamp *when)
    {
        // This does not delete a file left by an earlier case; the loop that uses it removes the
        // file itself.
        if (!when)
            return;
        lzh::write_file(run.host("T.TXT"), {'o', 'l', 'd'});
        // The same file under its DOS name. The stamp is set after the content is written, since
        // writing would give the file a new modification time.
        int16_t handle = open_read("C:\\T.TXT");
        ASSERT_GE(handle, 0);
        set_file_stamp(handle, when);
        close_file(handle);
    }
};

TEST_F(Overwrite, DecidesByModeStampAndAnswer)
{
    const FileStamp same = stored;
    const FileStamp older = stamp(2001, 5, 5, 10, 10, 8);
    const FileStamp later = stamp(2002, 1, 1, 0, 0, 0);
    // An expected 1 means extract and 0 means keep the file. Mode 3 replaces only a file strictly
    // older than the entry, so an equal stamp keeps it. When asked, only y or Y replaces; Enter
    // and Esc keep the file.
    struct Case {
        const char *what;
        uint8_t mode;
        const FileStamp *existing;
        std::vector<uint16_t> keys;
        int16_t expected;
        bool prompt;
    } cases[] = {
        {"absent, mode 0", 0, nullptr, {}, 1, false},
        {"absent, ask", 2, nullptr, {}, 1, false},
        {"mode 0", 0, &older, {}, 0, false},
        {"mode 1", 1, &later, {}, 1, false},
        {"mode 3, same", 3, &same, {}, 0, false},
        {"mode 3, older", 3, &older, {}, 1, false},
        {"mode 3, later", 3, &later, {}, 0, false},
        {"ask, y", 2, &same, {key('y')}, 1, true},
        {"ask, Y", 2, &same, {key('Y')}, 1, true},
        {"ask, n", 2, &same, {key('n')}, 0, true},
        {"ask, Esc", 2, &same, {KEY_ESC}, 0, true},
        {"ask, Enter", 2, &same, {KEY_ENTER}, 0, true},
        {"mode 7 asks too", 7, &same, {key('y')}, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        run.start(c.keys);
        existing_target(c.existing);
        install_config.overwrite_mode = c.mode;
        EXPECT_EQ(should_extract("C:\\T.TXT", &stored), c.expected);
        EXPECT_EQ(screens_at_key_reads().size(), c.prompt ? 1u : 0u);
        // With the count of reads above, this shows that the prompt took its one key and wanted no
        // other.
        EXPECT_EQ(host_keys_left(), 0u);
        // Without this the next case would find the old file. For the absent cases there is
        // nothing to remove, and the result is ignored.
        remove(run.host("T.TXT").c_str());
    }
}

TEST_F(Overwrite, PromptShowsTargetAndQuestionAndPutsTheScreenBack)
{
    run.start({key('n')});
    existing_target(&stored);
    install_config.overwrite_mode = 2;
    // A pattern unlike the prompt's own cells, so that any cell not put back shows in the
    // comparison at the end.
    fill_rows(1, 26, 0xB1, 0x17);
    uint8_t before[SCREEN_BYTES];
    save_screen(before);

    EXPECT_EQ(should_extract("C:\\T.TXT", &stored), 0);

    ASSERT_EQ(screens_at_key_reads().size(), 1u);
    // The prompt is gone once should_extract returns, so it is examined in the copy taken while
    // the key was read.
    const Screen &prompt = screens_at_key_reads()[0];
    EXPECT_EQ(prompt.text(5, 10, 8), "C:\\T.TXT");
    EXPECT_EQ(prompt.attribute(5, 10), 0x4F);
    EXPECT_EQ(prompt.text(5, 11, 54), "Warning!  This file exists already.  Overwrite [Y/N]? ");
    EXPECT_EQ(prompt.attribute(5, 11), 0x47);
    EXPECT_EQ(prompt.text(2, 8, 3), " \xDA\xC4");  // the box (2, 8, 75, 13)
    EXPECT_EQ(prompt.text(75, 13, 2), "\xD9 ");
    uint8_t after[SCREEN_BYTES];
    save_screen(after);
    EXPECT_EQ(memcmp(before, after, SCREEN_BYTES), 0);
}

// An extended key has 0 in its low byte and its scan code in the high byte. The scan code stays
// pending after should_extract returns, so the order of the four calls matters: the first and
// third read a key, the second and fourth do not.
TEST_F(Overwrite, ExtendedKeyAnswersNoAndItsScanCodeAnswersTheNextPrompt)
{
    // Right arrow: the scan code 0x4D is 'M', which answers no; a key whose
    // scan code is 0x59 ('Y') answers yes at the second prompt without a read.
    run.start({KEY_RIGHT, 0x5900});
    existing_target(&stored);
    install_config.overwrite_mode = 2;
    EXPECT_EQ(should_extract("C:\\T.TXT", &stored), 0);
    EXPECT_EQ(should_extract("C:\\T.TXT", &stored), 0);  // takes the pending 'M'
    EXPECT_EQ(screens_at_key_reads().size(), 1u);
    EXPECT_EQ(should_extract("C:\\T.TXT", &stored), 0);  // reads 0x5900: an extended key
    EXPECT_EQ(should_extract("C:\\T.TXT", &stored), 1);  // its pending scan code 'Y'
    EXPECT_EQ(screens_at_key_reads().size(), 2u);
}

} // namespace
