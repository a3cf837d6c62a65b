// Crunched screen decoding, the progress template and its live fields.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tests/tui/page.h"
#include "tui/progress.h"
#include "tui/screen.h"

namespace {

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_start("progress_test");
        host_set_presenter(0);
        shade_page();
    }
};

// The page the template must give, built from its description region by region.
std::vector<uint8_t> expected_template()
{
    std::vector<uint8_t> page(SCREEN_BYTES);
    // Later calls paint over earlier ones, so the order below matters: background, frame, texts,
    // shadow.
    auto put = [&](int column, int row, int character, int attribute) {
        page[(row - 1) * 160 + (column - 1) * 2] = (uint8_t)character;
        page[(row - 1) * 160 + (column - 1) * 2 + 1] = (uint8_t)attribute;
    };
    auto run = [&](int first, int last, int row, int character, int attribute) {
        for (int column = first; column <= last; ++column)
            put(column, row, character, attribute);
    };
    auto text = [&](int column, int row, const char *s, int attribute) {
        for (; *s; ++s)
            put(column++, row, (uint8_t)*s, attribute);
    };
    // Rows 1 to 24 and then row 25 cover the whole page, so no cell keeps the zero it was created
    // with.
    for (int row = 1; row <= 24; ++row)
        run(1, 80, row, 0xB1, 0x17);
    run(1, 80, 25, ' ', 0x17);
    for (int row = 7; row <= 15; ++row)
        put(8, row, ' ', 0x17);

    put(9, 7, 0xDA, 0x1F);
    put(10, 7, 0xC4, 0x1F);
    put(11, 7, ' ', 0x1F);
    // These 32 characters end at column 43, and the frame line goes on at 44.
    text(12, 7, "Please wait - extracting files! ", 0x1E);
    run(44, 69, 7, 0xC4, 0x1F);
    put(70, 7, 0xBF, 0x1F);
    put(71, 7, ' ', 0x1F);
    for (int row : {8, 11, 14}) {
        put(9, row, 0xB3, 0x1F);
        run(10, 69, row, ' ', 0x1F);
        put(70, row, 0xB3, 0x1F);
        put(71, row, ' ', 0x1F);
    }
    // The field rows differ from rows 8, 11 and 14 in their attribute from column 12 on. Blanks
    // look alike in 0x17 and 0x1F, but the comparison covers attribute bytes as well.
    for (int row : {9, 10, 12, 13}) {
        put(9, row, 0xB3, 0x1F);
        run(10, 11, row, ' ', 0x1F);
        run(12, 69, row, ' ', 0x17);
        put(70, row, 0xB3, 0x1F);
        put(71, row, ' ', 0x1F);
    }
    text(12, 9, "Current file", 0x17);
    put(28, 9, ':', 0x17);
    text(12, 10, "Percent complete:", 0x17);
    text(34, 10, "[ ", 0x1F);
    // The empty bar: 30 cells in columns 36 to 65, the ones update_bar fills.
    run(36, 65, 10, 0xB0, 0x17);
    text(67, 10, "]  ", 0x1F);
    text(12, 12, "Number", 0x17);
    put(28, 12, ':', 0x17);
    text(36, 12, "Current:", 0x17);
    text(12, 13, "Of (total files):", 0x17);
    put(9, 15, 0xC0, 0x1F);
    run(10, 69, 15, 0xC4, 0x1F);
    put(70, 15, 0xD9, 0x1F);
    put(71, 15, ' ', 0x1F);
    // The panel spans columns 8 to 71 and rows 7 to 15. Its shadow lies two columns to the right
    // and one row down, which gives columns 72 and 73 here and row 16 below.
    for (int row = 8; row <= 15; ++row)
        run(72, 73, row, 0xB1, 0x08);
    run(10, 73, 16, 0xB1, 0x08);
    return page;
}

TEST_F(ProgressTest, TemplateDecodesToEveryCellOfTheScreen)
{
    // A sentinel page: any cell the template does not write would show.
    video_fill_cells(0, 0x01, 0xEE, SCREEN_BYTES / 2);
    uncrunch(progress_template, cell_address(1, 1), PROGRESS_TEMPLATE_BYTES);
    std::vector<uint8_t> expected = expected_template(), page = page_copy();
    for (int offset = 0; offset < SCREEN_BYTES; offset += 2) {
        // Offset 330 gives column 330 % 160 / 2 + 1 = 6 and row 330 / 160 + 1 = 3.
        int column = offset % 160 / 2 + 1, row = offset / 160 + 1;
        ASSERT_EQ(page[offset], expected[offset]) << "character at " << column << "," << row;
        ASSERT_EQ(page[offset + 1], expected[offset + 1]) << "attribute at " << column << "," << row;
    }
    // The 384th byte is the final foreground 0: one byte fewer draws the same.
    video_fill_cells(0, 0x01, 0xEE, SCREEN_BYTES / 2);
    uncrunch(progress_template, 0, PROGRESS_TEMPLATE_BYTES - 1);
    EXPECT_EQ(page_copy(), expected);
}

