// mksfx try, what it runs and shows: a DOS installer in DOSBox from drive
// A: (without a display, and in a window on a virtual desktop), a Linux one
// here (natively, or under qemu-user), each on a new drive C: that is gone
// afterwards unless --keep names it, or on an earlier one (--drive);
// arguments after -- reach the installer and its status comes back.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "stub_architectures.h"
#include "tests/lzh/host_tools.h"
#include "tests/mksfx/mksfx_command.h"
#include "tests/mksfx/try_support.h"
#include "tests/support/game_folder.h"

namespace {

using lzh::shell_quoted;
using mksfx_command::build_dir;
using mksfx_command::CommandResult;
using mksfx_command::exists;
using mksfx_command::mksfx;
using mksfx_command::write_text;
using namespace mksfx_try;

// A text screen's rows as text, each without its trailing blanks, up to the
// last that holds something.
std::string screen_rows(const std::string &screen)
{
    std::string text, pending;
    for (size_t row = 0; row < 25 && screen.size() == 4000; ++row) {
        std::string line;
        for (size_t column = 0; column < 80; ++column)
            line += screen[row * 160 + column * 2];
        line.erase(line.find_last_not_of(' ') + 1);
        pending += line + "\n";
        if (!line.empty()) {
            text += pending;
            pending.clear();
        }
    }
    return text;
}

// A line of the drive's listing that mksfx try prints at the end, its
// folders in a column as wide as the longest or 30 characters.
std::string listing_line(const std::string &folder, const std::string &files, size_t width = 30)
{
    return "\n  " + folder + std::string(width - folder.size(), ' ') + " " + files + "\n";
}

TEST(MksfxTry, DosInstallerRunsInDosboxWithItsArgumentsAndGivesItsErrorlevel)
{
    if (!installed("dosbox"))
        GTEST_SKIP() << "dosbox is not installed (scripts/setup.sh installs it)";
    Project project;
    std::string installer = project.build("--stub dos", std::string(SFX_SOURCE_DIR) + "/examples/demo/HELLO.COM");
    std::string kept = project.dir.file("kept");
    // Installed, then HELLO.COM chained; what DOS printed comes out here.
    CommandResult run = project.try_it(shell_quoted(installer) + " --keep " + shell_quoted(kept) + " -- '/D:C:\\APP' /Q /R");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Hello from the Demo Application!\r\n") << run.out;
    // The installer on drive A:, started from C:\, as from a floppy: drive C: holds only what it made.
    EXPECT_EQ(run.err.find("Running A:\\SETUP.EXE /D:C:\\APP /Q /R in DOSBox (no display: no window, no keys) on drive C: " +
                           kept + ", a new empty folder.\n"),
              0u)
        << run.err;
    EXPECT_NE(run.err.find(listing_line("C:\\APP\\", "2 files, 57 bytes")), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("SETUP.EXE exited with errorlevel 0.\nDrive C: is kept in " + kept + ".\n"), std::string::npos)
        << run.err;
    // Nothing of DOSBox's own (its banner, a mount, the helper batch file) was left on the DOS
    // screen, which is shown here without a window.
    EXPECT_NE(run.err.find(", a new empty folder.\nDrive C: holds:\n"), std::string::npos) << run.err;
    EXPECT_EQ(names_in(kept), (std::vector<std::string>{"APP"}));
    EXPECT_EQ(text_of(kept + "/APP/README.TXT"), project.readme);

    // The errorlevel of an option the installer refuses is mksfx's status;
    // the drive goes with DOSBox's files.
    run = project.try_it(shell_quoted(installer) + " -- /Z");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("SETUP.EXE exited with errorlevel 2.\nDrive C: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" is removed again (--keep DIR keeps it).\n"), std::string::npos) << run.err;
    EXPECT_EQ(project.left(), std::vector<std::string>{});

    const struct {
        std::string arguments, environment;
        int status;
        std::string message;
    } refused[] = {
        {"", "", 2, "mksfx: without a display (DISPLAY or WAYLAND_DISPLAY) DOSBox shows no window and takes no keys"},
        {"-- '/D:C:\\APP>NUL'", "", 2, "mksfx: the installer's arguments hold '>', which DOS's shell would not pass on"},
        {"-- '/D:C:\\A|B'", "", 2, "mksfx: the installer's arguments hold '|', which DOS's shell would not pass on"},
        {"-- " + std::string(127, 'x'), "", 2, "mksfx: the installer's arguments take 127 characters; DOS passes at most 126"},
        {"-- /L", "PATH=/nonexistent", 1,
         "mksfx: DOSBox is not installed: it comes in Debian's package dosbox (apt-get install dosbox)"},
        // A desktop that cannot be reached ends DOSBox, which never draws in the terminal instead.
        {"", "DISPLAY=:99", 1, "mksfx: DOSBox ended (its window closed?) before the installer did; its last lines:\n"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.arguments + " " + c.environment);
        run = project.try_it(shell_quoted(installer) + " " + c.arguments, c.environment);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(project.left(), std::vector<std::string>{});
    }
}

// The README's examples on a game folder, pasted into a shell: made, and
// tried with the backslash quoted, it installs the tree, which try shows
// folder by folder; unquoted, the shell takes the backslash, and what the
// installer says about the destination it got is shown, with the command
// as DOS took it.
TEST(MksfxTry, TheReadmeExampleRunsAsWrittenAndShowsWhatTheInstallerSays)
{
    if (!installed("dosbox"))
        GTEST_SKIP() << "dosbox is not installed (scripts/setup.sh installs it)";
    Project project;
    game_folder::make(project.dir.file("mygame"));
    const std::string in_project =
        "cd " + shell_quoted(project.dir.path) + " && env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR=" + shell_quoted(project.scratch);
    ASSERT_EQ(mksfx(project.dir, "create -o MYGAME.EXE mygame/", in_project).status, 0);
    CommandResult run = mksfx(project.dir, R"(try MYGAME.EXE -- '/D:C:\MYGAME' /Q)", in_project);
    EXPECT_EQ(run.status, 0) << run.err;
    size_t root_bytes = 0;
    for (const game_folder::File &file : game_folder::files())
        if (file.installed.find('\\') == std::string::npos)
            root_bytes += file.contents.size();
    std::string tree = "Drive C: holds:\n";
    for (const auto &folder : {std::make_pair("C:\\MYGAME\\", "6 files, " + mksfx_command::grouped(root_bytes) + " bytes"),
                               std::make_pair("C:\\MYGAME\\MUSIC\\", std::string("no files")),
                               std::make_pair("C:\\MYGAME\\SAVES\\", std::string("1 file, 16 bytes")),
                               std::make_pair("C:\\MYGAME\\SAVES\\OLDSAV~1\\", std::string("1 file, 16 bytes")),
                               std::make_pair("C:\\MYGAME\\SAVES\\OLDSAV~1\\EMPTY\\", std::string("no files"))})
        tree += listing_line(folder.first, folder.second, 31).substr(1);
    EXPECT_NE(run.err.find(tree), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("MYGAME.EXE exited with errorlevel 0."), std::string::npos) << run.err;

    run = mksfx(project.dir, R"(try MYGAME.EXE -- /D:C:\MYGAME /Q)", in_project);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Running A:\\MYGAME.EXE /D:C:MYGAME /Q in DOSBox"), std::string::npos) << run.err;
    // The installer's error reaches the user, from its standard output or the DOS screen.
    EXPECT_NE((run.out + run.err).find("Error: Use the form D:\\DEST"), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.err.find("Drive C: holds nothing from the installer.\nMYGAME.EXE exited with errorlevel 1.\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(project.left(), std::vector<std::string>{});
}

// --drive runs on a drive as an earlier try kept it: the second installer
// replaces the first one's file, and drive C: holds nothing else after.
TEST(MksfxTry, DriveRunsOnAnEarlierDriveAsItIsForAReinstall)
{
    if (!installed("dosbox"))
        GTEST_SKIP() << "dosbox is not installed (scripts/setup.sh installs it)";
    Project project;
    std::string first = project.build("--stub dos", "", "FIRST.EXE");
    project.readme = "Read me, second edition.\r\n";
    std::string second = project.build("--stub dos", "", "SECOND.EXE", " --overwrite replace");
    std::string drive = project.dir.file("drive");
    CommandResult run = project.try_it(shell_quoted(first) + " --keep " + shell_quoted(drive) + " -- '/D:C:\\APP' /Q");
    ASSERT_EQ(run.status, 0) << run.err;
    write_text(drive + "/NOTES.TXT", "the user's own\r\n");
    run = project.try_it(shell_quoted(second) + " --drive " + shell_quoted(drive) + " -- '/D:C:\\APP' /Q");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("on drive C: " + drive + ", as it is.\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(listing_line("C:\\", "1 file, 16 bytes") + "  C:\\APP\\"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Drive C: is kept in " + drive + ".\n"), std::string::npos) << run.err;
    EXPECT_EQ(names_in(drive), (std::vector<std::string>{"APP", "NOTES.TXT"}));
    EXPECT_EQ(text_of(drive + "/APP/README.TXT"), project.readme);
    EXPECT_EQ(project.left(), std::vector<std::string>{});
}

TEST(MksfxTry, LinuxInstallerRunsHereInANewFolder)
{
    Project project;
    std::string installer = project.build("--stub " SFX_HOST_STUB, "", "setup");
    std::string kept = project.dir.file("kept");
    CommandResult run =
        project.try_it(shell_quoted(installer) + " --keep " + shell_quoted(kept) + " -- --target app --quiet");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Running " + installer + " on this terminal in " + kept + ", its drive C:, a new empty folder."),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(installer + " exited with status 0.\nDrive C: is kept in " + kept + ".\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(text_of(kept + "/app/README.TXT"), project.readme);

    // Its status comes back: 2 for an option it does not know.
    run = project.try_it(shell_quoted(installer) + " -- --bogus");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(installer + " exited with status 2."), std::string::npos) << run.err;
    EXPECT_EQ(project.left(), std::vector<std::string>{});

    // A folder to keep the drive in must be new or empty; --drive takes it as it is.
    run = project.try_it(shell_quoted(installer) + " --drive " + shell_quoted(kept) + " -- --check");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(" in " + kept + ", its drive C:, as it is.\n"), std::string::npos) << run.err;
    const struct {
        std::string options;
        int status;
        std::string message;
    } refused[] = {
        {"--keep " + shell_quoted(kept), 1,
         "mksfx: --keep " + kept + ": holds files already; name a new or empty folder (--drive DIR runs on it as it is)"},
        {"--drive " + shell_quoted(kept + "/none"), 1, "mksfx: --drive " + kept + "/none: no such folder; --keep DIR makes one"},
        {"--drive " + shell_quoted(kept + "/app/README.TXT"), 1, "mksfx: --drive " + kept + "/app/README.TXT: is not a folder"},
        {"--drive " + shell_quoted(kept) + " --keep " + shell_quoted(project.dir.file("new")), 2, "mksfx: try: "},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.options);
        run = project.try_it(shell_quoted(installer) + " " + c.options + " -- --check");
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.find(c.message), 0u) << run.err;
        EXPECT_FALSE(exists(project.dir.file("new")));
    }
    EXPECT_EQ(names_in(kept), std::vector<std::string>{"app"});
    // What is no installer is not run.
    run = project.try_it(shell_quoted(project.dir.file("README.TXT")));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no installer payload"), std::string::npos) << run.err;
}

