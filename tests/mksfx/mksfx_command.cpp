/*
 * Runs the built mksfx as a separate process and prepares the files it works on, so that tests can
 * judge it by its exit status, its output and what it leaves on disk. Project writes a directory
 * of inputs with a setup.toml, create_arguments names them for a command line, and mksfx() runs
 * that line through the shell to its end. start_mksfx forks instead and leaves the child running;
 * its pid then goes to interrupt_once_started, which signals and reaps it. A helper that holds an
 * ASSERT macro ends only itself on failure, and the calling test goes on with the failure
 * recorded.
 */
#include "tests/mksfx/mksfx_command.h"

#include <fcntl.h>
#include <glob.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include "stub_architectures.h"

namespace mksfx_command {

using lzh::shell_quoted;

std::string build_dir()
{
    const char *dir = getenv("SFX_BUILD_DIR");
    // An empty SFX_BUILD_DIR counts as unset, so the compiled-in directory is used then too.
    return dir && *dir ? dir : MKSFX_BUILD_DIR;
}

CommandResult mksfx(const lzh::TempDir &dir, const std::string &arguments, const std::string &environment,
                    const std::string &input)
{
    // arguments and environment enter the shell line unquoted, so callers quote their own paths. A
    // second run in the same dir overwrites both output files, which is why the texts are copied
    // into the result.
    std::string out = dir.file("stdout.txt");
    std::string err = dir.file("stderr.txt");
    CommandResult run;
    // The braces keep run_command's own input redirection off mksfx.
    run.status = lzh::run_command("{ " + environment + " " + shell_quoted(build_dir() + "/mksfx") + " " + arguments +
                                  " <" + shell_quoted(input) + " >" + shell_quoted(out) + " 2>" + shell_quoted(err) +
                                  "; }");
    Bytes bytes;
    lzh::read_file(out, &bytes);
    run.out.assign(bytes.begin(), bytes.end());
    lzh::read_file(err, &bytes);
    run.err.assign(bytes.begin(), bytes.end());
    return run;
}

Bytes text_bytes(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

std::string grouped(uint64_t number)
{
    std::string digits = std::to_string(number);
    // Commas go in from the right, so earlier insertions never shift a later position: 1234567
    // becomes 1234,567 at 7 and 1,234,567 at 4. Up to three digits stay as they are.
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

void write_text(const std::string &path, const std::string &text)
{
    ASSERT_TRUE(lzh::write_file(path, text_bytes(text)));
}

time_t moment_of(int year, int month, int day, int hour, int minute, int second, bool utc)
{
    struct tm parts = {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // With -1 mktime works out itself whether daylight saving time held on that date.
    parts.tm_isdst = -1;
    return utc ? timegm(&parts) : mktime(&parts);
}

void set_time(const std::string &path, time_t moment)
{
    struct utimbuf times;
    times.actime = times.modtime = moment;
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

void set_mtime(const std::string &path, int year, int month, int day, int hour, int minute, int second)
{
    set_time(path, moment_of(year, month, day, hour, minute, second));
}

time_t mtime_of(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mtime : (time_t)-1;
}

bool exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

size_t temporary_files(const lzh::TempDir &dir)
{
    glob_t found;
    // The pattern wants a dot and then something other than a dot, which leaves out "." and "..".
    // No match makes glob return non-zero, which counts as 0.
    size_t count = glob(dir.file(".[!.]*").c_str(), 0, nullptr, &found) == 0 ? found.gl_pathc : 0;
    globfree(&found);
    return count;
}

void make_sparse(const std::string &path, off_t size)
{
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(ftruncate(file, size), 0);
    close(file);
}

const char *const base_config =
    "title = \"Test Application\"\n"
    "default_dir = '\\TESTAPP'\n"
    "run_after = \"\"\n"
    "stop_on_crc_error = true\n"
    "overwrite = \"newer\"\n"
    "final_message = \"Done.\"\n"
    "error_line1 = \"Bad file.\"\n"
    "error_line2 = \"Try again.\"\n"
    "done_line1 = \"Installed.\"\n"
    "done_line2 = \"Press a key.\"\n"
    "required_bytes = \"auto\"\n"
    "welcome = \"welcome.txt\"\n";

Project::Project()
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "Line " + std::to_string(i % 23) + " of the read-me file.\r\n";
    Bytes table;
    for (uint32_t i = 0; i < 20000; ++i)
        table.push_back((uint8_t)(i % 251 ^ (i >> 7)));
    contents = {text_bytes(text), {}, table, Bytes(70000, 0xE5)};
    mkdir(dir.file("data").c_str(), 0755);
    lzh::write_file(dir.file("README.TXT"), contents[0]);
    lzh::write_file(dir.file("EMPTY.TXT"), contents[1]);
    lzh::write_file(dir.file("data/A.DAT"), contents[2]);
    lzh::write_file(dir.file("data/B.DAT"), contents[3]);
    set_mtime(dir.file("README.TXT"), 2001, 2, 3, 4, 5, 6);
    set_mtime(dir.file("EMPTY.TXT"), 1999, 12, 31, 23, 59, 58);
    set_mtime(dir.file("data/A.DAT"), 2020, 6, 15, 12, 0, 0);
    set_mtime(dir.file("data/B.DAT"), 2024, 2, 29, 8, 30, 44);
    write_text(dir.file("welcome.txt"), "\n   Welcome to the Test Application ☺\n\n   Press any key.\n");
    write_config("files = [\"README.TXT\", \"EMPTY.TXT\", \"data/*.DAT\"]\n");
}

void Project::write_config(const std::string &extra, const char *base)
{
    write_text(dir.file("setup.toml"), std::string(base) + extra);
}

std::string Project::create_arguments(const std::string &output) const
{
    return "create -c " + shell_quoted(dir.file("setup.toml")) + " -o " + shell_quoted(dir.file(output));
}

const std::string HOST_STUB = " --stub " SFX_HOST_STUB;

bool config_of(const std::string &installer, InstallConfig *config)
{
    Bytes bytes;
    lzh::read_file(installer, &bytes);
    std::string marker = std::string("___EXE") + "___CONFIG";
    std::string text(bytes.begin(), bytes.end());
    // The search runs over a std::string built from the bytes, so zero bytes in the stub do not
    // end it; the first marker found counts.
    size_t at = text.find(marker);
    if (at == std::string::npos || bytes.size() < at + MARKER_LENGTH + CONFIG_BYTES)
        return false;
    memcpy(config, &bytes[at + MARKER_LENGTH], CONFIG_BYTES);
    return true;
}

pid_t start_mksfx(const std::vector<std::string> &arguments)
{
    std::string program = build_dir() + "/mksfx";
    std::vector<char *> words = {const_cast<char *>("mksfx")};
    for (const std::string &argument : arguments)
        words.push_back(const_cast<char *>(argument.c_str()));
    words.push_back(nullptr);
    // The argument words are pointers into arguments and are built before the fork, so the child
    // has only to redirect, drop the core limit and exec. _exit keeps a failed exec from running
    // the test program's own exit handlers.
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        execv(program.c_str(), words.data());
        _exit(127);
    }
    return child;
}

bool interrupt_once_started(pid_t child, const std::function<bool()> &started, int signal_number, int *status)
{
    bool seen = false;
    for (int i = 0; i < 10000 && !seen; ++i) {
        seen = started();
        if (!seen)
            usleep(1000);
    }
    // The signal goes out even when started() never held, so that the wait below can end. child
    // must be a real pid, since kill(-1) would reach every process the caller may signal.
    kill(child, signal_number);
    *status = 0;
    return waitpid(child, status, 0) == child && seen;
}

} // namespace mksfx_command
