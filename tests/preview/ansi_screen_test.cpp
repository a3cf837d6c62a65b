// ANSI art on the 80x25 welcome screen: colours and cursor moves give the
// cells ANSI.SYS would draw; malformed sequences name their byte offset.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/mksfx/ansi_screen.h"

namespace {

struct Page {
    uint8_t bytes[SCREEN_BYTES];
    uint8_t character(int column, int row) const { return bytes[(row - 1) * 160 + (column - 1) * 2]; }
    uint8_t attribute(int column, int row) const { return bytes[(row - 1) * 160 + (column - 1) * 2 + 1]; }
};

struct Cell {
    int column, row;
    char character;
    uint8_t attribute;
};

void expect_cells(const Page &page, const std::vector<Cell> &cells)
{
    for (const Cell &cell : cells) {
        SCOPED_TRACE("column " + std::to_string(cell.column) + " row " + std::to_string(cell.row));
        EXPECT_EQ(page.character(cell.column, cell.row), (uint8_t)cell.character);
        EXPECT_EQ(page.attribute(cell.column, cell.row), cell.attribute);
    }
}

TEST(AnsiScreen, ColoursAndCursorMovesGiveTheCells)
{
    const std::string art =
        "\x1b[44m\x1b[2J"                 // blue screen, cursor home
        "\x1b[1;33mAB"                    // bright yellow on blue at 1,1
        "\x1b[5;10H\x1b[0;31mC"           // CUP to column 10 row 5: red on black
        "\x1b[2AD"                        // CUU 2: row 3, column 11
        "\x1b[BE"                         // CUD 1: row 4, column 12
        "\x1b[3CF"                        // CUF 3: column 16
        "\x1b[5DG"                        // CUB 5: column 12 (over E)
        "\x1b[s\x1b[20;70f\x1b[5;7mH"     // save; HVP to 70,20; blink, reverse
        "\x1b[u\x1b[0mI"                  // restore to 13,4; reset
        "\r\n\x1b[42mJ\x1b[K"             // row 5 column 1; erase the rest of row 5 in green
        "\x1b[25;79HYZ\r\n";              // the last two cells; a line end after them is no error
    Page page;
    std::string error;
    ASSERT_TRUE(ansi_to_screen(art, page.bytes, &error)) << error;
    expect_cells(page, {
        {1, 1, 'A', 0x1E}, {2, 1, 'B', 0x1E}, {3, 1, ' ', 0x17},
        {10, 5, ' ', 0x27},                 // C was erased by EL: grey on green
        {11, 3, 'D', 0x04}, {12, 4, 'G', 0x04}, {16, 4, 'F', 0x04},
        {70, 20, 'H', 0xC0},                // reverse: black on grey background, blinking
        {13, 4, 'I', 0x07}, {1, 5, 'J', 0x27}, {2, 5, ' ', 0x27}, {80, 5, ' ', 0x27},
        {79, 25, 'Y', 0x27}, {80, 25, 'Z', 0x27}, {1, 6, ' ', 0x17},
    });
}

TEST(AnsiScreen, WrapsAtColumn80AndStopsAtRow25)
{
    Page page;
    std::string error;
    std::string line(80, 'x');
    ASSERT_TRUE(ansi_to_screen(line + "y\t|", page.bytes, &error)) << error;
    expect_cells(page, {{80, 1, 'x', 0x07}, {1, 2, 'y', 0x07}, {2, 2, ' ', 0x07}, {9, 2, '|', 0x07}});

    // Without wrap (either form ANSI.SYS takes) the cursor stays in column 80.
    for (const char *no_wrap : {"\x1b[=7l", "\x1b[?7l"}) {
        ASSERT_TRUE(ansi_to_screen(no_wrap + line + "y", page.bytes, &error)) << error;
        expect_cells(page, {{80, 1, 'y', 0x07}, {1, 2, ' ', 0x07}});
    }

    // 80 characters and a line end leave an empty row, as under DOS.
    ASSERT_TRUE(ansi_to_screen(line + "\r\nz", page.bytes, &error)) << error;
    EXPECT_EQ(page.character(1, 2), ' ');
    EXPECT_EQ(page.character(1, 3), 'z');

    std::string art = "\x1b[25;1H" + line;   // fills row 25; the cursor leaves the screen
    ASSERT_TRUE(ansi_to_screen(art + "\r\n", page.bytes, &error)) << error;
    EXPECT_FALSE(ansi_to_screen(art + "!", page.bytes, &error));
    EXPECT_EQ(error, "byte offset " + std::to_string(art.size()) + ": the text runs below row 25 (the screen does not scroll)");
}

TEST(AnsiScreen, TextEndsAtTheEndOfFileByteAndSauceIsIgnored)
{
    std::string sauce = "SAUCE00" + std::string(121, '\x1b');   // unparsable if it were read
    sauce[104] = 1;                                              // one comment line
    std::string comment = "COMNT" + std::string(64, '\x1b');
    Page page;
    std::string error;
    ASSERT_TRUE(ansi_to_screen("\x1b[32mok" + comment + sauce, page.bytes, &error)) << error;
    expect_cells(page, {{1, 1, 'o', 0x02}, {2, 1, 'k', 0x02}, {3, 1, ' ', 0x07}});
    ASSERT_TRUE(ansi_to_screen("ok\x1a\x1b[99Zanything", page.bytes, &error)) << error;
    EXPECT_EQ(page.character(3, 1), ' ');
}

TEST(AnsiScreen, MalformedSequencesNameTheirOffset)
{
    const struct {
        std::string art;
        std::string error;
    } cases[] = {
        {"ab\x1b(B", "byte offset 2: ESC is not followed by '['"},
        {"abc\x1b[1;3", "byte offset 3: the escape sequence is cut off by the end of the text"},
        {"\x1b[1m\x1b[38;5;1m", "byte offset 4: SGR parameter 38 is not one ANSI.SYS knows"},
        {"x\x1b[2 q", "byte offset 1: the escape sequence holds ' ' where a digit, ';' or a command letter belongs"},
        {"\x1b[5Z", "byte offset 0: ESC[...Z is not an ANSI.SYS sequence"},
        {"\x1b[=25h", "byte offset 0: mode 25 is not one ANSI.SYS sets"},
        // The modes of a VT100, which ANSI.SYS does not have.
        {"ok\x1b[4h", "byte offset 2: ESC[4h sets a terminal mode ANSI.SYS does not have"},
        {"\x1b[?1h", "byte offset 0: ESC[?1h sets a terminal mode ANSI.SYS does not have"},
        {"\x1b[?6l", "byte offset 0: ESC[?6l sets a terminal mode ANSI.SYS does not have"},
        {"\x1b[?25h", "byte offset 0: ESC[?25h sets a terminal mode ANSI.SYS does not have"},
        {"\x1b[3J", "byte offset 0: ESC[3J is not an erase ANSI.SYS knows"},
        {"\x1b[123456A", "byte offset 0: a parameter of the escape sequence is too large"},
    };
    for (const auto &c : cases) {
        Page page;
        std::string error;
        EXPECT_FALSE(ansi_to_screen(c.art, page.bytes, &error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
