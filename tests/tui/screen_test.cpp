// Screen primitives against the host's in-memory page and scripted keys.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tui/screen.h"
#include "tests/tui/page.h"

namespace {

// Checks the text-screen routines by drawing through them and reading the host's in-memory page
// back as characters and attributes. The fixture gives the tests a common start: a started host, a
// page shaded with 0xB1 in 0x17, and no half-read key. Tests that read keys queue the key words
// first, and what a message box showed is read from the page recorded at its key wait. The
// key-wait and heap logs outlive a call, so tests empty them before counting.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_start("screen_test");
        host_set_presenter(0);
        shade_page();
        // An extended key takes two get_key calls, so a scan code left over from an earlier test
        // would come back as this test's first key.
        drain_pending_scan_code();
    }
};

TEST_F(ScreenTest, CellAddressIsRowMajorWithTwoBytesACell)
{
    // The offset is (row - 1) * 160 + (column - 1) * 2; column 80 of row 25 gives 3840 + 158 =
    // 3998, the page's last cell.
    EXPECT_EQ(cell_address(1, 1), 0);
    EXPECT_EQ(cell_address(80, 1), 158);
    EXPECT_EQ(cell_address(1, 2), 160);
    EXPECT_EQ(cell_address(80, 25), 3998);
}

TEST_F(ScreenTest, PutTextPastColumn80ContinuesOnTheNextRow)
{
    // Columns 78 to 80 take ABC; D and E follow at columns 1 and 2 of row 4, because the rows are
    // contiguous in memory. Column 3 must keep its shading.
    put_text(78, 3, "ABCDE", 0x4E);
    EXPECT_EQ(row_text(3).substr(77), "ABC");
    EXPECT_EQ(row_text(4).substr(0, 3), "DE\xB1");
    EXPECT_EQ(attribute_at(80, 3), 0x4E);
    EXPECT_EQ(attribute_at(2, 4), 0x4E);
    EXPECT_EQ(attribute_at(3, 4), 0x17);

    std::vector<uint8_t> before = page_copy();
    put_text(10, 10, "", 0x70);
    EXPECT_EQ(page_copy(), before) << "an empty text writes nothing";
}

TEST_F(ScreenTest, FillRowsFillsFirstToEndMinusOne)
{
    // The end row is exclusive, so 26 covers row 25. This first fill gives the rows outside the
    // second one a known value.
    fill_rows(1, 26, ' ', 0x07);
    fill_rows(3, 24, 0xB1, 0x17);
    for (int row = 1; row <= 25; ++row) {
        bool filled = row >= 3 && row <= 23;
        for (int column = 1; column <= 80; ++column) {
            ASSERT_EQ(char_at(column, row), filled ? 0xB1 : ' ') << column << "," << row;
            ASSERT_EQ(attribute_at(column, row), filled ? 0x17 : 0x07) << column << "," << row;
        }
    }
    std::vector<uint8_t> before = page_copy();
    fill_rows(5, 5, 'X', 0x70);
    fill_rows(6, 4, 'X', 0x70);
    EXPECT_EQ(page_copy(), before) << "an end not above first writes nothing";
}

TEST_F(ScreenTest, WritesBeyondThePageAreDropped)
{
    std::vector<uint8_t> before = page_copy();
    put_text(1, 26, "below the screen", 0x70);
    fill_rows(26, 30, 'X', 0x70);
    EXPECT_EQ(page_copy(), before);
    fill_rows(20, 32767, 'X', 0x70);
    EXPECT_EQ(row_text(19), std::string(80, '\xB1'));
    EXPECT_EQ(row_text(25), std::string(80, 'X'));
    // Outside the box limits: only what lies on the page is drawn.
    draw_box(60, 22, 79, 26, 0x3F);
    EXPECT_EQ(char_at(61, 22), 0xDA);
}

// The completion box on a shaded screen, cell by cell.
TEST_F(ScreenTest, CompletionBoxFrameMarginsAndShadow)
{
    draw_box(2, 8, 76, 13, 0x3F);
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            SCOPED_TRACE(std::to_string(column) + "," + std::to_string(row));
            // Shading is the default expectation; the shadow branches change the attribute alone,
            // so they also demand that 0xB1 survives beneath.
            int character = 0xB1, attribute = 0x17;
            // The painted area runs from x1 to x2 + 1, here 2 to 77: a blank margin column on both
            // sides of the frame at 3 and 76.
            bool inside = column >= 2 && column <= 77 && row >= 8 && row <= 13;
            if (inside) {
                attribute = 0x3F;
                bool edge = row == 8 || row == 13;
                if (column == 2 || column == 77)
                    character = ' ';
                else if (edge && column == 3)
                    character = row == 8 ? 0xDA : 0xC0;
                else if (edge && column == 76)
                    character = row == 8 ? 0xBF : 0xD9;
                else if (edge)
                    character = 0xC4;
                else if (column == 3 || column == 76)
                    character = 0xB3;
                else
                    character = ' ';
            } else if ((column == 78 || column == 79) && row >= 9 && row <= 13) {
                attribute = 0x08;
            } else if (row == 14 && column >= 4 && column <= 79) {
                attribute = 0x08;
            }
            ASSERT_EQ(char_at(column, row), character);
            ASSERT_EQ(attribute_at(column, row), attribute);
        }
    }
}

