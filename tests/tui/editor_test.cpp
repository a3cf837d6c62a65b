// The line editor, driven by scripted keys; the screen and cursor are read at
// every key wait.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tests/support/pc_keys.h"
#include "tests/tui/page.h"
#include "tui/editor.h"
#include "tui/screen.h"

namespace {

// A character key as the keyboard gives it (the scan code does not matter here).
uint16_t ch(char c)
{
    // The step through uint8_t keeps characters above 0x7F from being sign-extended: '\xE9' gives
    // 0x00E9, not 0xFFE9.
    return (uint16_t)(uint8_t)c;
}

// Columns and rows count from 1, so the field covers columns 10 to 71 of row 13.
const int FIELD_COLUMN = 10, FIELD_ROW = 13, FIELD_WIDTH = 62;
const uint8_t FIELD_ATTRIBUTE = 0x17;

// What one call gave back: the result, 1 after Enter and -1 after Esc in these tests, and the text
// buffer as the call left it.
struct Edit {
    int16_t result;
    std::string text;
};

// Runs edit_line against the host's in-memory screen. edit() scripts the keys and empties the
// record, the wrapper in page.cpp stores a KeyWait just before each key is read, and the tests
// look at those waits afterwards. The wait at index n thus shows the effect of the n scripted keys
// before it, and index 0 the field as first drawn.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_start("editor_test");
        host_set_presenter(0);
        // This backdrop differs from the field in character and attribute, so a cell drawn outside
        // the field shows.
        video_fill_cells(0, 0xB1, 0x30, SCREEN_BYTES / 2);
        // A scan code left pending by an earlier test would otherwise reach edit_line as its first
        // key.
        drain_pending_scan_code();
    }

    // Runs the editor on a copy of proposed; a script that runs out ends it with Esc.
    Edit edit(const std::string &proposed, const std::vector<uint16_t> &keys, int width = FIELD_WIDTH)
    {
        // Must stay larger than the longest proposed text, 280 characters here, plus its NUL.
        std::vector<char> text(300, 0);
        memcpy(text.data(), proposed.c_str(), proposed.size() + 1);
        host_script_keys(keys.data(), keys.size());
        key_waits().clear();
        int16_t result = edit_line(text.data(), FIELD_COLUMN, FIELD_ROW, (int16_t)width, FIELD_ATTRIBUTE);
        return {result, std::string(text.data())};
    }

    // What the field showed at a key wait: its width in characters.
    static std::string field_at(const KeyWait &wait, int width = FIELD_WIDTH)
    {
        // A row is 160 bytes, two per cell with the character first: column 10 of row 13 is byte
        // 12 * 160 + 9 * 2 = 1938.
        std::string shown;
        for (int i = 0; i < width; ++i)
            shown += (char)wait.page[(FIELD_ROW - 1) * 160 + (FIELD_COLUMN - 1 + i) * 2];
        return shown;
    }

    // The text must not be longer than width: the subtraction is unsigned and would wrap to a huge
    // count.
    static std::string padded(const std::string &text, int width = FIELD_WIDTH)
    {
        return text + std::string(width - text.size(), ' ');
    }

    // Screen column of the cursor at a key wait.
    static int cursor_column(const KeyWait &wait) { return wait.column + 1; }
};

TEST_F(EditorTest, ProposedTextIsShownWithTheInsertCursorAtItsEnd)
{
    Edit e = edit("C:\\TOOLS", {});
    // No key is scripted, so the single wait is the one that the closing Esc answers.
    ASSERT_EQ(key_waits().size(), 1u);
    const KeyWait &wait = key_waits()[0];
    EXPECT_EQ(field_at(wait), padded("C:\\TOOLS"));
    for (int i = 0; i < FIELD_WIDTH; ++i)
        EXPECT_EQ(wait.page[(FIELD_ROW - 1) * 160 + (FIELD_COLUMN - 1 + i) * 2 + 1], FIELD_ATTRIBUTE) << i;
    EXPECT_EQ(wait.page[(FIELD_ROW - 1) * 160 + (FIELD_COLUMN - 2) * 2], 0xB1) << "left of the field";
    EXPECT_EQ(wait.page[(FIELD_ROW - 1) * 160 + (FIELD_COLUMN + FIELD_WIDTH - 1) * 2], 0xB1)
        << "right of the field";
    // Eight characters from column 10 fill columns 10 to 17, which puts the cursor on 18.
    EXPECT_EQ(cursor_column(wait), 18);
    EXPECT_EQ(wait.row + 1, 13);
    EXPECT_EQ(wait.start_line, 4);
    EXPECT_EQ(wait.end_line, 7);
    EXPECT_EQ(e.result, -1);
    EXPECT_EQ(e.text, "C:\\TOOLS");
}

