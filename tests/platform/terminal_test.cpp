// The presenter on a real terminal: nothing before the first change, the
// alternate screen with changed cells only, cursor shape, raw keys, and the
// terminal put back on every way out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tests/lzh/host_tools.h"
#include "tests/platform/child_process.h"

namespace {

const std::string enter_screen = "\x1b[?1049h";
const std::string leave_screen = "\x1b[?1049l";
const std::string show_cursor = "\x1b[?25h\x1b[0 q";
const std::string hide_cursor = "\x1b[?25l";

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
    std::string ending = leave_screen + show_cursor + "Z";
    EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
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
        std::string back = leave_screen + show_cursor;
        EXPECT_EQ(child.output.substr(child.output.size() - back.size()), back) << ending;
        EXPECT_TRUE(child.canonical_after) << ending;
        if (ending)
            EXPECT_EQ(child.signal, ending);
        else
            EXPECT_EQ(child.exit_status, 7);
    }
}

// With a handler set, a signal is only noted: the handler runs at the next
// file operation (or when the handler is taken away), outside the signal, and
// the process then ends by that signal. A second signal before then ends it
// at once, without the handler.
void note_handler_ran()
{
    console_put_char('H');
}

TEST(Presenter, AnInterruptRunsItsHandlerAtTheNextFileOperation)
{
    enum Then { FILE_OPERATION, SECOND_SIGNAL, HANDLER_TAKEN_AWAY };
    for (Then then : {FILE_OPERATION, SECOND_SIGNAL, HANDLER_TAKEN_AWAY}) {
        ChildResult child = run_in_child([then]() -> int {
            signal(SIGINT, SIG_DFL);
            host_start("");
            catch_interrupts(note_handler_ran);
            raise(SIGINT);
            console_put_char('N');   // not yet handled
            if (then == SECOND_SIGNAL)
                raise(SIGINT);
            if (then == HANDLER_TAKEN_AWAY)
                catch_interrupts(0);
            uint8_t byte;
            read_bytes(open_read("NUL.TXT"), &byte, 1);
            console_put_char('X');   // never reached
            return 0;
        });
        EXPECT_EQ(child.signal, SIGINT) << then;
        EXPECT_EQ(child.output, then == SECOND_SIGNAL ? "N" : "NH") << then;
    }
}

// Off the alternate screen the terminal's cursor is what the emulated one is:
// hidden for a chained program, shown again once the run sets shape (6, 7).
TEST(Presenter, TheTerminalsCursorFollowsTheEmulatedOneOnTheNormalScreen)
{
    lzh::TempDir drive;
    std::string script = "#!/bin/sh\necho CHAINED\n";
    ASSERT_TRUE(lzh::write_file(drive.file("CHAIN"), std::vector<uint8_t>(script.begin(), script.end())));
    for (bool chained : {false, true}) {
        ChildResult child = run_in_child(
            [&] {
                host_start("");
                host_map_drive('C', drive.path.c_str());
                video_write_byte(0, 'C');
                bios_set_cursor_shape(0x20, 0);
                read_key_code();
                console_put_char('Z');
                if (chained)
                    return run_program("C:\\CHAIN") == -1 ? 3 : 4;
                bios_set_cursor_shape(6, 7);
                host_finish();
                return 0;
            },
            "c", true);
        SCOPED_TRACE(chained ? "chained" : "ended");
        EXPECT_EQ(child.exit_status, 0);
        const std::string &out = child.output;
        size_t leave = out.rfind(leave_screen);
        ASSERT_NE(leave, std::string::npos);
        std::string after = out.substr(leave + leave_screen.size());
        if (chained) {
            EXPECT_EQ(after, hide_cursor + "Z" + "CHAINED\r\n");
        } else {
            EXPECT_EQ(after, hide_cursor + "Z" + show_cursor);
        }
    }
}

// Standard output redirected, keys from the terminal: the screens go to the
// controlling terminal, console bytes to standard output alone.
TEST(Presenter, ScreensGoToTheControllingTerminalWhenOutputIsRedirected)
{
    lzh::TempDir directory;
    std::string console_file = directory.file("console");
    ChildResult child = run_in_child(
        [&] {
            int file = open(console_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (file < 0 || dup2(file, 1) != 1)
                return 9;
            host_start("");
            video_write_byte(0, 'T');
            int status = read_key_code() == 0x1E61 ? 0 : 1;
            console_put_char('Z');
            host_finish();
            return status;
        },
        "a", true);
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(child.output.compare(0, enter_screen.size(), enter_screen), 0);
    EXPECT_NE(child.output.find("T"), std::string::npos);
    EXPECT_NE(child.output.find(leave_screen), std::string::npos);
    EXPECT_EQ(child.output.find("Z"), std::string::npos);
    std::vector<uint8_t> console;
    ASSERT_TRUE(lzh::read_file(console_file, &console));
    EXPECT_EQ(std::string(console.begin(), console.end()), "Z");
}

// A terminal smaller than 80x25 shows the request instead of the page, and
// takes no key but Esc; one of the full size or more shows the page.
TEST(Presenter, ATerminalTooSmallShowsTheSizeRequestAndTakesOnlyEsc)
{
    const std::string request = "This installer needs a terminal of 80x25.";
    const std::string size_line = "This one has 60x20: enlarge it, or press Esc to leave.";
    for (unsigned short columns : {60, 100}) {
        ChildResult child = run_in_child(
            [columns] {
                struct winsize size = {};
                size.ws_col = columns;
                size.ws_row = 20 + (columns > 80) * 20;
                ioctl(0, TIOCSWINSZ, &size);
                host_start("");
                video_write(0, "P\x1f", 2);
                int status = read_key_code();
                host_finish();
                return status == 0x011B ? 0 : status == 0x1E61 ? 1 : 2;
            },
            "a\x1b", true);
        SCOPED_TRACE(columns);
        if (columns < 80) {
            EXPECT_EQ(child.exit_status, 0);
            EXPECT_NE(child.output.find(request), std::string::npos);
            EXPECT_NE(child.output.find(size_line), std::string::npos);
            EXPECT_EQ(child.output.find("\x1b[0;97;44mP"), std::string::npos);
        } else {
            EXPECT_EQ(child.exit_status, 1);
            EXPECT_EQ(child.output.find(request), std::string::npos);
            EXPECT_NE(child.output.find("\x1b[0;97;44mP"), std::string::npos);
        }
        EXPECT_TRUE(child.canonical_after);
    }
}

// The glyph table holds the control codes and the codes from 0x7F on, the
// ASCII run between them being its own: each edge of the run, as the
// screen draws it and as the host tools' whole page gives it.
TEST(CodePage437, GlyphsOnEitherSideOfTheAsciiRun)
{
    struct Case {
        uint8_t code;
        uint16_t point;
    };
    const Case cases[] = {
        {0x00, 0x0020}, {0x01, 0x263A}, {0x1F, 0x25BC}, {0x20, 0x0020}, {0x41, 0x0041},
        {0x7E, 0x007E}, {0x7F, 0x2302}, {0x80, 0x00C7}, {0xB3, 0x2502}, {0xFF, 0x00A0},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(cp437_point(test.code), test.point) << (int)test.code;
        EXPECT_EQ(cp437_unicode[test.code], test.point) << (int)test.code;
    }
}

} // namespace
