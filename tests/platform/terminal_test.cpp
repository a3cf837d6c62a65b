// The presenter on a real terminal: nothing before the first change, the
// alternate screen with changed cells only, cursor shape, raw keys, and the
// terminal put back on every way out.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "platform/posix/host.h"
#include "tests/platform/child_process.h"

namespace {

const std::string enter_screen = "\x1b[?1049h";
const std::string leave_screen = "\x1b[?1049l";

size_t count(const std::string &text, const std::string &part)
{
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

bool input_is_raw()
{
    struct termios mode;
    return tcgetattr(0, &mode) == 0 && !(mode.c_lflag & (ICANON | ECHO));
}

TEST(Presenter, DrawsChangesOnTheAlternateScreenAndLeavesItForTheConsole)
{
    ChildResult child = run_in_child(
        [] {
            host_start("");
            const uint8_t title[] = {'A', 0x1F, 0xDA, 0xCE};   // bright white on blue; a blinking corner, yellow on red
            video_write(0, title, sizeof title);
            bios_set_cursor_shape(0x20, 0);
            int status = read_key_code() == 0x1E61 ? 0 : 1;
            status |= input_is_raw() ? 0 : 2;
            video_write_byte(2 * 160 + 2 * 10, 'B');
            bios_set_cursor_shape(6, 7);
            bios_set_cursor_position(10, 2);
            status |= read_key_code() == 0x4800 ? 0 : 4;
            console_put_char('Z');
            status |= input_is_raw() ? 8 : 0;
            host_finish();
            return status;
        },
        "a\x1b[A", true);
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_TRUE(child.canonical_after);
    const std::string &out = child.output;
    ASSERT_EQ(out.compare(0, enter_screen.size(), enter_screen), 0) << out.substr(0, 40);
    EXPECT_NE(out.find("\x1b[0;97;44mA"), std::string::npos);
    EXPECT_NE(out.find("\x1b[0;93;41;5m\xe2\x94\x8c"), std::string::npos);   // 0xDA as U+250C
    EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);
    EXPECT_NE(out.find("\x1b[3;11H\x1b[0;37;40mB"), std::string::npos);
    EXPECT_NE(out.find("\x1b[?25h\x1b[3 q"), std::string::npos);            // two scan lines: underline
    // The second drawing sends the one changed cell, not the page again.
    EXPECT_EQ(count(out, enter_screen), 1u);
    EXPECT_LT(out.size(), 3000u);
    // Console output comes after the normal screen is back, and stays last.
    EXPECT_EQ(out.substr(out.size() - leave_screen.size() - 1), leave_screen + "Z");
}

TEST(Presenter, UntouchedVideoMemoryPresenterOffOrScriptedKeysSendNothing)
{
    ChildResult untouched = run_in_child(
        [] {
            host_start("");
            uint8_t cells[8];
            video_read(0, cells, sizeof cells);
            console_put_char('Q');
            return read_key_code() == 0x011B ? 0 : 1;
        },
        "\x1b", true);
    EXPECT_EQ(untouched.exit_status, 0);
    EXPECT_EQ(untouched.output.substr(0, 1), "Q");
    EXPECT_EQ(untouched.output.find(enter_screen), std::string::npos);

    ChildResult off = run_in_child(
        [] {
            host_set_presenter(0);
            host_start("");
            // The helper types once output begins, which may be before the
            // key read takes the terminal raw: no echo may join the output.
            struct termios mode;
            tcgetattr(0, &mode);
            mode.c_lflag &= ~ECHO;
            tcsetattr(0, TCSANOW, &mode);
            video_fill_cells(0, 'X', 0x07, 80);
            console_put_char('Q');
            return read_key_code() == 0x011B ? 0 : 1;
        },
        "\x1b", true);
    EXPECT_EQ(off.exit_status, 0);
    EXPECT_EQ(off.output, "Q");

    // Scripted keys: a test run, which must not bury its own output.
    ChildResult scripted = run_in_child(
        [] {
            host_start("");
            const uint16_t keys[] = {0x1C0D};
            host_script_keys(keys, 1);
            video_fill_cells(0, 'X', 0x07, 80);
            int status = read_key_code() == 0x1C0D ? 0 : 1;
            console_put_char('Q');
            return status;
        },
        "", true);
    EXPECT_EQ(scripted.exit_status, 0);
    EXPECT_EQ(scripted.output, "Q");
}

TEST(Presenter, ExitAndFatalSignalsPutTheTerminalBack)
{
    for (int ending : {0, SIGTERM, SIGINT}) {
        ChildResult child = run_in_child(
            [ending]() -> int {
                // A runner started in the background may hand the signal down ignored.
                if (ending)
                    signal(ending, SIG_DFL);
                host_start("");
                video_write_byte(0, 'E');
                read_key_code();
                if (ending)
                    raise(ending);
                exit(7);   // no host_finish: the exit handler must do it
            },
            "e", true);
        ASSERT_NE(child.output.find(enter_screen), std::string::npos) << ending;
        EXPECT_EQ(child.output.substr(child.output.size() - leave_screen.size()), leave_screen) << ending;
        EXPECT_TRUE(child.canonical_after) << ending;
        if (ending)
            EXPECT_EQ(child.signal, ending);
        else
            EXPECT_EQ(child.exit_status, 7);
    }
}

} // namespace