// Each case: keys typed into C:\TOOLS (unless stated), the result, the text
// returned and, at the wait after the last key, the field and cursor column.
struct EditCase {
    const char *name;
    std::string proposed;
    std::vector<uint16_t> keys;
    int16_t result;
    // After Esc this is the proposed text, even where field_after shows edits.
    std::string text;
    std::string field_after;
    int cursor_after;
};

// The first key decides what happens to the proposed text. A character typed first replaces it
// all, while F1, Home, End or Left keeps it for editing, which is why many scripts begin with one
// of these.
TEST_F(EditorTest, KeyScripts)
{
    const std::string tools = "C:\\TOOLS";
    // One character short of the 62-cell field. Typing b at the end fills column 71 and the cursor
    // stays there, so c replaces the b, and the Del after it leaves the C in place.
    const std::string long61(61, 'A');
    std::string long61_replaced = long61;
    // Away from the end, 61 characters already count as full: z replaces the A at index 5, five
    // Rights from Home, and pushes nothing along.
    long61_replaced[5] = 'Z';
    // The last case, traced: Home and Ins make d replace the C, giving D:\TOOLS; End and x append
    // to D:\TOOLSX; the second Ins returns to inserting, so e at Home gives ED:\TOOLSX with the
    // cursor on column 11.
    const EditCase cases[] = {
        {"first key d replaces the text", tools, {ch('d')}, -1, tools, "D", 11},
        {"first key space empties the field", tools, {ch(' ')}, -1, tools, "", 10},
        {"F1 first keeps the text", tools, {KEY_F1, ch('x'), KEY_ENTER}, 1, "C:\\TOOLSX", "C:\\TOOLSX", 19},
        {"Left first moves onto the S", tools, {KEY_LEFT, ch('x'), KEY_ENTER}, 1, "C:\\TOOLXS", "C:\\TOOLXS", 18},
        {"Enter first returns the text", tools, {KEY_ENTER}, 1, tools, tools, 18},
        {"Esc after edits leaves the text", tools, {KEY_END, ch('a'), KEY_BACKSPACE, KEY_BACKSPACE, KEY_ESC},
         -1, tools, "C:\\TOOL", 17},
        {"lower case comes out as capitals", tools, {KEY_END, ch('a'), ch('z'), ch('1'), KEY_ENTER}, 1,
         "C:\\TOOLSAZ1", "C:\\TOOLSAZ1", 21},
        {"refused characters change nothing", tools,
         {KEY_END, ch(' '), ch('"'), ch('*'), ch('+'), ch(','), ch('/'), ch(';'), ch('<'), ch('='),
          ch('>'), ch('?'), ch('['), ch(']'), ch('^'), ch('|'), KEY_ENTER},
         1, tools, tools, 18},
        {"Tab is taken in", tools, {KEY_END, KEY_TAB, KEY_ENTER}, 1, "C:\\TOOLS\t", "C:\\TOOLS\t", 19},
        {"other path characters are taken in", "", {ch('d'), ch(':'), ch('\\'), ch('.'), ch('_'), ch('\xE9'), KEY_ENTER},
         1, "D:\\._\xE9", "D:\\._\xE9", 16},
        {"Backspace and Del delete", "ABCD", {KEY_END, KEY_BACKSPACE, KEY_HOME, KEY_DEL, KEY_ENTER}, 1, "BC", "BC", 10},
        {"Backspace at the first cell does nothing", tools, {KEY_HOME, KEY_BACKSPACE, KEY_ENTER}, 1, tools, tools, 10},
        {"Del at the end does nothing", tools, {KEY_END, KEY_DEL, KEY_ENTER}, 1, tools, tools, 18},
        {"Right stops at the end of the text", tools, {KEY_RIGHT, KEY_RIGHT}, -1, tools, tools, 18},
        {"Left stops at the first cell", "AB", {KEY_LEFT, KEY_LEFT, KEY_LEFT}, -1, "AB", "AB", 10},
        {"Home and End", tools, {KEY_HOME, KEY_RIGHT, KEY_RIGHT, ch('x'), KEY_END, ch('y'), KEY_ENTER}, 1,
         "C:X\\TOOLSY", "C:X\\TOOLSY", 20},
        {"insert at the field's end fills the last cell, then replaces it", long61,
         {KEY_END, ch('b'), ch('c'), KEY_DEL, KEY_ENTER}, 1, long61 + "C", long61 + "C", 71},
        {"insert with a full field in the middle overwrites", long61,
         {KEY_HOME, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, ch('z'), KEY_ENTER}, 1,
         long61_replaced, long61_replaced, 16},
        {"Right stops at the field's last cell", long61 + "Q",
         {KEY_HOME, KEY_END, KEY_RIGHT, KEY_RIGHT}, -1, long61 + "Q", long61 + "Q", 71},
        {"overwrite mode replaces and appends", tools,
         {KEY_HOME, KEY_INS, ch('d'), KEY_END, ch('x'), KEY_INS, KEY_HOME, ch('e'), KEY_ENTER}, 1,
         "ED:\\TOOLSX", "ED:\\TOOLSX", 11},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        Edit e = edit(c.proposed, c.keys);
        EXPECT_EQ(e.result, c.result);
        EXPECT_EQ(e.text, c.text);
        // The counts are equal when the last key ends the call, and one higher when Esc has to.
        // The assertion also guards back() below against an empty record.
        ASSERT_GE(key_waits().size(), c.keys.size());
        // With the script used up the last wait is the Esc that ended the call;
        // otherwise it is the final key's own wait: either way, after the keys before it.
        const KeyWait &last = key_waits().back();
        EXPECT_EQ(field_at(last), padded(c.field_after));
        EXPECT_EQ(cursor_column(last), c.cursor_after);
        // A leftover key would mean that the call ended before the script did.
        EXPECT_EQ(host_keys_left(), 0u);
    }
}