struct CrunchCase {
    const char *name;
    std::vector<uint8_t> data;
    int destination_column, destination_row;
    // Expected cells from the destination on, as (character, attribute) pairs.
    std::vector<std::pair<int, int>> cells;
    // Counted in cells from the destination. Only this one cell is read, enough to catch a run
    // that is one cell too long.
    int untouched_from; // cells after the expected ones that stay as they were
};

TEST_F(ProgressTest, CrunchedCodes)
{
    // A count byte of n draws n + 1 cells, so 0xFF gives 256, more than three screen rows.
    std::vector<std::pair<int, int>> run256(256, {'#', 0x07});
    // The attribute starts at 0 in each call, as the case without a colour code shows. In the
    // background case, blink 0x80, background 3 and foreground 0x0E add up to 0xBE; 0x15 changes
    // just the background, giving 0xDE, and 0x02 just the foreground, giving 0xD2.
    const CrunchCase cases[] = {
        {"run count 0 writes one cell", {0x07, 0x19, 0x00, 0x1A, 0x00, 'x'}, 1, 1,
         {{' ', 0x07}, {'x', 0x07}}, 2},
        {"run count 255 writes 256 cells", {0x07, 0x1A, 0xFF, '#'}, 1, 1, run256, 256},
        {"codes 0x1C to 0x1F change nothing", {0x1E, 0x1C, 'a', 0x1D, 0x1F, 'b'}, 1, 1,
         {{'a', 0x00}, {'b', 0x00}}, 2},
        {"two blinks restore the attribute", {0x0C, 0x1B, 'a', 0x1B, 'b'}, 1, 1,
         {{'a', 0x8C}, {'b', 0x0C}}, 2},
        {"background keeps foreground and blink", {0x1B, 0x0E, 0x13, 'a', 0x15, 'b', 0x02, 'c'}, 1, 1,
         {{'a', 0xBE}, {'b', 0xDE}, {'c', 0xD2}}, 3},
        {"a run carries on past the row's end", {0x07, 0x1A, 0x04, '-'}, 78, 1,
         {{'-', 0x07}, {'-', 0x07}, {'-', 0x07}, {'-', 0x07}, {'-', 0x07}}, 5},
    };
    for (const CrunchCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Shaded again for each case, because an untouched cell is recognised by this fill.
        shade_page();
        uint16_t destination = cell_address(c.destination_column, c.destination_row);
        uncrunch(c.data.data(), destination, (uint16_t)c.data.size());
        for (size_t i = 0; i < c.cells.size(); ++i) {
            ASSERT_EQ(video_read_byte(destination + i * 2), c.cells[i].first) << "cell " << i;
            ASSERT_EQ(video_read_byte(destination + i * 2 + 1), c.cells[i].second) << "cell " << i;
        }
        uint16_t after = (uint16_t)(destination + c.untouched_from * 2);
        EXPECT_EQ(video_read_byte(after), 0xB1);
        EXPECT_EQ(video_read_byte(after + 1), 0x17);
    }
}

TEST_F(ProgressTest, NewLineReturnsToTheDestinationsColumn)
{
    // 0x18 goes down one row and back to column 5, where the drawing began, not to column 1. So d
    // lands in row 4, and the two codes in a row skip row 5 and put e in row 6.
    const uint8_t data[] = {0x07, 'a', 'b', 'c', 0x18, 'd', 0x18, 0x18, 'e'};
    uncrunch(data, cell_address(5, 3), sizeof data);
    EXPECT_EQ(row_text(3).substr(4, 3), "abc");
    // The shaded cells on both sides pin d to column 5.
    EXPECT_EQ(row_text(4).substr(3, 3), "\xB1" "d\xB1");
    EXPECT_EQ(row_text(5), std::string(80, '\xB1'));
    EXPECT_EQ(row_text(6).substr(3, 3), "\xB1" "e\xB1");
}

