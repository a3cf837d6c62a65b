// The examples of the README and the man page as a user pastes them into a
// POSIX shell: every backslash in them reaches mksfx, and the README's first
// installer is made and tried in DOSBox as written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/lzh/host_tools.h"
#include "tests/mksfx/mksfx_command.h"

namespace {

using lzh::shell_quoted;
using mksfx_command::CommandResult;
using mksfx_command::mksfx;
using mksfx_command::write_text;

std::string file_text(const std::string &path)
{
    mksfx_command::Bytes bytes;
    EXPECT_TRUE(lzh::read_file(path, &bytes)) << path;
    return std::string(bytes.begin(), bytes.end());
}

void replace_all(std::string *text, const std::string &from, const std::string &to)
{
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

// The commands of the README's code blocks (indented by four blanks) that
// start with "mksfx ", a line that ends in a backslash joined to the next.
std::vector<std::string> readme_commands()
{
    std::vector<std::string> commands;
    std::istringstream lines(file_text(SFX_SOURCE_DIR "/README.md"));
    bool continued = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 4, "    ") != 0) {
            continued = false;
            continue;
        }
        if (continued)
            commands.back() += "\n" + line;
        else if (line.compare(4, 6, "mksfx ") == 0)
            commands.push_back(line.substr(4));
        else
            continue;
        continued = line.back() == '\\';
    }
    return commands;
}

// The lines of the man page's examples (.EX to .EE) that start with
// "mksfx ", in the characters the page shows.
std::vector<std::string> man_page_commands()
{
    static const std::pair<const char *, const char *> characters[] = {
        {"\\-", "-"}, {"\\(rs", "\\"}, {"\\(aq", "'"}, {"\\(dq", "\""}};
    std::vector<std::string> commands;
    std::istringstream lines(file_text(SFX_SOURCE_DIR "/docs/mksfx.1"));
    bool example = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == ".EX" || line == ".EE") {
            example = line == ".EX";
        } else if (example && line.compare(0, 6, "mksfx ") == 0) {
            for (const auto &character : characters)
                replace_all(&line, character.first, character.second);
            commands.push_back(line);
        }
    }
    return commands;
}

// The backslashes of text that are not a line's continuation.
size_t backslashes(const std::string &text)
{
    std::string kept = text;
    replace_all(&kept, "\\\n", " ");
    return std::count(kept.begin(), kept.end(), '\\');
}

} // namespace

// A backslash left unquoted (/D:C:\MYAPP) is eaten by the shell; quoted,
// each reaches mksfx's arguments.
TEST(DocExamples, EveryBackslashReachesMksfx)
{
    std::vector<std::string> commands = readme_commands();
    ASSERT_FALSE(commands.empty());
    std::vector<std::string> man_page = man_page_commands();
    ASSERT_FALSE(man_page.empty());
    commands.insert(commands.end(), man_page.begin(), man_page.end());
    lzh::TempDir dir;
    for (const std::string &command : commands) {
        if (backslashes(command) == 0)
            continue;
        SCOPED_TRACE(command);
        write_text(dir.file("example.sh"), "mksfx() { printf '%s\\n' \"$@\"; }\n" + command + "\n");
        ASSERT_EQ(lzh::run_command("sh " + shell_quoted(dir.file("example.sh")) + " >" +
                                   shell_quoted(dir.file("arguments"))),
                  0);
        EXPECT_EQ(backslashes(file_text(dir.file("arguments"))), backslashes(command));
    }
}

// "Your first installer": a folder made into MYAPP.EXE and tried without a
// display, the installer's options as the README gives them.
TEST(DocExamples, TheReadmesFirstInstallerIsMadeAndTriedAsWritten)
{
    if (lzh::run_command("command -v dosbox >/dev/null") != 0)
        GTEST_SKIP() << "dosbox is not installed (scripts/setup.sh installs it)";
    std::vector<std::string> commands = readme_commands();
    auto create = std::find(commands.begin(), commands.end(), "mksfx create -o MYAPP.EXE myapp/");
    auto try_it = std::find_if(commands.begin(), commands.end(), [](const std::string &command) {
        return command.compare(0, 22, "mksfx try MYAPP.EXE --") == 0;
    });
    ASSERT_NE(create, commands.end());
    ASSERT_NE(try_it, commands.end());
    lzh::TempDir dir;
    std::string scratch = dir.file("tmp");
    mkdir(scratch.c_str(), 0755);
    mkdir(dir.file("myapp").c_str(), 0755);
    write_text(dir.file("myapp/README.TXT"), "Read me.\r\n");
    std::string in_dir = "cd " + shell_quoted(dir.path) + " &&";
    CommandResult made = mksfx(dir, create->substr(6), in_dir);
    ASSERT_EQ(made.status, 0) << made.err;
    CommandResult tried =
        mksfx(dir, try_it->substr(6), in_dir + " env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR=" + shell_quoted(scratch));
    EXPECT_EQ(tried.status, 0) << tried.out << tried.err;
    EXPECT_NE(tried.err.find("\n  C:\\MYAPP\\ "), std::string::npos) << tried.err;
    EXPECT_NE(tried.err.find("MYAPP.EXE exited with errorlevel 0."), std::string::npos) << tried.err;
}
