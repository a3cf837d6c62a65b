/*
 * Runs the built mksfx through one shell line and returns its exit status with both output
 * streams, read back from files in the caller's directory.
 */
#include "tests/mksfx/mksfx_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace mksfx_command {

std::string build_dir()
{
    const char *dir = getenv("SFX_BUILD_DIR");
    return dir && *dir ? dir : MKSFX_BUILD_DIR;
}

CommandResult mksfx(const lzh::TempDir &dir, const std::string &arguments, const std::string &environment,
                    const std::string &input)
{
    using lzh::shell_quoted;
    // The names are the same for each run, so a later run replaces these files; the result keeps
    // its own copies.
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

void write_text(const std::string &path, const std::string &text)
{
    // A failure here returns from this helper alone; the calling test goes on.
    ASSERT_TRUE(lzh::write_file(path, text_bytes(text)));
}

} // namespace mksfx_command