// The boxes the installer draws: where the frame sides and the shadow fall.
TEST_F(ScreenTest, InstallerBoxesPlaceFrameAndShadow)
{
    // The expected columns are written out rather than computed: frame sides at x1 + 1 and x2,
    // bottom shadow from x1 + 2 to x2 + 3. For x1 = 7 and x2 = 73 that gives 8, 73, 9 and 76.
    struct Box {
        int x1, y1, x2, y2, attribute;
        int left_side, right_side;
        int shadow_first_column, shadow_last_column;
    };
    const Box boxes[] = {
        {2, 9, 75, 13, 0x4F, 3, 75, 4, 78},
        {2, 8, 75, 13, 0x4F, 3, 75, 4, 78},
        {2, 8, 76, 13, 0x3F, 3, 76, 4, 79},
        {7, 11, 73, 15, 0x38, 8, 73, 9, 76},
    };
    for (const Box &box : boxes) {
        SCOPED_TRACE("box at " + std::to_string(box.x1) + "," + std::to_string(box.y1));
        // The last box lies over the one before it: without new shading, column 6 of row 12 would
        // still hold 0x3F and fail the left-edge check.
        shade_page();
        draw_box(box.x1, box.y1, box.x2, box.y2, box.attribute);
        int mid = box.y1 + 1;
        EXPECT_EQ(char_at(box.x1, mid), ' ');
        EXPECT_EQ(char_at(box.left_side, mid), 0xB3);
        EXPECT_EQ(char_at(box.right_side, mid), 0xB3);
        EXPECT_EQ(char_at(box.x2 + 1, mid), ' ');
        EXPECT_EQ(attribute_at(box.x2 + 1, box.y2), box.attribute);
        EXPECT_EQ(attribute_at(box.x1 - 1, mid), 0x17);
        // Right shadow: rows y1 + 1 to y2, not the top row.
        EXPECT_EQ(attribute_at(box.x2 + 2, box.y1), 0x17);
        EXPECT_EQ(attribute_at(box.x2 + 3, box.y1), 0x17);
        for (int row = box.y1 + 1; row <= box.y2; ++row) {
            EXPECT_EQ(attribute_at(box.x2 + 2, row), 0x08) << row;
            EXPECT_EQ(attribute_at(box.x2 + 3, row), 0x08) << row;
        }
        EXPECT_EQ(attribute_at(box.x2 + 4, box.y2), 0x17);
        // Bottom shadow: keeps the characters, takes 0x08.
        int bottom = box.y2 + 1;
        EXPECT_EQ(attribute_at(box.shadow_first_column - 1, bottom), 0x17);
        for (int column = box.shadow_first_column; column <= box.shadow_last_column; ++column) {
            EXPECT_EQ(char_at(column, bottom), 0xB1) << column;
            EXPECT_EQ(attribute_at(column, bottom), 0x08) << column;
        }
        EXPECT_EQ(attribute_at(box.shadow_last_column + 1, bottom), 0x17);
    }
}