// Run codes cut off by the length: the bytes behind it would draw visibly if read.
TEST_F(ProgressTest, TruncatedRunCodesReadNothingPastTheLength)
{
    struct Case {
        std::vector<uint8_t> stream;
        uint16_t length;
    };
    // Length 2 cuts the stream after the run code, so the count is missing. Length 3 leaves 0x1A
    // with a count but no character; 0x19 would be complete there, so it has no such case.
    const Case cases[] = {
        {{0x07, 0x19, 0x05, 'X'}, 2},
        {{0x07, 0x1A, 0x05, 'X'}, 2},
        {{0x07, 0x1A, 0x05, 'X'}, 3},
    };
    for (const Case &c : cases) {
        shade_page();
        std::vector<uint8_t> before = page_copy();
        uncrunch(c.stream.data(), 0, c.length);
        EXPECT_EQ(page_copy(), before) << "length " << c.length;
    }
    std::vector<uint8_t> before = page_copy();
    uncrunch(progress_template, 0, 0);
    EXPECT_EQ(page_copy(), before) << "length 0 draws nothing";
}

TEST_F(ProgressTest, StatusLineForAFiveCharacterTitle)
{
    draw_progress_screen("Tools");
    std::string row = row_text(25);
    EXPECT_EQ(row, " Tools Installation Program" + std::string(53, ' '));
    for (int column = 1; column <= 80; ++column) {
        bool highlighted = (column >= 2 && column <= 6) || (column >= 8 && column <= 27);
        EXPECT_EQ(attribute_at(column, 25), highlighted ? 0x1E : 0x17) << column;
    }
}

TEST_F(ProgressTest, PercentOf)
{
    struct Case {
        uint32_t done, total;
        int16_t bar, number;
    };
    // The result is rounded down twice, first to a whole percentage and then to the scale. 39 of
    // 1000 is 3 percent, and 3 * 99 / 100 gives 2, where a single division would give 3. 40 of
    // 1000 is 4 percent, which gives 1 of 30 and 3 of 99. A total of 0 counts as complete, and a
    // count above the total is held at the full scale.
    const Case cases[] = {
        {0, 1000, 0, 0},    {39, 1000, 0, 2},    {40, 1000, 1, 3}, {500, 1000, 15, 49},
        {999, 1000, 29, 98}, {1000, 1000, 30, 99}, {0, 0, 30, 99},   {12345, 0, 30, 99},
        {0, 7, 0, 0},       {5000, 100, 30, 99},
        // Beyond 21,474,836 bytes 100 times the count no longer fits in 31 bits.
        {21474837, 42949674, 15, 49}, {3000000000u, 4000000000u, 22, 74},
        {0x7FFFFFFFu, 0xFFFFFFFFu, 14, 48}, {0xFFFFFFFEu, 0xFFFFFFFFu, 29, 98},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 30, 99}, {1, 0xFFFFFFFFu, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(percent_of(c.done, c.total, 30), c.bar) << c.done << "/" << c.total;
        EXPECT_EQ(percent_of(c.done, c.total, 99), c.number) << c.done << "/" << c.total;
    }
}

TEST_F(ProgressTest, UpdateBarDrawsCellsAndNumber)
{
    struct Case {
        uint32_t done, total;
        int full_cells;
        const char *number;
    };
    const Case cases[] = {
        {39, 1000, 0, "2 "}, {40, 1000, 1, "3 "}, {500, 1000, 15, "49"},
        {999, 1000, 29, "98"}, {1000, 1000, 30, "99"}, {0, 0, 30, "99"},
        {3000000000u, 4000000000u, 22, "74"}, {0xFFFFFFFEu, 0xFFFFFFFFu, 29, "98"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + "/" + std::to_string(c.total));
        // A fresh template empties the bar, so cells filled by the case before cannot pass for
        // this one's.
        uncrunch(progress_template, 0, PROGRESS_TEMPLATE_BYTES);
        progress_done = c.done;
        progress_total = c.total;
        update_bar();
        std::string row = row_text(10);
        // String indexes count from 0: the number at index 29 is in column 30, and the bar at
        // index 35 starts in column 36.
        EXPECT_EQ(row.substr(29, 2), c.number);
        EXPECT_EQ(row.substr(35, 30),
                  std::string(c.full_cells, '\xDB') + std::string(30 - c.full_cells, '\xB0'));
        EXPECT_EQ(attribute_at(30, 10), 0x1F);
        EXPECT_EQ(attribute_at(36, 10), 0x17);
        EXPECT_EQ(attribute_at(65, 10), 0x17);
        // The blank and the bracket right behind the bar must survive even a full one.
        EXPECT_EQ(row.substr(65, 2), " ]");
    }
}

