// Finding the payload, reading the configuration record and walking the
// entry headers, on payload files built byte by byte.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "installer/payload.h"
#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tests/support/core_run.h"
#include "tests/support/payload_builder.h"

namespace {

// Payload files are built in memory, written to setup.exe in a temporary directory and opened
// again through the platform as a file on drive C. On that handle locate_payload finds the marker,
// read_config takes the record behind it and leaves the position at the first entry header, and
// walk steps on from there, so the three must run in this order. A separate test runs the whole
// installer in process on files without a usable marker and compares the console text, the video
// page and the cursor.
struct PayloadTest : ::testing::Test {
    lzh::TempDir dir;
    // Members are initialised in the order they are declared, so dir must stay above path.
    std::string path = dir.file("setup.exe");

    void SetUp() override
    {
        host_start("");
        host_map_drive('C', dir.path.c_str());
        // install_config is global and outlives a test. Cleared here, it can hold the expected
        // record later only if read_config filled it.
        memset(&install_config, 0, sizeof install_config);
    }

    // Uses EXPECT, because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one. The caller closes the handle.
    int16_t open_file(const std::vector<uint8_t> &bytes)
    {
        EXPECT_TRUE(lzh::write_file(path, bytes));
        return open_read("C:\\SETUP.EXE");
    }