TEST_F(ScreenTest, MessageBoxesShowTheirLinesAndRestoreTheScreen)
{
    // A varied screen, so that any cell put back wrongly shows.
    for (int i = 0; i < SCREEN_BYTES; ++i)
        video_write_byte((uint16_t)i, (uint8_t)(i * 7 + 3));
    // The pattern repeats only after 256 bytes, so a copy shifted by one row shows too: its bytes
    // would be off by 160 * 7 mod 256 = 96.
    std::vector<uint8_t> before = page_copy();

    struct Case {
        const char *first, *second;
        int top_row;
        std::vector<std::pair<int, std::string>> lines;
    };
    const Case cases[] = {
        {"Only line", nullptr, 9, {{11, "Only line"}}},
        {"First line", "Second line", 8, {{10, "First line"}, {11, "Second line"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        // The low byte 0x71 is a character, so the one read that closes the box leaves no scan
        // code pending.
        const uint16_t key = 0x1071;
        host_script_keys(&key, 1);
        key_waits().clear();
        message_box(c.first, c.second);
        EXPECT_EQ(page_copy(), before);
        ASSERT_EQ(key_waits().size(), 1u) << "one key read";
        // The old screen is back by the time message_box returns, so its drawing can be seen only
        // in the copy taken while it waited.
        const std::vector<uint8_t> &shown = key_waits()[0].page;
        auto cell = [&](int column, int row) { return shown[(row - 1) * 160 + (column - 1) * 2]; };
        auto attr = [&](int column, int row) { return shown[(row - 1) * 160 + (column - 1) * 2 + 1]; };
        EXPECT_EQ(cell(3, c.top_row), 0xDA);
        EXPECT_EQ(attr(3, c.top_row), 0x4F);
        EXPECT_NE(cell(3, c.top_row - 1), 0xDA);
        EXPECT_EQ(cell(3, 13), 0xC0);
        for (const auto &line : c.lines) {
            for (size_t i = 0; i < line.second.size(); ++i) {
                EXPECT_EQ(cell(5 + (int)i, line.first), (uint8_t)line.second[i]);
                EXPECT_EQ(attr(5 + (int)i, line.first), 0x47);
            }
        }
    }
}

TEST_F(ScreenTest, ExtendedKeyReturnsZeroThenItsScanCode)
{
    // The low byte is the character and the high byte the scan code. A zero low byte makes one
    // word answer two calls: 0x4B00 gives 0, then 0x4B.
    const uint16_t keys[] = {0x1E61, 0x4B00, 0x1C0D};
    host_script_keys(keys, 3);
    EXPECT_EQ(get_key(), 'a');
    EXPECT_EQ(get_key(), 0);
    EXPECT_EQ(host_keys_left(), 1u);
    EXPECT_EQ(get_key(), 0x4B) << "the scan code comes without a read";
    EXPECT_EQ(host_keys_left(), 1u);
    EXPECT_EQ(get_key(), 13);
}

TEST_F(ScreenTest, MessageBoxClosedWithAnArrowLeavesItsScanCodePending)
{
    const uint16_t keys[] = {0x4800, 0x1E61};
    host_script_keys(keys, 2);
    // The box reads once and gets the arrow's 0, so 0x48 goes to the next get_key, ahead of the
    // queued 'a'.
    message_box("Arrow", nullptr);
    EXPECT_EQ(host_keys_left(), 1u);
    EXPECT_EQ(get_key(), 0x48);
    EXPECT_EQ(get_key(), 'a');
}

// Called once per refused destination: a block kept would starve the decoder later.
TEST_F(ScreenTest, MessageBoxGivesBackTheBlockItTook)
{
    const uint16_t key = 0x1071;
    heap_log() = HeapLog();
    host_script_keys(&key, 1);
    message_box("Only line", nullptr);
    ASSERT_EQ(heap_log().taken.size(), 1u);
    EXPECT_EQ(heap_log().taken[0].second, SCREEN_BYTES);
    EXPECT_EQ(heap_log().given_back, std::vector<void *>{heap_log().taken[0].first});

    // Without a block the message is still shown and waits for its key.
    heap_log() = HeapLog();
    heap_log().refuse = true;
    host_script_keys(&key, 1);
    key_waits().clear();
    message_box("No block", nullptr);
    // Switched off before the ASSERT below, which leaves the test on failure and could otherwise
    // leave later tests with refused blocks.
    heap_log().refuse = false;
    ASSERT_EQ(key_waits().size(), 1u);
    std::string shown;
    for (int column = 5; column < 13; ++column)
        shown += (char)key_waits()[0].page[(11 - 1) * 160 + (column - 1) * 2];
    EXPECT_EQ(shown, "No block");
    EXPECT_EQ(host_keys_left(), 0u);
}

TEST_F(ScreenTest, CursorPositionAndShapeRoundTrip)
{
    set_cursor_position(10, 13);
    set_cursor_shape(0x20, 0);
    uint8_t column, row, start, end;
    // The host reports the cursor from 0 while the screen calls count from 1, so 10, 13 reads back
    // as 9, 12 here and as 10, 13 below.
    host_cursor_state(&column, &row, &start, &end);
    EXPECT_EQ(column, 9);
    EXPECT_EQ(row, 12);
    EXPECT_EQ(start, 0x20);
    EXPECT_EQ(end, 0);

    int16_t c, r;
    get_cursor_position(&c, &r);
    EXPECT_EQ(c, 10);
    EXPECT_EQ(r, 13);
    set_cursor_shape(6, 7);
    get_cursor_shape(&start, &end);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 7);
}

TEST_F(ScreenTest, SaveAndRestoreCopyTheWholePage)
{
    std::vector<uint8_t> saved(SCREEN_BYTES);
    // The last cell is changed so that a copy ending short of bytes 3998 and 3999 shows.
    put_text(80, 25, "Z", 0x4E);
    save_screen(saved.data());
    EXPECT_EQ(saved, page_copy());
    fill_rows(1, 26, ' ', 0);
    restore_screen(saved.data());
    EXPECT_EQ(char_at(80, 25), 'Z');
    EXPECT_EQ(page_copy(), saved);
}

TEST_F(ScreenTest, ConsolePrintIsUntranslated)
{
    char captured[64];
    size_t length = 0;
    host_capture_console(captured, sizeof captured, &length);
    console_print("Done.\r\nnext\n");
    // Capture ends before the check, because captured and length are locals the host must not
    // write to after the test returns.
    host_capture_console(nullptr, 0, nullptr);
    EXPECT_EQ(std::string(captured, length), "Done.\r\nnext\n");
}

} // namespace