TEST_F(ProgressTest, DroppingPercentageLeavesNoStaleDigit)
{
    uncrunch(progress_template, 0, PROGRESS_TEMPLATE_BYTES);
    progress_total = 1000;
    progress_done = 1000;
    update_bar();
    EXPECT_EQ(row_text(10).substr(29, 2), "99");
    // 60 of 1000 is 6 percent, and 6 * 99 / 100 gives 5. That is one digit where 99 stood, so a
    // blank has to cover the second 9.
    progress_done = 60;
    update_bar();
    EXPECT_EQ(row_text(10).substr(29, 2), "5 ");
}

TEST_F(ProgressTest, CountsOutsideTheirRangeStayInsideTheBar)
{
    // Read as signed 32-bit numbers, the last two totals are negative: -1 and the lowest value
    // there is.
    const uint32_t totals[] = {100, 0xFFFFFFFFu, 0x80000000u};
    // 0x20000000 * 100 is 0x80000000 modulo 2^32: divided by a total of -1
    // that quotient would trap the processor.
    const uint32_t dones[] = {5000, 0x20000000u, 7};
    for (uint32_t total : totals) {
        for (uint32_t done : dones) {
            uncrunch(progress_template, 0, PROGRESS_TEMPLATE_BYTES);
            progress_total = total;
            progress_done = done;
            update_bar();
            std::string row = row_text(10);
            // Column 65, the bar's last cell, is compared with itself, so this checks the two
            // cells after it. Whether the bar reaches its end is left open, and the next line
            // accepts a full or an empty block.
            EXPECT_EQ(row.substr(64, 3), std::string(1, row[64]) + " ]") << done << "/" << total;
            EXPECT_TRUE(row[64] == '\xDB' || row[64] == '\xB0');
        }
    }
}

TEST_F(ProgressTest, FileFieldsPadTheNameAndEmptyTheBar)
{
    progress_file_count = 12;
    uncrunch(progress_template, 0, PROGRESS_TEMPLATE_BYTES);
    show_file_fields(1, "LONGNAME.EXE");
    progress_total = 100;
    progress_done = 100;
    update_bar();
    show_file_fields(2, "A.TXT");
    std::string row9 = row_text(9);
    EXPECT_EQ(row9.substr(29, 12), "A.TXT       ");
    for (int column = 30; column <= 41; ++column)
        EXPECT_EQ(attribute_at(column, 9), 0x1F) << column;
    EXPECT_EQ(row_text(10).substr(35, 30), std::string(30, '\xB0'));
    EXPECT_EQ(row_text(10).substr(29, 2), "99") << "the number waits for the next update_bar";
    EXPECT_EQ(row_text(12).substr(29, 2), "2 ");
    EXPECT_EQ(attribute_at(30, 12), 0x1F);
    EXPECT_EQ(attribute_at(31, 12), 0x17) << "digits only";
    EXPECT_EQ(row_text(13).substr(29, 3), "12 ");
    EXPECT_EQ(attribute_at(31, 13), 0x1F);
    EXPECT_EQ(attribute_at(32, 13), 0x17);

    show_file_fields(-7, "NAME-LONGER-THAN-12");
    EXPECT_EQ(row_text(9).substr(29, 13), "NAME-LONGER-" + std::string(1, ' '));
    EXPECT_EQ(row_text(12).substr(29, 3), "-7 ");
}

TEST_F(ProgressTest, ActivityTexts)
{
    struct Case {
        int16_t kind;
        const char *text;
    };
    // Both texts are 15 characters long, so each covers the other completely in columns 45 to 59.
    // The page is not redrawn between cases, and column 60 must keep its shading.
    const Case cases[] = {{1, "Extracting     "}, {0, "Reading/Writing"}, {2, "Reading/Writing"}};
    for (const Case &c : cases) {
        show_activity(c.kind);
        EXPECT_EQ(row_text(12).substr(44, 16), std::string(c.text) + "\xB1") << c.kind;
        EXPECT_EQ(attribute_at(45, 12), 0x1F);
        EXPECT_EQ(attribute_at(59, 12), 0x1F);
    }
}

} // namespace