TEST(MksfxTry, ForeignLinuxInstallerRunsUnderQemuOrIsRefused)
{
    const char *foreign = strcmp(SFX_HOST_STUB, "linux-arm64") == 0 ? "linux-x86_64" : "linux-arm64";
    if (!exists(build_dir() + "/sfx-stub-" + foreign))
        GTEST_SKIP() << foreign << " stub not built";
    Project project;
    std::string installer = project.build(std::string("--stub ") + foreign, "", "setup");
    std::string qemu = std::string("qemu-") + (strcmp(foreign, "linux-arm64") == 0 ? "aarch64" : "x86_64") + "-static";
    if (installed(qemu)) {
        CommandResult run = project.try_it(shell_quoted(installer) + " -- --check");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("README.TXT"), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(" under "), std::string::npos) << run.err;
    }
    CommandResult run = project.try_it(shell_quoted(installer) + " -- --check", "PATH=/nonexistent");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find(std::string("mksfx: ") + installer + " is a " + foreign + " installer, which this " SFX_HOST_STUB +
                           " machine runs only under qemu-user: install Debian's package qemu-user-static"),
              0u)
        << run.err;
    EXPECT_EQ(project.left(), std::vector<std::string>{});
}

// In DOSBox's window the user sees what a DOS machine shows: the command at
// the prompt and the installer's own lines (DUMP.COM, chained, keeps the
// screen as it is then), then a DOS prompt that takes EXIT, typed as keys.
TEST(MksfxTry, TheWindowShowsTheInstallerAndTheUsersPromptOnly)
{
    if (!installed("dosbox") || !installed("xdotool"))
        GTEST_SKIP() << "dosbox or xdotool is not installed (scripts/setup.sh installs them)";
    VirtualDesktop desktop;
    if (desktop.display.empty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    Project project;
    std::string installer = project.build("--stub dos", project.program("DUMP.COM", DUMP_PROGRAM));
    // The installer's lines, as it prints them without a window.
    CommandResult headless = project.try_it(shell_quoted(installer) + " -- '/D:C:\\APP' /R");
    ASSERT_EQ(headless.status, 0) << headless.err;
    ASSERT_NE(headless.out.find("README.TXT"), std::string::npos) << headless.out;

    std::string kept = project.dir.file("kept"), screen = kept + "/SCREEN.BIN";
    Launch how;
    how.arguments = {"try", installer, "--keep", kept, "--timeout", "60", "--", "/D:C:\\APP", "/R"};
    how.environment = {"TMPDIR=" + project.scratch, "DISPLAY=" + desktop.display};
    how.started = [&] { return text_of(screen).size() == 4000; };
    how.then = [&](pid_t, int) {
        EXPECT_EQ(lzh::run_command("export DISPLAY=" + desktop.display +
                                   "; xdotool mousemove 20 20 && xdotool type --delay 50 exit && xdotool key Return"),
                  0);
    };
    Ended ended = launch(how, project.dir);
    EXPECT_TRUE(ended.started);
    EXPECT_EQ(exit_status(ended), 0) << ended.err;
    EXPECT_NE(ended.err.find("(its window; EXIT at the DOS prompt ends it)"), std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find("SETUP.EXE exited with errorlevel 0.\n"), std::string::npos) << ended.err;
    // Empty rows at the foot do not show (the line end behind the closing
    // text, which mksfx ended with its own as a program is chained).
    std::string lines = without_carriage_returns(headless.out);
    while (lines.size() >= 2 && lines.compare(lines.size() - 2, 2, "\n\n") == 0)
        lines.pop_back();
    EXPECT_EQ(screen_rows(text_of(screen)), "C:\\>A:\\SETUP.EXE /D:C:\\APP /R\n" + lines);
    EXPECT_EQ(project.left(), std::vector<std::string>{});
}

} // namespace