    // Gives the marker's offset, or 0 when there is none. The handle is closed before returning,
    // as the next case writes the same file again.
    int32_t locate(const std::vector<uint8_t> &bytes)
    {
        int16_t handle = open_file(bytes);
        EXPECT_GE(handle, 0);
        int32_t offset = locate_payload(handle);
        close_file(handle);
        return offset;
    }
};

// Names and sizes of the entries, walked the way the flow walks them.
std::vector<std::string> walk(int16_t handle)
{
    std::vector<std::string> seen;
    EntryHeader header;
    // A result of 0 or less ends the walk, so a file that stops inside a header ends it just like
    // one that stops after an entry.
    while (read_entry_header(handle, &header) > 0) {
        // A seek by 0 moves nothing and gives the current position, here the first data byte
        // behind the header.
        int32_t data_position = seek_file(handle, 0, SEEK_FROM_CURRENT);
        seen.push_back(std::string(header.name) + " " + std::to_string(header.unpacked_size));
        // The skip goes by the stored size, not the unpacked one: an entry of 100 stored bytes
        // that unpacks to 300 moves the walk on by 100.
        seek_file(handle, data_position + (int32_t)header.compressed_size, SEEK_FROM_START);
    }
    return seen;
}

TEST_F(PayloadTest, MarkerMustLieWithinTheFirst40000Bytes)
{
    const InstallConfig config = support::default_config();
    struct Case {
        // Also the offset at which the marker starts, as it follows the stub directly.
        size_t stub_bytes;
        int32_t expected;
    };
    const Case cases[] = {
        {2, 2},
        {1000, 1000},
        {MAX_STUB_BYTES, MAX_STUB_BYTES},   // last marker byte is byte 40,000
        {MAX_STUB_BYTES + 1, 0},            // one byte beyond
        {60000, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(locate(support::payload_file(c.stub_bytes, config, {})), c.expected) << c.stub_bytes;
}

TEST_F(PayloadTest, NoMarkerOrAnUnreadableFileGivesNone)
{
    std::vector<uint8_t> stub_only(5000, 'x');
    EXPECT_EQ(locate(stub_only), 0);
    EXPECT_EQ(locate({}), 0);
    // A marker that is cut short at the end of the file.
    std::string marker = support::marker();
    // 100 filler bytes, then the marker without its last byte: a partial match at the end of the
    // file must not count.
    std::string cut = std::string(100, 'x') + marker.substr(0, marker.size() - 1);
    EXPECT_EQ(locate(std::vector<uint8_t>(cut.begin(), cut.end())), 0);
    // A marker at offset 0 stands where the executable header belongs.
    std::vector<uint8_t> at_start(marker.begin(), marker.end());
    // Padded to 200 bytes, so that the refusal comes from the position and not from a short file.
    at_start.resize(200, 'x');
    EXPECT_EQ(locate(at_start), 0);
}

TEST_F(PayloadTest, FirstOfTwoMarkersWins)
{
    InstallConfig config = support::default_config();
    std::string marker = support::marker();
    // A second marker inside the record itself, and a near miss before the first.
    memcpy(config.title, marker.data(), marker.size());
    // The marker copied into the title lies behind the real one at 3000, so it must not be the one
    // reported.
    std::vector<uint8_t> file = support::payload_file(3000, config, {});
    // All but the last byte of a marker at 500: the search has to go on after this failed match.
    memcpy(file.data() + 500, marker.data(), marker.size() - 1);
    EXPECT_EQ(locate(file), 3000);
    // Now a complete marker stands at 1200, ahead of the one at 3000, and the result moves to it.
    memcpy(file.data() + 1200, marker.data(), marker.size());
    EXPECT_EQ(locate(file), 1200);
}

TEST_F(PayloadTest, ReadConfigFillsTheRecordAndStopsAtTheFirstHeader)
{
    InstallConfig config = support::default_config();
    config.required_bytes = 0x01020304;
    config.file_count = 2;
    config.overwrite_mode = 3;
    // A byte far into the record: a read that stopped before it would leave the 0 from SetUp and
    // fail the comparison.
    config.welcome_screen[3999] = 0x4E;
    support::PayloadEntry first = support::entry("ONE.TXT", std::vector<uint8_t>(10, 1));
    // Differs from the 10 stored bytes, so the text from walk shows which of the two sizes it
    // took.
    first.unpacked_size = 7;
    int16_t handle = open_file(support::payload_file(1234, config, {first}));
    int32_t marker = locate_payload(handle);
    ASSERT_EQ(marker, 1234);
    read_config(handle, marker);
    EXPECT_EQ(memcmp(&install_config, &config, sizeof config), 0);
    // read_config must leave the position exactly here, since walk reads its first header without
    // seeking.
    EXPECT_EQ(seek_file(handle, 0, SEEK_FROM_CURRENT), 1234 + MARKER_LENGTH + CONFIG_BYTES + PREAMBLE_BYTES);
    EXPECT_EQ(walk(handle), std::vector<std::string>({"ONE.TXT 7"}));
    close_file(handle);
}

TEST_F(PayloadTest, WalkVisitsEveryEntryAndEndsQuietlyInsideAHeader)
{
    const InstallConfig config = support::default_config();
    // Bytes behind a name's terminator are ignored.
    support::PayloadEntry first = support::entry("A.TXT", std::vector<uint8_t>(100, 0xAA));
    // A.TXT takes five bytes and its terminator the sixth, so the junk starts at index 6.
    memcpy(first.name + 6, "JUNK!!", 6);
    first.unpacked_size = 300;
    // Four stored bytes that unpack to none: the walk still has to skip the four to reach
    // LAST.BIN.
    support::PayloadEntry empty = support::entry("EMPTY.DAT", {0, 0, 0, 0});
    support::PayloadEntry last = support::entry("LAST.BIN", std::vector<uint8_t>(4000, 0x55));
    last.unpacked_size = 9000;
    std::vector<uint8_t> file = support::payload_file(800, config, {first, empty, last});

    struct Case {
        const char *what;
        size_t trailing;   // bytes of a further header, cut short
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"ends after the last entry", 0, {"A.TXT 300", "EMPTY.DAT 0", "LAST.BIN 9000"}},
        {"ends inside a header", ENTRY_HEADER_BYTES - 1, {"A.TXT 300", "EMPTY.DAT 0", "LAST.BIN 9000"}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = file;
        // One byte short of a full header is the longest tail that must still not count as an
        // entry.
        bytes.insert(bytes.end(), c.trailing, 'Z');
        int16_t handle = open_file(bytes);
        int32_t marker = locate_payload(handle);
        read_config(handle, marker);
        EXPECT_EQ(walk(handle), c.expected) << c.what;
        close_file(handle);
    }
}

TEST_F(PayloadTest, ZeroEntriesAndAFileCutInsideTheFirstHeader)
{
    const InstallConfig config = support::default_config();
    support::PayloadEntry only = support::entry("ONLY.TXT", std::vector<uint8_t>(50, 1));
    std::vector<uint8_t> whole = support::payload_file(900, config, {only});
    size_t first_header = 900 + MARKER_LENGTH + CONFIG_BYTES + PREAMBLE_BYTES;
    // The first length ends the file where a header would begin, the second 20 bytes into it. The
    // record before it is whole in both.
    for (size_t length : {first_header, first_header + 20}) {
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + (long)length);
        int16_t handle = open_file(bytes);
        int32_t marker = locate_payload(handle);
        ASSERT_EQ(marker, 900);
        read_config(handle, marker);
        EXPECT_TRUE(walk(handle).empty()) << length;
        close_file(handle);
    }
}

} // namespace

namespace {

TEST(NoPayloadInProcess, MessageOnlyAndScreenAndCursorUntouched)
{
    lzh::TempDir dir;
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
    };
    std::vector<uint8_t> beyond = support::payload_file(MAX_STUB_BYTES + 1, support::default_config(), {});
    const Case cases[] = {
        {"no marker", std::vector<uint8_t>(3000, 'x')},
        {"marker beyond the first 40,000 bytes", beyond},
        {"empty file", {}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(lzh::write_file(dir.file("setup"), c.file));
        support::CoreRun run(dir.file("setup"), dir.path);
        // A copy, because host_video_page points at the page the installer would draw on.
        std::vector<uint8_t> page_before(host_video_page(), host_video_page() + SCREEN_BYTES);
        uint8_t before[4], after[4];
        host_cursor_state(&before[0], &before[1], &before[2], &before[3]);
        run_installer();
        EXPECT_EQ(run.console(), "Error: SFX has no data!\n") << c.what;
        EXPECT_EQ(std::vector<uint8_t>(host_video_page(), host_video_page() + SCREEN_BYTES), page_before) << c.what;
        host_cursor_state(&after[0], &after[1], &after[2], &after[3]);
        EXPECT_EQ(memcmp(before, after, 4), 0) << c.what;
    }
    // A program path that cannot be opened ends the same way.
    support::CoreRun missing(dir.file("no-such-file"), dir.path);
    run_installer();
    EXPECT_EQ(missing.console(), "Error: SFX has no data!\n");
}

} // namespace