TEST_F(EditorTest, InsertKeySwitchesTheCursorShape)
{
    edit("AB", {KEY_INS, ch('x'), KEY_INS});
    // Three scripted keys and the closing Esc.
    ASSERT_EQ(key_waits().size(), 4u);
    // A shape change shows one wait after its key: 4 before the first Ins, 6 before x and before
    // the second Ins, 4 before Esc.
    const uint8_t starts[] = {4, 6, 6, 4};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(key_waits()[i].start_line, starts[i]) << "wait " << i;
        EXPECT_EQ(key_waits()[i].end_line, 7) << "wait " << i;
    }
    EXPECT_EQ(field_at(key_waits()[2]), padded("ABX")) << "appended in overwrite mode";
}

TEST_F(EditorTest, PendingScanCodeArrivesAsTheLetterM)
{
    // Right has character code 0, so get_key returns 0 and keeps the scan code 0x4D for its next
    // call. edit_line then gets 0x4D, the letter M, as its first key, and it replaces the proposed
    // text like any typed character.
    const uint16_t right = KEY_RIGHT;
    host_script_keys(&right, 1);
    EXPECT_EQ(get_key(), 0); // a single-read wait, as on the welcome screen
    Edit e = edit("C:\\TOOLS", {KEY_ENTER});
    EXPECT_EQ(e.result, 1);
    EXPECT_EQ(e.text, "M");
}

TEST_F(EditorTest, TextOfExactlyTheWidth)
{
    struct Case {
        std::vector<uint16_t> keys;
        int cursor_after;
    };
    // Four cells from column 10 end at column 13, so 14 lies one past the field.
    const Case cases[] = {
        {{}, 14},         // before any key: just right of the field
        {{KEY_F1}, 13},   // any key that does not end the call: the last cell
        {{KEY_END}, 13},
        {{KEY_HOME, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, 13},
    };
    for (const Case &c : cases) {
        Edit e = edit("ABCD", c.keys, 4);
        EXPECT_EQ(field_at(key_waits().back(), 4), "ABCD");
        EXPECT_EQ(cursor_column(key_waits().back()), c.cursor_after) << c.keys.size() << " keys";
        EXPECT_EQ(e.result, -1);
    }
    // The text already fills the field, so z replaces the last character instead of being added.
    Edit e = edit("ABCD", {KEY_END, ch('z'), KEY_ENTER}, 4);
    EXPECT_EQ(e.text, "ABCZ");
}

TEST_F(EditorTest, CallersCursorIsPutBack)
{
    // Positions are set counting from 1 and read back counting from 0: 3, 4 returns as 2, 3.
    set_cursor_position(3, 4);
    // Neither editor shape starts at 0x20, so one left behind by the call would show.
    set_cursor_shape(0x20, 0);
    edit("C:\\", {ch('x'), KEY_INS, KEY_ENTER});
    uint8_t column, row, start, end;
    host_cursor_state(&column, &row, &start, &end);
    EXPECT_EQ(column, 2);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(start, 0x20);
    EXPECT_EQ(end, 0);
}

// An earlier, longer text must not join a later call's text when the field fills up.
TEST_F(EditorTest, EarlierCallsLeaveNothingBehind)
{
    // The 200 Qs are longer than anything the second call handles. That call grows AB to exactly
    // its 5 cells, the point where a missing terminator would let old text show.
    edit(std::string(200, 'Q'), {KEY_ENTER}, 250);
    Edit e = edit("AB", {KEY_END, ch('c'), ch('d'), ch('e'), KEY_ENTER}, 5);
    EXPECT_EQ(e.result, 1);
    EXPECT_EQ(e.text, "ABCDE");
}

TEST_F(EditorTest, WidthsAndTextsBeyondTheBufferStayInside)
{
    // The result is 255 characters long although 280 were proposed and a width of 400 asked for.
    // The last one is first replaced by X and then by Y.
    Edit wide = edit(std::string(280, 'W'), {KEY_END, ch('x'), ch('y'), KEY_ENTER}, 400);
    EXPECT_EQ(wide.result, 1);
    EXPECT_EQ(wide.text, std::string(254, 'W') + "Y");
    // A width of 0 acts as one cell: x replaces AB, then y replaces x.
    Edit none = edit("AB", {ch('x'), ch('y'), KEY_ENTER}, 0);
    EXPECT_EQ(none.text, "Y");
}

TEST_F(EditorTest, Helpers)
{
    char buffer[16];
    memcpy(buffer, "AB\0XYZ\0", 8);
    // The first NUL is at index 2, so indexes 3 and 4 are cleared, while Z at index 5 lies past
    // the width and stays.
    clear_tail(buffer, 5);
    EXPECT_EQ(std::string(buffer, 7), std::string("AB\0\0\0Z\0", 7));
    memcpy(buffer, "ABCDEF", 7);
    clear_tail(buffer, 4);
    EXPECT_EQ(std::string(buffer), "ABCDEF") << "no NUL among the first width bytes";

    memset(buffer, 0, sizeof buffer);
    strcpy(buffer, "ACD");
    insert_char(buffer, 'B', 1);
    EXPECT_STREQ(buffer, "ABCD");
    // Index 4 is the length of ABCD, so this insertion appends.
    insert_char(buffer, 'E', 4);
    EXPECT_STREQ(buffer, "ABCDE");
    delete_char(buffer, 0);
    EXPECT_STREQ(buffer, "BCDE");
    delete_char(buffer, 3);
    EXPECT_STREQ(buffer, "BCD");
    // Index 3 is now the terminator, and deleting there changes nothing.
    delete_char(buffer, 3);
    EXPECT_STREQ(buffer, "BCD");

    const std::string refused = " \"*+,/;<=>?[]^|";
    for (int code = 0; code < 256; ++code) {
        bool is_refused = code != 0 && refused.find((char)code) != std::string::npos;
        EXPECT_EQ(is_path_char((int16_t)code), is_refused ? 0 : 1) << code;
    }
    EXPECT_EQ(is_path_char(0x1220), 0) << "only the low byte counts";
    // Here the refused space is in the high byte and the letter A in the low one.
    EXPECT_EQ(is_path_char(0x2041), 1);

    video_fill_cells(0, 0xB1, 0x30, SCREEN_BYTES / 2);
    draw_field(5, 2, 0x1F, "ABCDEFG", 4);
    // Six columns from 4 on: the field in 5 to 8 and a backdrop cell on each side. The literal is
    // split because \xB1 directly before A would be read as one longer hex escape.
    EXPECT_EQ(row_text(2).substr(3, 6), "\xB1" "ABCD\xB1");
    draw_field(5, 3, 0x1F, "AB", 4);
    EXPECT_EQ(row_text(3).substr(3, 6), "\xB1" "AB  \xB1");
    EXPECT_EQ(attribute_at(8, 3), 0x1F);
    EXPECT_EQ(attribute_at(9, 3), 0x30);
}

} // namespace
