// The mksfx command line: create -> list -> test -> extract round trips,
// validation, usage errors, reproducibility, and installers that mksfx did
// not make (entries packed by jlha) or that are damaged.
#include <gtest/gtest.h>

#include <glob.h>
#include <stdint.h>
#include <stddef.h>
#include <string.h>
#include <sched.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "installer/payload.h"
#include "tests/decoder/stream_writer.h"
#include "tests/lzh/host_tools.h"
#include "tests/lzh/lzh_archive.h"
#include "tests/mksfx/mksfx_command.h"
#include "tests/support/payload_builder.h"

namespace {

using mksfx_command::Bytes;
using mksfx_command::build_dir;
using mksfx_command::CommandResult;
using mksfx_command::mksfx;
using mksfx_command::text_bytes;
using mksfx_command::write_text;
using lzh::shell_quoted;

// Sets a file's modification time to a local time on an even second.
void set_mtime(const std::string &path, int year, int month, int day, int hour, int minute, int second)
{
    // struct tm counts years from 1900 and months from 0: 2001-02-03 is stored as tm_year 101,
    // tm_mon 1, tm_mday 3.
    struct tm parts = {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // -1 leaves the question of daylight saving time to mktime. A fixed 0 would move a summer
    // stamp such as 2020-06-15 12:00 by an hour in zones that observe it.
    parts.tm_isdst = -1;
    struct utimbuf times;
    times.actime = times.modtime = mktime(&parts);
    // The ASSERT returns from this helper alone. The calling test goes on, with the failure
    // recorded against it.
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

time_t mtime_of(const std::string &path)
{
    // stat follows links, so for a symbolic link this is the time of its target. The value -1
    // stands for a path that cannot be examined, which lets callers compare results without a
    // separate error flag.
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mtime : (time_t)-1;
}

bool exists(const std::string &path)
{
    // Because stat follows links, a dangling link counts as absent here. Tests that care about the
    // link itself use lstat instead.
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Files a create left behind in the directory: its temporaries are hidden.
size_t temporary_files(const lzh::TempDir &dir)
{
    glob_t found;
    // The pattern asks for a dot followed by something other than a dot, so "." and ".." are not
    // counted but a name like ".hidden" is. glob returns non-zero when nothing matches, and that
    // becomes 0.
    size_t count = glob(dir.file(".[!.]*").c_str(), 0, nullptr, &found) == 0 ? found.gl_pathc : 0;
    globfree(&found);
    return count;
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

// A project directory with a setup.toml and files of several kinds.
struct Project {
    // Declared first, so the directory exists before the constructor body writes into it and goes
    // last when the project is destroyed.
    lzh::TempDir dir;
    // The names as the installer stores them, without the data/ folder, because the archive is
    // flat. The order is that of the files list, and contents runs parallel to it: contents[2]
    // belongs to A.DAT.
    std::vector<std::string> names{"README.TXT", "EMPTY.TXT", "A.DAT", "B.DAT"};
    std::vector<Bytes> contents;

    Project()
    {
        std::string text;
        // 300 lines that differ only in a number from 0 to 22, so the text is highly repetitive.
        // It comes to 8,869 bytes.
        for (int i = 0; i < 300; ++i)
            text += "Line " + std::to_string(i % 23) + " of the read-me file.\r\n";
        Bytes table;
        // % binds tighter than ^, so a byte is (i % 251) ^ (i >> 7). For i = 300 that is 49 ^ 2 =
        // 51. The shifted part changes every 128 bytes and breaks up the period of 251; it reaches
        // 156 at most, so the cast loses nothing.
        for (uint32_t i = 0; i < 20000; ++i)
            table.push_back((uint8_t)(i % 251 ^ (i >> 7)));
        // Four kinds of input in the order of names: repetitive text, nothing at all, a patterned
        // table, and one byte repeated 70,000 times. The last is longer than a 16-bit size can
        // express, and longer than the 64 KB file system of the full-disk test.
        contents = {text_bytes(text), {}, table, Bytes(70000, 0xE5)};
        mkdir(dir.file("data").c_str(), 0755);
        lzh::write_file(dir.file("README.TXT"), contents[0]);
        lzh::write_file(dir.file("EMPTY.TXT"), contents[1]);
        lzh::write_file(dir.file("data/A.DAT"), contents[2]);
        lzh::write_file(dir.file("data/B.DAT"), contents[3]);
        // The times are set after the files are written, since writing would refresh them. All the
        // seconds are even because a DOS time stamp counts in steps of two seconds; an odd one
        // could not survive the round trip.
        set_mtime(dir.file("README.TXT"), 2001, 2, 3, 4, 5, 6);
        set_mtime(dir.file("EMPTY.TXT"), 1999, 12, 31, 23, 59, 58);
        set_mtime(dir.file("data/A.DAT"), 2020, 6, 15, 12, 0, 0);
        set_mtime(dir.file("data/B.DAT"), 2024, 2, 29, 8, 30, 44);
        // The smiling face is no ASCII character but does exist in code page 437, so the default
        // project already needs the conversion of the welcome text to work.
        write_text(dir.file("welcome.txt"), "\n   Welcome to the Test Application ☺\n\n   Press any key.\n");
        write_config("files = [\"README.TXT\", \"EMPTY.TXT\", \"data/*.DAT\"]\n");
    }
    // Replaces the whole setup.toml: base first, then extra. Keys in extra therefore take the line
    // numbers that follow those of base.
    void write_config(const std::string &extra, const char *base = base_config)
    {
        write_text(dir.file("setup.toml"), std::string(base) + extra);
    }
    // Both paths go through dir.file and the shell quoting, so the command does not depend on the
    // current directory. The tests append further options to the returned text.
    std::string create_arguments(const std::string &output = "SETUP.EXE") const
    {
        return "create -c " + shell_quoted(dir.file("setup.toml")) + " -o " + shell_quoted(dir.file(output));
    }
};

// The build machine's Linux stub, for installers that the tests run here.
const std::string HOST_STUB = " --stub " SFX_HOST_STUB;

// Follows one installer through its life: create writes it, list and test read it back, extract
// unpacks it, and then the installer runs by itself. The files that come out of extract and of the
// installer are compared with the bytes kept in Project, so an error shared by packing and
// unpacking would still show.
TEST(MksfxRoundTrip, CreateListTestExtractAndInstall)
{
    Project project;
    CommandResult created = mksfx(project.dir, project.create_arguments() + HOST_STUB);
    ASSERT_EQ(created.status, 0) << created.err;
    std::string installer = project.dir.file("SETUP.EXE");
    EXPECT_TRUE(mtime_of(installer) != (time_t)-1);
    struct stat info;
    ASSERT_EQ(stat(installer.c_str(), &info), 0);
    // A Linux stub is started directly, so create has to set the owner's execute bit on what it
    // writes.
    EXPECT_TRUE(info.st_mode & S_IXUSR);

    CommandResult listed = mksfx(project.dir, "list " + shell_quoted(installer));
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("Test Application"), std::string::npos);
    EXPECT_NE(listed.out.find("overwrite          newer (3)"), std::string::npos);
    EXPECT_NE(listed.out.find("stop_on_crc_error  true"), std::string::npos);
    // required_bytes "auto" is the sum of the sizes; file_count the entries.
    size_t total = 0;
    // 8,869 + 0 + 20,000 + 70,000 bytes make 98,869. The newline in the expected text below pins
    // the end of the number, so a longer one that merely begins with these digits does not pass.
    for (const Bytes &content : project.contents)
        total += content.size();
    EXPECT_NE(listed.out.find("required_bytes     " + std::to_string(total) + "\n"), std::string::npos);
    EXPECT_NE(listed.out.find("file_count         4\n"), std::string::npos);
    // list shows local time, the same zone in which set_mtime made the stamps. The fixed gap after
    // the name checks the column layout as well.
    EXPECT_NE(listed.out.find("README.TXT    2001-02-03 04:05:06"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("EMPTY.TXT     1999-12-31 23:59:58"), std::string::npos) << listed.out;

    CommandResult tested = mksfx(project.dir, "test " + shell_quoted(installer));
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find("4 entries: 4 OK, 0 failed"), std::string::npos) << tested.out;

    std::string out = project.dir.file("out");
    mkdir(out.c_str(), 0755);
    CommandResult extracted = mksfx(project.dir, "extract " + shell_quoted(installer) + " -d " + shell_quoted(out));
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    // Where each entry came from, parallel to names: extraction drops the folder, so A.DAT in out
    // is compared in time with data/A.DAT in the project.
    const char *sources[] = {"README.TXT", "EMPTY.TXT", "data/A.DAT", "data/B.DAT"};
    for (size_t i = 0; i < project.names.size(); ++i) {
        SCOPED_TRACE(project.names[i]);
        Bytes bytes;
        ASSERT_TRUE(lzh::read_file(out + "/" + project.names[i], &bytes));
        EXPECT_TRUE(bytes == project.contents[i]);
        // The packed stamp goes back onto the extracted file. Equality to the second is possible
        // because the sources have even seconds.
        EXPECT_EQ(mtime_of(out + "/" + project.names[i]), mtime_of(project.dir.file(sources[i])));
    }

    // The stub itself installs the same files (keys: welcome, destination Enter).
    std::string run_dir = project.dir.file("run");
    // The host stub takes its current directory as drive C, so it gets a fresh one and default_dir
    // '\TESTAPP' becomes run/TESTAPP.
    mkdir(run_dir.c_str(), 0755);
    // Its exit status carries no meaning; the files tell. The braces keep
    // run_command's own input redirection off the installer.
    lzh::run_command("{ cd " + shell_quoted(run_dir) + " && printf '\\r\\r\\r\\r' | timeout 20 " + shell_quoted(installer) +
                     " >" + shell_quoted(project.dir.file("install.log")) + " 2>&1; }");
    for (size_t i = 0; i < project.names.size(); ++i) {
        Bytes bytes;
        Bytes log;
        // The log is read for the failure message alone: when a file is missing, the installer's
        // own output tells why.
        lzh::read_file(project.dir.file("install.log"), &log);
        ASSERT_TRUE(lzh::read_file(run_dir + "/TESTAPP/" + project.names[i], &bytes))
            << project.names[i] << ": " << std::string(log.begin(), log.end());
        EXPECT_TRUE(bytes == project.contents[i]) << project.names[i];
    }
}

// Runs create once for each faulty project and expects three things of it: status 1, a message
// that names the field or the file, and neither an installer nor a temporary file left behind.
// Adding a rule to the validation means adding a row here.
TEST(MksfxCreate, ValidationErrorsNameTheFieldAndWriteNothing)
{
    struct Case {
        const char *name;
        // Changes a fresh project into the faulty one. It may rewrite setup.toml, add files, or
        // both.
        std::function<void(Project &)> prepare;
        const char *message;
    };
    const std::string files = "files = [\"README.TXT\"]\n";
    // A project that packs one file of that name.
    auto packing = [](const char *name) {
        // name is captured as a pointer by value. That is enough because the callers pass string
        // literals, which outlive the lambda.
        return [name](Project &p) {
            write_text(p.dir.file(name), "x");
            p.write_config(std::string("files = [\"") + name + "\"]\n");
        };
    };
    const Case cases[] = {
        {"unknown key", [&](Project &p) { p.write_config(files + "colour = \"blue\"\n"); },
         "setup.toml:14:1: unknown key 'colour'"},
        {"title too long",
         [&](Project &p) { p.write_config(files, ("title = \"" + std::string(59, 'T') + "\"\n" + (strchr(base_config, '\n') + 1)).c_str()); },
         "'title' is 59 characters long; at most 58"},
        {"title beyond its field, one limit still",
         [&](Project &p) { p.write_config(files, ("title = \"" + std::string(70, 'T') + "\"\n" + (strchr(base_config, '\n') + 1)).c_str()); },
         "setup.toml:1:9: 'title' is 70 characters long; at most 58"},
        {"default_dir missing", [&](Project &p) { p.write_config(files, "title = \"x\"\nwelcome = \"welcome.txt\"\n"); },
         "'default_dir' is missing"},
        {"default_dir without backslash",
         [&](Project &p) { p.write_config(files + "default_dir = 'APP'\n", "title = \"x\"\nwelcome = \"welcome.txt\"\n"); },
         "'default_dir' must start with a backslash"},
        {"default_dir too long",
         [&](Project &p) {
             // A backslash and 60 letters make 61 characters, one over the limit. TOML's single
             // quotes take the backslash literally, so no escaping is needed inside the file.
             p.write_config(files + "default_dir = '\\" + std::string(60, 'D') + "'\n", "title = \"x\"\nwelcome = \"welcome.txt\"\n");
         },
         "'default_dir' is 61 characters long; at most 60 fit beside \"C:\""},
        {"text beyond its field",
         [&](Project &p) {
             // This base has three lines and no final_message, which would otherwise be defined
             // twice. 80 characters are one more than the 79 the message allows.
             p.write_config(files + "final_message = \"" + std::string(80, 'm') + "\"\n",
                            "title = \"x\"\ndefault_dir = '\\X'\nwelcome = \"welcome.txt\"\n");
         },
         "'final_message' is 80 characters long; at most 79"},
        {"title outside code page 437", [&](Project &p) { p.write_config(files, "title = \"Price €\"\ndefault_dir = '\\X'\nwelcome = \"welcome.txt\"\n"); },
         "'title': character 7 is not"},
        {"bad overwrite", [&](Project &p) { p.write_config(files + "overwrite = \"sometimes\"\n", "title = \"x\"\ndefault_dir = '\\X'\nwelcome = \"welcome.txt\"\n"); },
         "setup.toml:5:13: 'overwrite' must be"},
        {"negative required_bytes",
         [&](Project &p) { p.write_config(files + "required_bytes = -1\n", "title = \"x\"\ndefault_dir = '\\X'\nwelcome = \"welcome.txt\"\n"); },
         "'required_bytes' must lie between"},
        {"welcome character outside code page 437",
         [&](Project &p) {
             write_text(p.dir.file("welcome.txt"), "first line\nabcd€\n");
             p.write_config(files);
         },
         "line 2 column 5: U+20AC has no code page 437 character"},
        {"welcome line too wide",
         [&](Project &p) {
             // One character more than the 80 columns of the screen.
             write_text(p.dir.file("welcome.txt"), std::string(81, 'w') + "\n");
             p.write_config(files);
         },
         "line 1 is wider than 80 columns"},
        {"welcome with too many lines",
         [&](Project &p) {
             std::string lines;
             // 26 lines, one more than the 25 rows of the screen.
             for (int i = 0; i < 26; ++i)
                 lines += "line\n";
             write_text(p.dir.file("welcome.txt"), lines);
             p.write_config(files);
         },
         "has more than 25 lines"},
        {"welcome image of the wrong size",
         [&](Project &p) {
             // A screen image has 80 columns by 25 rows at two bytes a cell, 4,000 bytes in all;
             // this one is a byte short.
             lzh::write_file(p.dir.file("screen.bin"), Bytes(3999, 0x20));
             p.write_config(files + "welcome = \"screen.bin\"\n", "title = \"x\"\ndefault_dir = '\\X'\n");
         },
         "has 3999 bytes; a screen image has 4000"},
        {"missing file", [&](Project &p) { p.write_config("files = [\"README.TXT\", \"MISSING.TXT\"]\n"); },
         "file 'MISSING.TXT' cannot be read"},
        {"pattern without match", [&](Project &p) { p.write_config("files = [\"data/*.EXE\"]\n"); },
         "pattern 'data/*.EXE' matches no file"},
        {"not an 8.3 name",
         [&](Project &p) {
             // The stem has 11 characters where a DOS name allows 8. The two cases after this one
             // go just one over, in the stem and in the extension.
             write_text(p.dir.file("TOOLONGNAME.TXT"), "x");
             p.write_config("files = [\"TOOLONGNAME.TXT\"]\n");
         },
         "is not a DOS 8.3 name"},
        {"stem of 9 characters", packing("ABCDEFGHI.TXT"), "is not a DOS 8.3 name"},
        {"extension of 4 characters", packing("A.TEXT"), "is not a DOS 8.3 name"},
        {"name with a backslash",
         [&](Project &p) {
             // To Linux a backslash is an ordinary character in a file name, so the file can be
             // made. The TOML basic string needs the backslash doubled, and the C++ literal
             // doubles that again.
             write_text(p.dir.file("A\\B.TXT"), "x");
             p.write_config("files = [\"A\\\\B.TXT\"]\n");
         },
         "holds a directory or drive"},
        {"name with a drive",
         [&](Project &p) {
             // A colon too is ordinary on Linux, while DOS would read "C:" as a drive.
             write_text(p.dir.file("C:X.TXT"), "x");
             p.write_config("files = [\"C:X.TXT\"]\n");
         },
         "holds a directory or drive"},
        {"device name",
         [&](Project &p) {
             // DOS knows its devices by the stem, in either case and whatever the extension, so
             // aux.txt would mean the AUX device and not a file.
             write_text(p.dir.file("aux.txt"), "x");
             p.write_config("files = [\"aux.txt\"]\n");
         },
         "is a DOS device name or holds a character"},
        {"name with a character DOS refuses",
         [&](Project &p) {
             write_text(p.dir.file("A+B.TXT"), "x");
             p.write_config("files = [\"A+B.TXT\"]\n");
         },
         "is a DOS device name or holds a character"},
        {"name with ..",
         [&](Project &p) {
             write_text(p.dir.file("A..B"), "x");
             p.write_config("files = [\"A..B\"]\n");
         },
         "is not a file name"},
        {"duplicate after upper-casing",
         [&](Project &p) {
             // On the build machine these are two files in two folders. Flattened and upper-cased
             // both would become README.TXT, and one would overwrite the other at installation.
             write_text(p.dir.file("data/readme.txt"), "x");
             p.write_config("files = [\"README.TXT\", \"data/readme.txt\"]\n");
         },
         "a second file named README.TXT"},
        {"empty file list", [&](Project &p) { p.write_config("files = []\n"); }, "nothing to pack"},
        {"files missing", [&](Project &p) { p.write_config(""); }, "'files' is missing"},
        {"default_dir with a level DOS would cut short",
         [&](Project &p) {
             p.write_config(files + "default_dir = '\\APPS\\\\LONGNAMEX'\n", "title = \"x\"\nwelcome = \"welcome.txt\"\n");
         },
         "setup.toml:4:15: 'default_dir' has the level 'LONGNAMEX', which is not a DOS 8.3 name"},
        {"a folder holding a folder",
         [&](Project &p) {
             // data already holds A.DAT and B.DAT; the folder inside it is what makes the whole
             // folder unusable.
             mkdir(p.dir.file("data/old").c_str(), 0755);
             p.write_config("files = [\"data\"]\n");
         },
         "setup.toml:13:10: folder 'data' holds the folder 'old': the archive is flat"},
        {"renamed entry to a name DOS refuses",
         [&](Project &p) { p.write_config("files = [{ src = \"README.TXT\", name = \"TOOLONGNAME.TXT\" }]\n"); },
         "setup.toml:13:39: file"},
        {"renamed entry without a name",
         [&](Project &p) { p.write_config("files = [{ src = \"README.TXT\" }]\n"); }, "needs src and name"},
        {"syntax error", [&](Project &p) { p.write_config("files = [\"README.TXT\"\n"); }, "setup.toml:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new project for each case, so files and settings of one cannot influence the next.
        Project project;
        c.prepare(project);
        CommandResult run = mksfx(project.dir, project.create_arguments());
        // Status 1 is a failure of the work. Status 2 is kept for mistakes in the command line,
        // and the command line here is in order.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(exists(project.dir.file("SETUP.EXE")));
        // The installer's own name could be absent while a half-written temporary file stayed, so
        // the hidden files are counted too.
        EXPECT_EQ(temporary_files(project.dir), 0u);
    }
    // The longest stem and extension are taken.
    Project longest;
    // packing returns the function that alters a project, and it is applied at once. 8 and 3
    // characters have to pass where 9 and 4 failed above, which fixes the limit from both sides.
    packing("ABCDEFGH.TXT")(longest);
    CommandResult run = mksfx(longest.dir, longest.create_arguments());
    EXPECT_EQ(run.status, 0) << run.err;
}

// A stub is refused for its size, for holding the payload marker, for being unreadable, or for not
// being an executable image. The last part checks that the limit itself is still accepted.
TEST(MksfxCreate, UnusableStubsAreRefused)
{
    Project project;
    // One byte beyond the 39,985 allowed.
    Bytes too_large(39986, 0x90);
    Bytes with_marker(1000, 0x90);
    // Both begin with the MZ signature, so they pass as executables and the size or the marker has
    // to be the reason for the refusal.
    too_large[0] = with_marker[0] = 'M';
    too_large[1] = with_marker[1] = 'Z';
    write_text(project.dir.file("text.stub"), "root:x:0:0:root:/root:/bin/bash\n");
    std::string marker = std::string("___EXE") + "___CONFIG";
    // A marker inside the stub would be found before the real one, and a reader of the installer
    // would take the stub bytes after it for the configuration.
    memcpy(&with_marker[500], marker.data(), marker.size());
    lzh::write_file(project.dir.file("large.stub"), too_large);
    lzh::write_file(project.dir.file("marked.stub"), with_marker);
    struct Case {
        const char *stub;
        const char *message;
    } const cases[] = {
        {"large.stub", "cannot be read: it has 39986 bytes; at most 39985 are taken"},
        {"marked.stub", "contains the payload marker"},
        {"absent.stub", "cannot be read: No such file or directory"},
        {"text.stub", "not an executable image"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stub);
        // The project is shared by the cases, which works because a refused create is expected to
        // write nothing.
        CommandResult run = mksfx(project.dir, project.create_arguments() + " --stub " + shell_quoted(project.dir.file(c.stub)));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(exists(project.dir.file("SETUP.EXE")));
    }
    // A stub of the largest size allowed works.
    Bytes largest(39985, 0x90);
    // This one starts with the ELF signature, 7F and the letters ELF, where the oversized stub
    // used MZ. The remaining bytes are filler: the installer is created but never run.
    largest[0] = 0x7F;
    memcpy(&largest[1], "ELF", 3);
    lzh::write_file(project.dir.file("largest.stub"), largest);
    EXPECT_EQ(mksfx(project.dir, project.create_arguments() + " --stub " + shell_quoted(project.dir.file("largest.stub"))).status, 0);
}

// The configuration record of an installer that mksfx wrote.
bool config_of(const std::string &installer, InstallConfig *config)
{
    Bytes bytes;
    lzh::read_file(installer, &bytes);
    // The marker is joined from two pieces at run time. MARKER_LENGTH and CONFIG_BYTES then say
    // where the record behind it begins and ends.
    std::string marker = std::string("___EXE") + "___CONFIG";
    std::string text(bytes.begin(), bytes.end());
    size_t at = text.find(marker);
    // Both conditions are needed before the copy: the marker has to be there, and the file has to
    // be long enough for the whole record after it. Otherwise config is left untouched and the
    // caller gets false.
    if (at == std::string::npos || bytes.size() < at + MARKER_LENGTH + CONFIG_BYTES)
        return false;
    memcpy(config, &bytes[at + MARKER_LENGTH], CONFIG_BYTES);
    return true;
}

// The welcome_screen bytes of an installer that mksfx wrote.
Bytes welcome_of(const std::string &installer)
{
    // Without a readable record the result is empty, so a comparison with an expected screen fails
    // instead of looking at an unset structure.
    InstallConfig config;
    if (!config_of(installer, &config))
        return {};
    return Bytes(config.welcome_screen, config.welcome_screen + SCREEN_BYTES);
}

// The welcome screen can come from a ready image, which is copied byte for byte, or from UTF-8
// text, which is converted and laid out. Both are read back from the installer's configuration
// record.
TEST(MksfxCreate, WelcomeScreenFromImageOrText)
{
    Project project;
    Bytes image(SCREEN_BYTES);
    // Multiplying by 7 and keeping the low byte runs through all 256 values: byte 36 is 252 and
    // byte 37 wraps to 3. Characters and attributes are thus arbitrary, and a converting or
    // cleaning step would show.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = (uint8_t)(i * 7);
    lzh::write_file(project.dir.file("screen.BIN"), image);
    // The welcome key is in the appended part, so the base passed here leaves it out. The
    // upper-case .BIN has to select the image form as .bin does.
    project.write_config("files = [\"README.TXT\"]\nwelcome = \"screen.BIN\"\n", "title = \"x\"\ndefault_dir = '\\X'\n");
    ASSERT_EQ(mksfx(project.dir, project.create_arguments("IMAGE.EXE")).status, 0);
    EXPECT_TRUE(welcome_of(project.dir.file("IMAGE.EXE")) == image);

    // Text: code page 437 on bright white over blue, a tab to column 9, CRLF lines.
    write_text(project.dir.file("welcome.txt"), "\xEF\xBB\xBF╔═☺\r\n\tñ\n");
    // The text written above begins with a UTF-8 byte order mark, which must not appear on the
    // screen, and mixes a CRLF with a plain line feed.
    project.write_config("files = [\"README.TXT\"]\n");
    ASSERT_EQ(mksfx(project.dir, project.create_arguments("TEXT.EXE")).status, 0);
    Bytes screen = welcome_of(project.dir.file("TEXT.EXE"));
    ASSERT_EQ(screen.size(), (size_t)SCREEN_BYTES);
    // Screen memory alternates character and attribute. The frame corner is C9, the double line CD
    // and the face 01, each followed by 1F; the fourth cell shows that the rest of the row is
    // filled with blanks and that the carriage return leaves no character.
    const uint8_t first_row[] = {0xC9, 0x1F, 0xCD, 0x1F, 0x01, 0x1F, ' ', 0x1F};
    EXPECT_EQ(memcmp(screen.data(), first_row, sizeof first_row), 0);
    // A row takes 160 bytes, so row 2 begins at 160 and its ninth cell at 176. A4 is the small n
    // with tilde in code page 437.
    EXPECT_EQ(screen[160 + 8 * 2], 0xA4);   // row 2, column 9
    EXPECT_EQ(screen[160 + 7 * 2], ' ');
    // The last cell of the screen, row 25 column 80: rows without text are blank but still carry
    // the colour.
    EXPECT_EQ(screen[3998], ' ');
    EXPECT_EQ(screen[3999], 0x1F);
}

// Fixes the contract that scripts rely on: bad usage gives status 2 with the reason on standard
// error and nothing on standard output, while help and version give status 0 and write to standard
// output.
TEST(MksfxUsage, BadUsageExitsTwoHelpAndVersionZero)
{
    lzh::TempDir dir;
    // A real input file, so the commands that name A.TXT fail for the mistake under test and not
    // for a missing file.
    write_text(dir.file("A.TXT"), "a");
    // Each gives its reason behind the prefix, then where help is.
    const std::pair<const char *, const char *> bad[] = {
        {"", "mksfx: a command is needed: create, list, test, extract, stubs, preview, try, keygen, sign, verify\n"
                                          "Try 'mksfx --help'"},
        {"lst x", "mksfx: unknown command 'lst'; did you mean 'list'?\nTry 'mksfx --help'"},
        {"bogus", "mksfx: unknown command 'bogus'\n"},
        {"--bogus", "mksfx: unknown option '--bogus'\n"},
        {"create -c setup.toml", "mksfx: create: --output is required\nTry 'mksfx create --help'"},
        {"create -c a -o b -l 10", "mksfx: create: --level: Value 10 not in range 1 to 9\n"},
        {"create -o b --tilte x A.TXT", "mksfx: create: unknown option '--tilte'; did you mean '--title'?\n"},
        {"list", "mksfx: list: INSTALLER is required\nTry 'mksfx list --help'"},
        {"extract X.EXE", "mksfx: extract: --directory is required\n"},
        {"test A.EXE B.EXE", "mksfx: test: unexpected argument 'B.EXE'\n"},
        {"create -o '' --title A --dir '\\A' A.TXT", "mksfx: create: --output: the installer needs a name\n"},
        {"try A.EXE --target x", "mksfx: try: unknown option '--target' (the installer's own options go after --)\n"},
        {"try A.EXE --timeout -1", "mksfx: try: --timeout: Value -1 not in range 0 to 86400\n"},
    };
    for (const auto &c : bad) {
        // Runs inside the temporary directory because the arguments use relative names. Should one
        // of these commands be accepted by mistake, its output would land there as well.
        CommandResult run = mksfx(dir, c.first, "cd " + shell_quoted(dir.path) + " &&");
        EXPECT_EQ(run.status, 2) << c.first;
        // A position of 0 means that the output begins with the expected text, so nothing may be
        // printed before the reason.
        EXPECT_EQ(run.err.find(c.second), 0u) << c.first << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.first;
    }
    const char *const help[] = {"--help", "create --help", "list --help", "test --help", "extract --help", "try --help"};
    for (const char *arguments : help) {
        CommandResult run = mksfx(dir, arguments);
        EXPECT_EQ(run.status, 0) << arguments;
        EXPECT_NE(run.out.find("Usage"), std::string::npos) << arguments;
    }
    // The long and the short form have to give exactly one line, compared as a whole and not
    // searched for.
    for (const char *arguments : {"--version", "-V"}) {
        CommandResult run = mksfx(dir, arguments);
        EXPECT_EQ(run.status, 0) << arguments;
        EXPECT_EQ(run.out, "mksfx " MKSFX_VERSION "\n") << arguments;
    }
}

// The DOS stub unless --stub names another; one closing line on standard
// error, none with --quiet, which leaves out the warnings as well.
TEST(MksfxCreate, DosByDefaultWithASummaryUnlessQuiet)
{
    // Creates from the same folder four times into the same path: with the default stub, with the
    // host stub, quietly, and with a warning. A repeated create has to replace the existing
    // installer.
    lzh::TempDir dir;
    std::string folder = dir.file("APP");
    mkdir(folder.c_str(), 0755);
    write_text(folder + "/README.TXT", std::string(3000, 'r'));
    std::string installer = dir.file("SETUP.EXE");
    CommandResult created = mksfx(dir, "create -o " + shell_quoted(installer) + " " + shell_quoted(folder));
    ASSERT_EQ(created.status, 0) << created.err;
    Bytes bytes, stub;
    ASSERT_TRUE(lzh::read_file(installer, &bytes) && lzh::read_file(build_dir() + "/SFXSTUB.EXE", &stub));
    // The DOS stub has to stand unchanged at the front of the installer. std::min keeps the range
    // inside an installer shorter than the stub, which then simply compares unequal.
    EXPECT_TRUE(Bytes(bytes.begin(), bytes.begin() + std::min(bytes.size(), stub.size())) == stub);
    // The size gets its one comma three digits from the end: 45123 becomes 45,123. That suits
    // sizes of four to six digits, which a stub of at most 39,985 bytes and this small payload
    // give. The packed size is left out of the comparison because the text stops before it.
    std::string summary = installer + ": dos stub, 1 file, 3,000 bytes in, " +
                          std::to_string(bytes.size()).insert(std::to_string(bytes.size()).size() - 3, ",") +
                          " bytes out (the files packed to ";
    EXPECT_EQ(created.err.find(summary), 0u) << created.err;
    EXPECT_EQ(created.err.back(), '\n');
    // Exactly one newline, and that at the end, means the summary is the whole of standard error:
    // no warning or progress line came with it.
    EXPECT_EQ(std::count(created.err.begin(), created.err.end(), '\n'), 1) << created.err;
    CommandResult listed = mksfx(dir, "list " + shell_quoted(installer));
    EXPECT_NE(listed.out.find("stub               dos\n"), std::string::npos) << listed.out;

    CommandResult host = mksfx(dir, "create -o " + shell_quoted(installer) + HOST_STUB + " " + shell_quoted(folder));
    // For the Linux stub the summary shows the name that was given to --stub.
    EXPECT_EQ(host.err.find(installer + ": " SFX_HOST_STUB " stub, 1 file,"), 0u) << host.err;
    // --run with a name that is no entry would draw a warning, so an empty standard error proves
    // that -q drops warnings as well as the summary. The next command repeats it without -q to
    // show that the warning is real.
    CommandResult quiet = mksfx(dir, "create -q -o " + shell_quoted(installer) + " --run NOWHERE " + shell_quoted(folder));
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    CommandResult warned = mksfx(dir, "create -o " + shell_quoted(installer) + " --run NOWHERE " + shell_quoted(folder));
    EXPECT_EQ(warned.err.find("mksfx: warning: --run names NOWHERE, which is none of the entries"), 0u) << warned.err;
}

// A folder alone gives the names; with more paths the output's name does.
TEST(MksfxCreate, TheDefaultsComeFromASingleFolderElseTheOutput)
{
    // A single folder among the paths gives title and directory. As soon as there is more than
    // that folder, or no folder, the stem of the output's name is used, SETUP for SETUP.EXE.
    lzh::TempDir dir;
    mkdir(dir.file("myapp").c_str(), 0755);
    write_text(dir.file("myapp/A.TXT"), "a");
    write_text(dir.file("B.TXT"), "b");
    const struct {
        const char *arguments;   // after create -q -o SETUP.EXE, in dir
        // What the configuration record has to hold: both upper-cased when derived, and the
        // directory with its leading backslash.
        const char *title, *default_dir;
    } cases[] = {
        {"myapp/", "MYAPP", "\\MYAPP"},
        {"myapp B.TXT", "SETUP", "\\SETUP"},
        {"B.TXT", "SETUP", "\\SETUP"},
        {"--title 'My App' myapp", "My App", "\\MYAPP"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        // The paths are relative so that a trailing slash, as in "myapp/", reaches mksfx exactly
        // as typed. The last case sets only the title, and the directory still has to come from
        // the folder.
        CommandResult run = mksfx(dir, std::string("create -q -o SETUP.EXE ") + c.arguments, "cd " + shell_quoted(dir.path) + " &&");
        ASSERT_EQ(run.status, 0) << run.err;
        InstallConfig config;
        ASSERT_TRUE(config_of(dir.file("SETUP.EXE"), &config));
        EXPECT_STREQ(config.title, c.title);
        EXPECT_STREQ(config.default_dir, c.default_dir);
    }
    // "." is the folder it names.
    CommandResult here = mksfx(dir, "create -q -o ../HERE.EXE .", "cd " + shell_quoted(dir.file("myapp")) + " &&");
    // Run from inside myapp, "." has no usable name of its own, so the folder has to be resolved
    // first. The output goes one level up, outside the folder being packed.
    ASSERT_EQ(here.status, 0) << here.err;
    InstallConfig config;
    ASSERT_TRUE(config_of(dir.file("HERE.EXE"), &config));
    EXPECT_STREQ(config.title, "MYAPP");
}

// run_after as the stub's search finds it among the entries (as written,
// then with .COM and .EXE), and what that stub can start.
TEST(MksfxCreate, RunAfterMustBeAProgramItsStubCanStart)
{
    // The ELF literal is written in two pieces because E and F are hexadecimal digits: in one
    // piece they would be read as part of the escape \x7F.
    const std::string script = "#!/bin/sh\necho hi\n", elf = "\x7F" "ELF\x02\x01\x01", mz = "MZ\x90";
    const std::string com = "\xB8\x00\x4C\xCD\x21";   // mov ax, 4C00h; int 21h
    struct Case {
        const char *name;
        // The entries of the installer, in the order they are passed to create, as pairs of name
        // and content.
        std::vector<std::pair<const char *, std::string>> files;
        const char *run_after;
        // Chooses between the default DOS stub and the host's Linux stub.
        bool dos;
        const char *refusal;   // null: made, without a warning
    };
    // Several rows turn on the order of the search. With HELLO and HELLO.COM both packed, --run
    // HELLO means the script HELLO: refused for DOS although a .COM is there, accepted for Linux.
    // With HELLO.COM alone the same name means that file, with the verdicts reversed. The content
    // decides as well: TOOL.COM holding an ELF program is no DOS program.
    const Case cases[] = {
        {"a script for DOS", {{"HELLO", script}}, "HELLO", true, "names HELLO, which is a script (#!): no DOS program; DOS would load it as a .COM image"},
        {"a script found first, before the .COM", {{"HELLO", script}, {"HELLO.COM", com}}, "HELLO", true,
         "names HELLO, which is a script"},
        {"a .COM that is a Linux program", {{"TOOL.COM", elf}}, "TOOL", true,
         "names TOOL, found as the entry TOOL.COM, which is a Linux program (ELF): no DOS program"},
        {"an .EXE that is no MZ image", {{"TOOL.EXE", "text"}}, "TOOL.EXE", true,
         "names TOOL.EXE, which is neither an MZ image nor a .COM: no DOS program"},
        {"a batch file", {{"GO.BAT", "@ECHO OFF\r\n"}}, "GO.BAT", true,
         "names GO.BAT, a batch file, which DOS cannot start: its EXEC, which starts the program, runs only .COM and .EXE"},
        {"a batch file on the PATH", {{"A.TXT", "a"}}, "GO.BAT", true, "names GO.BAT, a batch file, which DOS cannot start"},
        {"another extension", {{"READ.ME", "text"}}, "READ.ME", true, "names READ.ME, which DOS cannot start"},
        {"a .COM for DOS", {{"HELLO.COM", com}}, "hello", true, nullptr},
        {"an MZ image without an extension for DOS", {{"TOOL", mz}}, "TOOL", true, nullptr},
        {"an .EXE for DOS", {{"TOOL.EXE", mz}}, "TOOL", true, nullptr},
        {"a .COM for Linux", {{"HELLO.COM", com}}, "HELLO", false,
         "names HELLO, found as the entry HELLO.COM, which is a DOS program (a .COM): a Linux installer cannot start it"},
        {"an MZ image for Linux", {{"TOOL.EXE", mz}}, "TOOL", false, "names TOOL, found as the entry TOOL.EXE, which is a DOS program (an MZ image)"},
        {"a script found first for Linux", {{"HELLO", script}, {"HELLO.COM", com}}, "HELLO", false, nullptr},
        {"a Linux program for Linux", {{"TOOL", elf}}, "TOOL", false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lzh::TempDir dir;
        std::string paths;
        for (const auto &file : c.files) {
            write_text(dir.file(file.first), file.second);
            // The files are passed one by one, already quoted, and the text starts with a space
            // because it is appended straight behind --run.
            paths += " " + shell_quoted(dir.file(file.first));
        }
        // --title and --dir are given so that no default has to be derived and --run is the one
        // thing that can be refused.
        CommandResult run = mksfx(dir, std::string("create -o ") + shell_quoted(dir.file("SETUP.EXE")) + " --title T --dir '\\T'" +
                                           (c.dos ? "" : HOST_STUB) + " --run " + c.run_after + paths);
        if (c.refusal) {
            EXPECT_EQ(run.status, 1);
            // The refusal has to be the first thing printed and to name the option, the name given
            // and, where it differs, the entry that was found.
            EXPECT_EQ(run.err.find(std::string("mksfx: --run ") + c.refusal), 0u) << run.err;
            EXPECT_FALSE(exists(dir.file("SETUP.EXE")));
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            // The summary line begins with the installer's path, not with the program's name, so
            // the absence of "mksfx:" means that there was neither an error nor a warning.
            EXPECT_EQ(run.err.find("mksfx:"), std::string::npos) << run.err;
        }
    }
}

// On a terminal, work of more than a second shows the files, the bytes and
// the rate on standard error, redrawn in place and cleared before the
// summary. One CPU at the slowest level makes 4 MB of noise take long enough.
TEST(MksfxCreate, ProgressOnATerminal)
{
    lzh::TempDir dir;
    Bytes noise(4 * 1000 * 1000);
    // A fixed starting value makes the noise the same on each run, so the work and its length do
    // not vary with the data.
    uint32_t state = 12345;
    for (uint8_t &byte : noise) {
        state = state * 1103515245 + 12345;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods and could be packed. The multiplication wraps at 32 bits, which unsigned
        // arithmetic defines.
        byte = (uint8_t)(state >> 24);
    }
    ASSERT_TRUE(lzh::write_file(dir.file("NOISE.DAT"), noise));
    // taskset keeps all packing threads on CPU 0, so the time does not shrink on a machine with
    // many cores.
    std::string command = "taskset -c 0 " + shell_quoted(build_dir() + "/mksfx") + " create -l 9 --title N --dir '\\N' -o " +
                          shell_quoted(dir.file("N.EXE")) + " " + shell_quoted(dir.file("NOISE.DAT"));
    // script gives the command a pseudo-terminal and copies what appears there to its own output,
    // here tty.txt. -e hands on the command's exit status and -c takes the command as one word,
    // which is why the quoted line is quoted again. The typescript file itself goes to /dev/null.
    ASSERT_EQ(lzh::run_command("script -qec " + shell_quoted(command) + " /dev/null >" + shell_quoted(dir.file("tty.txt"))), 0);
    Bytes bytes;
    ASSERT_TRUE(lzh::read_file(dir.file("tty.txt"), &bytes));
    std::string tty(bytes.begin(), bytes.end());
    // Progress lines begin with a carriage return and the count of finished files. The summary is
    // looked for by the installer's path, so its position is also where the progress has to be
    // gone.
    size_t progress = tty.find("\r0/1 files  "), summary = tty.find(dir.file("N.EXE") + ": dos stub, 1 file");
    ASSERT_NE(progress, std::string::npos) << tty;
    EXPECT_NE(tty.find(" MB of 4.0 MB  "), std::string::npos) << tty;
    EXPECT_NE(tty.find(" MB/s"), std::string::npos) << tty;
    ASSERT_NE(summary, std::string::npos) << tty;
    // The line is blanked and the cursor back at its start before the summary.
    ASSERT_EQ(tty[summary - 1], '\r') << tty;
    // The search goes backwards from before the last carriage return to the one that precedes it.
    // If that stands at 100 and the summary at 142, the blanks run from 101 to 140: blanks is 101
    // and the length 141 - 101 = 40.
    size_t blanks = tty.rfind('\r', summary - 2) + 1;
    EXPECT_GT(summary - 1, blanks) << tty;
    // Between the two carriage returns there may be nothing but spaces, so no rest of the progress
    // line shines through beside the summary.
    EXPECT_EQ(tty.substr(blanks, summary - 1 - blanks), std::string(summary - 1 - blanks, ' ')) << tty;
}

// Identical inputs have to give identical bytes. Entry times come from the files unless
// SOURCE_DATE_EPOCH replaces them, which is the usual way to make builds reproducible on different
// checkouts.
TEST(MksfxCreate, SameInputsGiveIdenticalInstallers)
{
    Project project;
    ASSERT_EQ(mksfx(project.dir, project.create_arguments("ONE.EXE")).status, 0);
    ASSERT_EQ(mksfx(project.dir, project.create_arguments("TWO.EXE")).status, 0);
    Bytes one, two;
    ASSERT_TRUE(lzh::read_file(project.dir.file("ONE.EXE"), &one));
    ASSERT_TRUE(lzh::read_file(project.dir.file("TWO.EXE"), &two));
    EXPECT_TRUE(one == two);

    // With SOURCE_DATE_EPOCH the files' own times no longer matter.
    std::string epoch = "SOURCE_DATE_EPOCH=1700000000";
    ASSERT_EQ(mksfx(project.dir, project.create_arguments("THREE.EXE"), epoch).status, 0);
    // The change of time happens between the third and the fourth installer, so their equality
    // shows that the files' own times are ignored while the variable is set.
    set_mtime(project.dir.file("README.TXT"), 2010, 1, 1, 0, 0, 0);
    ASSERT_EQ(mksfx(project.dir, project.create_arguments("FOUR.EXE"), epoch).status, 0);
    Bytes three, four;
    ASSERT_TRUE(lzh::read_file(project.dir.file("THREE.EXE"), &three));
    ASSERT_TRUE(lzh::read_file(project.dir.file("FOUR.EXE"), &four));
    EXPECT_TRUE(three == four);
    CommandResult listed = mksfx(project.dir, "list " + shell_quoted(project.dir.file("FOUR.EXE")));
    // 1700000000 seconds are 2023-11-14 22:13:20 in UTC, so with the variable set the stamp is
    // made in UTC and does not depend on the time zone of the machine.
    EXPECT_NE(listed.out.find("README.TXT    2023-11-14 22:13:20"), std::string::npos) << listed.out;
    // A value that is no number is refused and not quietly ignored, since ignoring it would give
    // an installer that cannot be reproduced.
    EXPECT_EQ(mksfx(project.dir, project.create_arguments("BAD.EXE"), "SOURCE_DATE_EPOCH=soon").status, 1);

    // Moments outside the DOS range, even beyond any calendar year, take its ends.
    const std::pair<const char *, const char *> clamped[] = {
        {"0", "1980-01-01 00:00:00"},
        {"4354819199", "2107-12-31 23:59:58"},
        {"99999999999999999", "2107-12-31 23:59:58"},
    };
    // A DOS date keeps the year in seven bits from 1980, which ends in 2107. 4354819199 is the
    // last second of that year, and the two-second steps turn its 59 into 58. 0 lies before 1980
    // and takes the lower end.
    for (const auto &c : clamped) {
        ASSERT_EQ(mksfx(project.dir, project.create_arguments("EDGE.EXE"), std::string("SOURCE_DATE_EPOCH=") + c.first)
                      .status,
                  0)
            << c.first;
        listed = mksfx(project.dir, "list " + shell_quoted(project.dir.file("EDGE.EXE")));
        EXPECT_NE(listed.out.find(std::string("README.TXT    ") + c.second), std::string::npos) << c.first << listed.out;
    }
}

// --- Authoring in one command, the defaults, and where the installer goes -------

// Row (1-25) of a screen image as its characters.
std::string row_text(const uint8_t *screen, int row)
{
    std::string text;
    // A cell is two bytes and the attribute is the second, so stepping by two picks out the
    // characters. Row 3, with 160 bytes to a row, starts at byte 320.
    for (int column = 0; column < SCREEN_COLUMNS; ++column)
        text += (char)screen[(row - 1) * SCREEN_ROW_BYTES + column * 2];
    return text;
}

// Runs an installer in run_dir, which the host stub takes as drive C, with
// Enter for the welcome screen, the destination and the completion box.
std::string install(const lzh::TempDir &dir, const std::string &installer, const std::string &run_dir)
{
    // run_dir may already be there; mkdir then fails without harm, and the installer finds what it
    // holds.
    mkdir(run_dir.c_str(), 0755);
    std::string log = dir.file("install.log");
    // Four carriage returns are piped in, one more than the three places that ask for a key.
    // timeout ends an installer that still waits, and the status is ignored because it carries no
    // meaning; callers judge by the log and the files.
    lzh::run_command("{ cd " + shell_quoted(run_dir) + " && printf '\\r\\r\\r\\r' | timeout 20 " + shell_quoted(installer) +
                     " >" + shell_quoted(log) + " 2>&1; }");
    Bytes bytes;
    lzh::read_file(log, &bytes);
    return std::string(bytes.begin(), bytes.end());
}

// With nothing but a folder and an output name, everything else has to come from defaults: the
// texts, the overwrite rule, the welcome screen and the names. The record is checked field by
// field, and then the installer is run to see that these defaults work.
TEST(MksfxCreate, FolderInOneCommandInstallsEveryFileWithTheDefaults)
{
    lzh::TempDir dir;
    std::string folder = dir.file("MyTool");
    mkdir(folder.c_str(), 0755);
    const std::pair<const char *, std::string> files[] = {
        {"readme.txt", "Read me.\r\n"}, {"TOOL.EXE", "MZ tool"}, {"Data.bin", std::string(5000, 'd')}};
    // The names mix upper and lower case on purpose, since the entries are stored in upper case.
    for (const auto &file : files)
        write_text(folder + "/" + file.first, file.second);
    // Hidden files are left out of a folder, so this one must appear neither in the count nor in
    // the sum of the sizes.
    write_text(folder + "/.hidden", "left out");
    std::string installer = dir.file("Setup.exe");
    CommandResult created = mksfx(dir, "create -q -o " + shell_quoted(installer) + " " + shell_quoted(folder) + HOST_STUB);
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(created.err, "");

    // The one folder gives the names, not the output.
    InstallConfig config;
    ASSERT_TRUE(config_of(installer, &config));
    EXPECT_STREQ(config.title, "MYTOOL");
    EXPECT_STREQ(config.default_dir, "\\MYTOOL");
    // The default overwrite rule is 2. Elsewhere in these tests "newer" is listed as 3 and "skip"
    // is stored as 0.
    EXPECT_EQ(config.overwrite_mode, 2);
    // Copies: the assertions take references, and these packed fields are misaligned.
    EXPECT_EQ(uint32_t(config.required_bytes), 5017u);
    // The three visible files hold 10 + 7 + 5000 = 5017 bytes, the sum checked above; the hidden
    // one would have made it four files and more bytes.
    EXPECT_EQ(int16_t(config.file_count), 3);
    EXPECT_STREQ(config.final_message, "The installation has finished.");
    EXPECT_STREQ(config.error_line1, "Some files did not arrive intact.");
    EXPECT_STREQ(config.error_line2, "Please copy the installer again and run it once more.");
    EXPECT_STREQ(config.done_line1, "The installation is complete.");
    EXPECT_STREQ(config.done_line2, "Press any key to leave the installer.");
    CommandResult version = mksfx(dir, "--version");
    // The record keeps the line that --version prints, without its newline. list shows it again as
    // made_by.
    EXPECT_EQ(std::string(config.aux_text2) + "\n", version.out);
    // The generated welcome: the title centred in a double frame, the keys at the foot.
    EXPECT_EQ(row_text(config.welcome_screen, 3), "  \xC9" + std::string(74, '\xCD') + "\xBB  ");
    // Between the frame's sides are 74 columns. MYTOOL takes 6 and leaves 68, which is 34 on each
    // side. With the two sides and two blanks at either edge the row fills 80.
    EXPECT_EQ(row_text(config.welcome_screen, 5), "  \xBA" + std::string(34, ' ') + "MYTOOL" + std::string(34, ' ') + "\xBA  ");
    // The hint has 43 characters, so 37 columns remain: 18 before it and the odd one over behind
    // it, 19.
    EXPECT_EQ(row_text(config.welcome_screen, 23),
              std::string(18, ' ') + "Press any key to continue, or Esc to leave." + std::string(19, ' '));
    // The odd bytes are the attributes. All 2,000 cells have to carry 1F, blank ones too, or the
    // background would show patches.
    for (int cell = 0; cell < SCREEN_COLUMNS * SCREEN_ROWS; ++cell)
        ASSERT_EQ(config.welcome_screen[2 * cell + 1], 0x1F) << cell;

    // The host stub takes run as its drive C, so the default directory \MYTOOL is found as
    // run/MYTOOL.
    std::string log = install(dir, installer, dir.file("run"));
    EXPECT_NE(log.find("The installation has finished."), std::string::npos) << log;
    for (const auto &file : files) {
        std::string name = file.first;
        for (char &c : name)
            c = (char)toupper((unsigned char)c);
        Bytes bytes;
        ASSERT_TRUE(lzh::read_file(dir.file("run/MYTOOL/" + name), &bytes)) << name << ": " << log;
        EXPECT_TRUE(bytes == text_bytes(file.second)) << name;
    }
    // Looked for in upper case, the form in which it would have been installed had it been packed.
    EXPECT_FALSE(exists(dir.file("run/MYTOOL/.HIDDEN")));
}

// Two sources of settings and files meet here. An option on the command line wins over the same
// key in setup.toml, keys without an option keep their value, and paths on the command line are
// packed after the files of the description.
TEST(MksfxCreate, OptionsOverrideTheDescriptionAndPathsFollowItsFiles)
{
    Project project;
    write_text(project.dir.file("licence-agreement.text"), "terms");
    // src is a name DOS could not store, and name gives the one the entry gets instead; it may be
    // in lower case and is stored as LICENCE.TXT. The folder data stands for both files in it.
    project.write_config("files = [{ src = \"licence-agreement.text\", name = \"licence.txt\" }, \"data\"]\n");
    std::string installer = project.dir.file("SETUP.EXE");
    CommandResult created = mksfx(project.dir, project.create_arguments() + " --title 'From the Command Line'" +
                                                   " --overwrite skip --run HELP " + shell_quoted(project.dir.file("README.TXT")));
    ASSERT_EQ(created.status, 0) << created.err;
    // HELP is none of the entries, so only the PATH at install time could give it.
    EXPECT_NE(created.err.find("warning: --run names HELP, which is none of the entries"), std::string::npos)
        << created.err;
    InstallConfig config;
    ASSERT_TRUE(config_of(installer, &config));
    // Title and overwrite come from the options, although base_config sets both. Directory and
    // final message have no option here and stay as described.
    EXPECT_STREQ(config.title, "From the Command Line");
    EXPECT_STREQ(config.default_dir, "\\TESTAPP");
    EXPECT_EQ(config.overwrite_mode, 0);
    EXPECT_STREQ(config.final_message, "Done.");
    CommandResult listed = mksfx(project.dir, "list " + shell_quoted(installer));
    // Each name is searched with a newline before and a space after it, so it can match only as
    // the first word of a line and not inside another text.
    size_t licence = listed.out.find("\nLICENCE.TXT "), a = listed.out.find("\nA.DAT "), b = listed.out.find("\nB.DAT "),
           readme = listed.out.find("\nREADME.TXT ");
    // Checking readme alone is enough. A name that is not found gives npos, the largest value, and
    // if one of the other three were missing, the comparison that has it on the left would be
    // false.
    ASSERT_NE(readme, std::string::npos) << listed.out;
    EXPECT_TRUE(licence < a && a < b && b < readme) << listed.out;
    std::string out = project.dir.file("out");
    mkdir(out.c_str(), 0755);
    // The renamed entry has to hold the content of its source, so it is unpacked and compared.
    ASSERT_EQ(mksfx(project.dir, "extract " + shell_quoted(installer) + " -d " + shell_quoted(out)).status, 0);
    Bytes bytes;
    ASSERT_TRUE(lzh::read_file(out + "/LICENCE.TXT", &bytes));
    EXPECT_TRUE(bytes == text_bytes("terms"));

    // A program among the entries, found with .EXE added, draws no warning.
    write_text(project.dir.file("HELP.EXE"), "MZ");
    // "help" has to match HELP.EXE without regard to case and with the extension added. The two
    // letters MZ are enough for the file to count as an MZ image.
    created = mksfx(project.dir, project.create_arguments() + " --run help " + shell_quoted(project.dir.file("HELP.EXE")));
    EXPECT_EQ(created.status, 0);
    EXPECT_EQ(created.err.find("warning"), std::string::npos) << created.err;
}

// Mistakes of the command line itself are usage errors (status 2), those of
// the files it names failures of the work (status 1).
TEST(MksfxCreate, CommandLineMistakesAreNamed)
{
    struct Case {
        const char *name;
        // Builds the folder APP or leaves the directory empty. The command afterwards runs in that
        // directory.
        std::function<void(const lzh::TempDir &)> prepare;
        std::string arguments;   // after "create"; the folder is APP
        int status;
        const char *message;
    };
    // Most cases need a folder that is in order, so that the argument under test is the one thing
    // wrong.
    const auto folder = [](const lzh::TempDir &dir) {
        mkdir(dir.file("APP").c_str(), 0755);
        write_text(dir.file("APP/A.TXT"), "a");
    };
    // The status separates the two kinds: the 61 characters of --dir are wrong whatever the disk
    // holds and give 2, while a folder inside APP or a missing --welcome file is found on the disk
    // and gives 1. '\APP\nul.x' is refused because DOS sees the NUL device in it despite the
    // extension.
    const Case cases[] = {
        {"a folder holding a folder",
         [&](const lzh::TempDir &dir) {
             folder(dir);
             mkdir(dir.file("APP/DOCS").c_str(), 0755);
         },
         "-o SETUP.EXE APP", 1, "folder 'APP' holds the folder 'DOCS': the archive is flat"},
        {"a 61-character --dir", folder, "-o SETUP.EXE --dir '\\DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD' APP",
         2, "mksfx: create: --dir is 61 characters long; at most 60"},
        {"a --dir without a backslash", folder, "-o SETUP.EXE --dir APP APP", 2, "--dir must start with a backslash"},
        {"a --dir level DOS would cut short", folder, "-o SETUP.EXE --dir '\\APPS\\THISISAVERYLONGNAME' APP", 2,
         "--dir has the level 'THISISAVERYLONGNAME', which is not a DOS 8.3 name"},
        {"a --dir level that is a device", folder, "-o SETUP.EXE --dir '\\APP\\nul.x' APP", 2,
         "--dir has the level 'nul.x', which is a DOS device name"},
        {"a --title too long", folder, "-o SETUP.EXE --title " + std::string(59, 't') + " APP", 2,
         "--title is 59 characters long; at most 58"},
        {"a bad --overwrite", folder, "-o SETUP.EXE --overwrite never APP", 2, "--overwrite must be"},
        {"an unknown stub", folder, "-o SETUP.EXE --stub dso APP", 2, "--stub: 'dso' is no stub's name and no file"},
        {"no files at all", [](const lzh::TempDir &) {}, "-o SETUP.EXE", 2, "nothing to pack: name files or folders"},
        {"no title for standard output", folder, "-o - APP/A.TXT", 2, "--title is needed"},
        {"an empty folder",
         [](const lzh::TempDir &dir) {
             // The folder exists and has something in it, but only a hidden file, which is not
             // packed. The message says so, because an ordinary look at the folder would not
             // explain it.
             mkdir(dir.file("APP").c_str(), 0755);
             write_text(dir.file("APP/.hidden"), "left out");
         },
         "-o SETUP.EXE APP", 1, "folder 'APP' holds no files (hidden ones, whose names start with a dot, are left out)"},
        {"a missing path", folder, "-o SETUP.EXE APP/B.TXT", 1, "file 'APP/B.TXT' cannot be read: No such file or directory"},
        {"a missing output folder", folder, "-o OUT/SETUP.EXE APP", 1, "OUT/SETUP.EXE: the folder 'OUT' does not exist"},
        {"an output folder that is a file", folder, "-o APP/A.TXT/SETUP.EXE APP", 1,
         "APP/A.TXT/SETUP.EXE: 'APP/A.TXT' is not a folder"},
        {"a welcome file that is missing", folder, "-o SETUP.EXE --welcome W.TXT APP", 1,
         "--welcome: welcome file 'W.TXT' cannot be read: No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lzh::TempDir dir;
        c.prepare(dir);
        // Runs in the temporary directory with relative names, so the messages repeat the paths as
        // they were typed.
        CommandResult run = mksfx(dir, "create " + c.arguments, "cd " + shell_quoted(dir.path) + " &&");
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Both sides are truth values: the hint at the help has to appear exactly when the status
        // is 2. For a missing file it would only mislead.
        EXPECT_EQ(run.err.find("Try 'mksfx create --help'") != std::string::npos, c.status == 2) << run.err;
        EXPECT_FALSE(exists(dir.file("SETUP.EXE")));
        EXPECT_EQ(run.out, "");
    }
}

// An output that is one of the inputs would be replaced by the installer made from it, and a
// device or a FIFO cannot be replaced like a file. create has to notice this before writing, and
// the inputs are compared afterwards to prove it.
TEST(MksfxCreate, OutputThatIsAnInputDeviceOrFolderIsRefused)
{
    struct Case {
        const char *name;
        // Returns the path instead of a name in the project, because one of the cases lies outside
        // it.
        std::function<std::string(Project &)> output;   // prepares it, gives its path
        const char *message;
    };
    // The inputs cover three roles: a packed file reached by a pattern, the description itself,
    // and the welcome text it names.
    const Case cases[] = {
        {"a packed file", [](Project &p) { return p.dir.file("data/A.DAT"); }, "is the same file as the input"},
        {"the description", [](Project &p) { return p.dir.file("setup.toml"); }, "is the same file as the input"},
        {"the welcome text", [](Project &p) { return p.dir.file("welcome.txt"); }, "is the same file as the input"},
        {"a hard link to a packed file",
         [](Project &p) {
             // A hard link has another path but is the same file, so a comparison of paths would
             // not find it; the identity of the file has to be compared.
             link(p.dir.file("README.TXT").c_str(), p.dir.file("HARD.EXE").c_str());
             return p.dir.file("HARD.EXE");
         },
         "is the same file as the input"},
        {"a device", [](Project &) { return std::string("/dev/null"); }, "is not a regular file"},
        {"a FIFO",
         [](Project &p) {
             // Nothing reads from this FIFO, so opening it for writing would wait. The refusal has
             // to come from its type.
             mkfifo(p.dir.file("PIPE.EXE").c_str(), 0644);
             return p.dir.file("PIPE.EXE");
         },
         "is not a regular file"},
        {"a folder",
         [](Project &p) {
             mkdir(p.dir.file("OUT.EXE").c_str(), 0755);
             return p.dir.file("OUT.EXE");
         },
         "is a folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Project project;
        std::string output = c.output(project);
        Bytes description, welcome, readme, a_dat;
        // The two text inputs are read before the run, to be compared with what is there after it.
        // Packed files can be compared with project.contents.
        lzh::read_file(project.dir.file("setup.toml"), &description);
        lzh::read_file(project.dir.file("welcome.txt"), &welcome);
        // The command is spelled out because create_arguments always puts the output into the
        // project directory, and /dev/null is not there.
        CommandResult run = mksfx(project.dir, "create -c " + shell_quoted(project.dir.file("setup.toml")) + " -o " +
                                                   shell_quoted(output));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(output + ": " + c.message), std::string::npos) << run.err;
        Bytes bytes;
        EXPECT_TRUE(lzh::read_file(project.dir.file("setup.toml"), &bytes) && bytes == description);
        EXPECT_TRUE(lzh::read_file(project.dir.file("welcome.txt"), &bytes) && bytes == welcome);
        EXPECT_TRUE(lzh::read_file(project.dir.file("README.TXT"), &bytes) && bytes == project.contents[0]);
        EXPECT_TRUE(lzh::read_file(project.dir.file("data/A.DAT"), &bytes) && bytes == project.contents[2]);
        EXPECT_EQ(temporary_files(project.dir), 0u);
    }
    struct stat info;
    // Renaming a finished file onto /dev/null would succeed for root and turn the device into a
    // regular file, so its type is checked at the end.
    EXPECT_TRUE(stat("/dev/null", &info) == 0 && S_ISCHR(info.st_mode));
}

// create must not follow a symbolic link that already stands at a name it is going to write. The
// link is replaced by the new file, and what it points at keeps its content.
TEST(MksfxCreate, PlantedLinksAreReplacedNeverWrittenThrough)
{
    Project project;
    std::string victim = project.dir.file("victim.txt");
    write_text(victim, "precious");
    std::string installer = project.dir.file("SETUP.EXE");
    // A link at the output's name, and one at the name a temporary file once had.
    ASSERT_EQ(symlink(victim.c_str(), installer.c_str()), 0);
    // Both links lead to the same file, so one comparison at the end shows whether either was
    // written through.
    ASSERT_EQ(symlink(victim.c_str(), (installer + ".partial").c_str()), 0);
    CommandResult created = mksfx(project.dir, project.create_arguments());
    ASSERT_EQ(created.status, 0) << created.err;
    Bytes bytes;
    ASSERT_TRUE(lzh::read_file(victim, &bytes));
    EXPECT_TRUE(bytes == text_bytes("precious"));
    struct stat info;
    // lstat looks at the name itself. stat would follow a link that was still there and report the
    // regular file behind it.
    ASSERT_EQ(lstat(installer.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    // The file in place of the link is a complete installer, not merely a regular file.
    EXPECT_EQ(mksfx(project.dir, "test " + shell_quoted(installer)).status, 0);
    EXPECT_EQ(temporary_files(project.dir), 0u);
}

// "-" stands for standard output after -o and for standard input after -c. In both cases the bytes
// have to equal those of an installer written and described by file.
TEST(MksfxCreate, StandardOutputAndStandardInput)
{
    Project project;
    ASSERT_EQ(mksfx(project.dir, project.create_arguments()).status, 0);
    Bytes from_file;
    ASSERT_TRUE(lzh::read_file(project.dir.file("SETUP.EXE"), &from_file));

    CommandResult piped = mksfx(project.dir, "create -c " + shell_quoted(project.dir.file("setup.toml")) + " -o -");
    ASSERT_EQ(piped.status, 0) << piped.err;
    // Standard output was kept as a string with all its bytes, so a message mixed into the
    // installer would make the two differ.
    EXPECT_TRUE(text_bytes(piped.out) == from_file);

    // A description on standard input takes its paths from the current directory.
    std::string in_project = "cd " + shell_quoted(project.dir.path) + " &&";
    // The description has no folder of its own when it is piped in. Running in the project makes
    // its relative paths lead to the same files as before, hence the same installer.
    CommandResult read = mksfx(project.dir, "create -c - -o STDIN.EXE", in_project, project.dir.file("setup.toml"));
    ASSERT_EQ(read.status, 0) << read.err;
    Bytes from_input;
    ASSERT_TRUE(lzh::read_file(project.dir.file("STDIN.EXE"), &from_input));
    EXPECT_TRUE(from_input == from_file);
    std::string in_data = "cd " + shell_quoted(project.dir.file("data")) + " &&";
    CommandResult elsewhere = mksfx(project.dir, "create -c - -o STDIN.EXE", in_data, project.dir.file("setup.toml"));
    EXPECT_EQ(elsewhere.status, 1);
    EXPECT_NE(elsewhere.err.find("standard input:12:11: 'welcome': welcome file 'welcome.txt' cannot be read: No such file or directory"),
              std::string::npos)
        << elsewhere.err;
}

// --- Installers made here without mksfx ------------------------------------------

struct ForeignEntry {
    // The entry as it will lie in the installer. Nothing checks it here, so tests can store names
    // that mksfx itself would refuse to pack.
    std::string name;    // stored in the 13-byte field as it is
    // DOS packed form, copied unchanged into the header's stamp.
    uint16_t time, date;
    // The unpacked content. Its length becomes the stated size, and the tests compare extracted
    // files with it.
    Bytes original;
    // The compressed data alone, without the 4-byte count that assemble_installer puts in front.
    Bytes stream;        // -lh5- bit stream
    // The checksum stored in the header; a test can give a wrong one to see it reported.
    uint16_t crc;
};

Bytes stub_bytes()
{
    // The offsets computed in the tests below use the size of this stub, so they and
    // assemble_installer have to read the same one.
    Bytes stub;
    lzh::read_file(build_dir() + "/sfx-stub", &stub);
    return stub;
}

// stub + marker + InstallConfig + preamble + entries, laid out by hand.
Bytes assemble_installer(const std::vector<ForeignEntry> &entries)
{
    Bytes out = stub_bytes();
    std::string marker = std::string("___EXE") + "___CONFIG";
    out.insert(out.end(), marker.begin(), marker.end());
    InstallConfig config;
    // Fields that are not set below have to be zero: empty strings, no sizes and a blank welcome
    // screen. It also makes the bytes copied out of the structure the same each time.
    memset(&config, 0, sizeof config);
    strcpy(config.title, "Foreign");
    strcpy(config.default_dir, "\\FOREIGN");
    config.file_count = (int16_t)entries.size();
    const uint8_t *raw = (const uint8_t *)&config;
    out.insert(out.end(), raw, raw + sizeof config);
    // The preamble lies between the configuration and the first entry header; offset calculations
    // below add PREAMBLE_BYTES for it.
    out.insert(out.end(), PREAMBLE_BYTES, 0);
    for (const ForeignEntry &entry : entries) {
        EntryHeader header;
        memset(&header, 0, sizeof header);
        // The name is cut at the width of the field. A shorter one is followed by the zeros of the
        // memset, while one that fills the field has no terminator.
        memcpy(header.name, entry.name.data(), std::min(entry.name.size(), sizeof header.name));
        header.stamp.time = entry.time;
        header.stamp.date = entry.date;
        uint32_t size = (uint32_t)entry.original.size();
        header.unpacked_size = size;
        // The compressed size counts the 4-byte output count as well as the bit stream, so a
        // reader that steps over this many bytes lands on the next header.
        header.compressed_size = (uint32_t)entry.stream.size() + 4;
        header.crc = entry.crc;
        const uint8_t *head = (const uint8_t *)&header;
        out.insert(out.end(), head, head + sizeof header);
        // The unpacked size a second time, lowest byte first: 30,000 is 7530 in hexadecimal and is
        // stored as 30 75 00 00. It has to agree with the header, or reading the entry is reported
        // as an error.
        uint8_t count[4] = {(uint8_t)size, (uint8_t)(size >> 8), (uint8_t)(size >> 16), (uint8_t)(size >> 24)};
        out.insert(out.end(), count, count + 4);
        out.insert(out.end(), entry.stream.begin(), entry.stream.end());
    }
    return out;
}

// Files packed by jlha, their streams taken from its archive.
std::vector<ForeignEntry> jlha_entries(const lzh::TempDir &dir)
{
    // Lower-case names, as a file system elsewhere would have them; they are upper-cased below for
    // the header.
    std::vector<std::string> names{"notes.txt", "table.bin"};
    std::vector<Bytes> contents(2);
    // 500 lines numbered 0 to 40 again and again, 19,872 bytes; the list test of the 3 GiB
    // installer expects that very number.
    for (int i = 0; i < 500; ++i) {
        std::string line = "note " + std::to_string(i % 41) + ": the archive was made elsewhere\n";
        contents[0].insert(contents[0].end(), line.begin(), line.end());
    }
    for (uint32_t i = 0; i < 30000; ++i)
        contents[1].push_back((uint8_t)((i / 3) % 17 * 13));
    std::string source = dir.file("jlha");
    mkdir(source.c_str(), 0755);
    for (size_t i = 0; i < names.size(); ++i)
        lzh::write_file(source + "/" + names[i], contents[i]);
    std::string archive = dir.file("jlha.lzh");
    std::vector<ForeignEntry> entries;
    Bytes bytes;
    std::vector<lzh::Member> members;
    std::string error;
    // When the packer cannot be run or its archive cannot be read, the result is empty. Callers
    // assert that there are two entries, so this shows up as a failure there and not as a test
    // that checks nothing.
    if (!lzh::archive_with_jlha(source, archive, names) || !lzh::read_file(archive, &bytes) ||
        !lzh::read_archive(bytes, &members, &error))
        return entries;
    for (size_t i = 0; i < members.size(); ++i) {
        // An installer's entries are -lh5- streams. A member stored by another method could not be
        // decoded from them, so the whole set is given up.
        if (members[i].method != "-lh5-")
            return {};
        std::string upper = members[i].name;
        for (char &c : upper)
            c = (char)toupper((unsigned char)c);
        // Time, date, stream and checksum are taken from the archive as they are, and the content
        // from memory. Pairing them by index relies on the archive keeping the order of names.
        entries.push_back({upper, members[i].dos_time, members[i].dos_date, contents[i], members[i].stream, members[i].crc});
    }
    return entries;
}

// The streams come from another packer, so list, test and extract have to cope with choices that
// mksfx's own packer might not make.
TEST(MksfxForeign, EntriesPackedByJlhaListTestAndExtract)
{
    lzh::TempDir dir;
    std::vector<ForeignEntry> entries = jlha_entries(dir);
    // An ASSERT, because the code below uses both entries.
    ASSERT_EQ(entries.size(), 2u);
    std::string installer = dir.file("FOREIGN.EXE");
    ASSERT_TRUE(lzh::write_file(installer, assemble_installer(entries)));

    CommandResult listed = mksfx(dir, "list " + shell_quoted(installer));
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("NOTES.TXT"), std::string::npos);
    EXPECT_NE(listed.out.find("2 entries"), std::string::npos);
    CommandResult tested = mksfx(dir, "test " + shell_quoted(installer));
    EXPECT_EQ(tested.status, 0) << tested.out;
    std::string out = dir.file("out");
    mkdir(out.c_str(), 0755);
    CommandResult extracted = mksfx(dir, "extract " + shell_quoted(installer) + " -d " + shell_quoted(out));
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    for (const ForeignEntry &entry : entries) {
        Bytes bytes;
        ASSERT_TRUE(lzh::read_file(out + "/" + entry.name, &bytes));
        // The extracted bytes are compared with what was packed, not only with the checksum that
        // travelled in the same archive.
        EXPECT_TRUE(bytes == entry.original) << entry.name;
    }
}

// Starts from one intact installer and damages a copy of it at a known place for each case. test
// has to name the kind of damage, and extract has to fail as well.
TEST(MksfxForeign, DamagedInstallersFailClearly)
{
    lzh::TempDir dir;
    std::vector<ForeignEntry> entries = jlha_entries(dir);
    ASSERT_EQ(entries.size(), 2u);
    Bytes good = assemble_installer(entries);
    // The layout as offsets: the stub, then marker, configuration and preamble, then the first
    // header, its 4-byte count and its stream, and right behind that the second header.
    size_t payload = stub_bytes().size();
    size_t first_header = payload + MARKER_LENGTH + CONFIG_BYTES + PREAMBLE_BYTES;
    size_t first_stream = first_header + ENTRY_HEADER_BYTES + 4;
    size_t second_header = first_stream + entries[0].stream.size();

    struct Case {
        const char *name;
        std::function<void(Bytes &)> damage;
        // list reads the headers without decoding the streams, so it can succeed where test fails;
        // that is the case for the flipped byte.
        int list_status;       // test and extract always fail
        const char *message;   // in the output of test (or of list when test finds no payload)
    };
    // The cuts are placed by the offsets above. second_header + ENTRY_HEADER_BYTES + 10 leaves a
    // whole header with ten bytes of data, while second_header + 20 leaves only part of a header.
    // first_stream - 4 is the low byte of the count, so flipping its lowest bit makes it disagree
    // with the header.
    const Case cases[] = {
        {"flipped stream byte", [&](Bytes &b) { b[first_stream + entries[0].stream.size() / 2] ^= 0x5A; }, 0, "FAILED"},
        {"cut inside the second entry", [&](Bytes &b) { b.resize(second_header + ENTRY_HEADER_BYTES + 10); }, 1,
         "runs past the end of the file"},
        {"cut inside a header", [&](Bytes &b) { b.resize(second_header + 20); }, 1, "too few for a header"},
        {"cut before the second entry", [&](Bytes &b) { b.resize(second_header); }, 1,
         "the archive ends after 1 entries, and the configuration counts 2"},
        {"count differs from the header", [&](Bytes &b) { b[first_stream - 4] ^= 1; }, 1, "stream announces"},
        {"huge compressed size", [&](Bytes &b) { memset(&b[first_header + offsetof(EntryHeader, compressed_size)], 0xFF, 4); }, 1, "runs past the end"},
        {"cut inside the configuration", [&](Bytes &b) { b.resize(payload + MARKER_LENGTH + 100); }, 1, "cut short"},
        {"no marker", [&](Bytes &b) { b.resize(payload); }, 1, "no installer payload"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy for each case, so the damages do not add up.
        Bytes bytes = good;
        c.damage(bytes);
        std::string installer = dir.file("DAMAGED.EXE");
        ASSERT_TRUE(lzh::write_file(installer, bytes));
        CommandResult listed = mksfx(dir, "list " + shell_quoted(installer));
        EXPECT_EQ(listed.status, c.list_status) << listed.err;
        CommandResult tested = mksfx(dir, "test " + shell_quoted(installer));
        EXPECT_EQ(tested.status, 1);
        // Both streams are searched, because a verdict on an entry goes to standard output and a
        // payload that cannot be found at all may be reported on standard error.
        EXPECT_NE((tested.out + tested.err).find(c.message), std::string::npos) << tested.out << tested.err;
        // c is a reference into the array, so the difference of the addresses is the index: out-0,
        // out-1 and so on. A directory of its own keeps files from an earlier case from being in
        // the way.
        std::string out = dir.file(std::string("out-") + std::to_string(&c - cases));
        mkdir(out.c_str(), 0755);
        EXPECT_EQ(mksfx(dir, "extract " + shell_quoted(installer) + " -d " + shell_quoted(out)).status, 1);
    }
}

// The entry names in a foreign installer are not to be believed. Names that lead out of the
// directory, into a subfolder, to a drive or hold a wildcard are skipped with a message, and the
// remaining entries are still written.
TEST(MksfxExtract, RefusesUnsafeNamesAndKeepsExistingFiles)
{
    lzh::TempDir dir;
    std::vector<ForeignEntry> entries = jlha_entries(dir);
    ASSERT_EQ(entries.size(), 2u);
    std::vector<ForeignEntry> unsafe;
    for (const char *name : {"..\\EVIL.TXT", "SUB/EVIL.TXT", "C:EVIL.TXT", "..", "A*B.TXT"}) {
        // The same valid content under each bad name, so the name is the sole reason for the
        // refusal.
        ForeignEntry entry = entries[0];
        entry.name = name;
        unsafe.push_back(entry);
    }
    // An ordinary entry comes last, behind all the refused ones.
    unsafe.push_back(entries[1]);
    std::string installer = dir.file("UNSAFE.EXE");
    ASSERT_TRUE(lzh::write_file(installer, assemble_installer(unsafe)));
    std::string out = dir.file("out");
    mkdir(out.c_str(), 0755);
    CommandResult run = mksfx(dir, "extract " + shell_quoted(installer) + " -d " + shell_quoted(out));
    // One skipped entry is enough for status 1, even though another was extracted.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("unsafe"), std::string::npos) << run.err;
    // From out, "..\EVIL.TXT" would land one level up, in dir.
    EXPECT_FALSE(exists(dir.file("EVIL.TXT")));
    EXPECT_FALSE(exists(out + "/SUB"));
    EXPECT_FALSE(exists(out + "/A*B.TXT"));
    EXPECT_TRUE(exists(out + "/" + entries[1].name));   // the safe entry still comes out

    // An existing file stays unless --force is given.
    std::string existing = out + "/" + entries[1].name;
    // The extracted file is overwritten with other text, so that keeping it and replacing it can
    // be told apart.
    write_text(existing, "keep me");
    CommandResult again = mksfx(dir, "extract " + shell_quoted(installer) + " -d " + shell_quoted(out));
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("exists"), std::string::npos);
    Bytes kept;
    ASSERT_TRUE(lzh::read_file(existing, &kept));
    EXPECT_TRUE(kept == text_bytes("keep me"));
    // The status is not checked here, since the refused names make it a failure with or without
    // --force. What matters is that the existing file now has the entry's content.
    mksfx(dir, "extract --force " + shell_quoted(installer) + " -d " + shell_quoted(out));
    ASSERT_TRUE(lzh::read_file(existing, &kept));
    EXPECT_TRUE(kept == entries[1].original);
}

// --- Streaming list and test, and safe extraction--------------------------------

std::string text_of(const std::string &path)
{
    // Comparing with a string gives readable failure messages, where a vector of bytes would print
    // numbers.
    Bytes bytes;
    lzh::read_file(path, &bytes);
    return std::string(bytes.begin(), bytes.end());
}

// An installer of one entry that declares 4 GiB - 1 bytes, in its header and
// in its stream's count.
Bytes four_gib_installer(uint16_t stored_crc)
{
    // The first four bytes of this data are skipped below, because assemble_installer writes a
    // count of its own in front of the stream.
    Bytes data = lh5::four_gib_of_zeros();
    // The date (1 << 5) | 1 is month 1 and day 1 with the year bits 0, 1980-01-01. original stays
    // empty, so header and count first say 0; both are patched afterwards.
    Bytes bytes = assemble_installer({{"HUGE.DAT", 0, (1 << 5) | 1, {}, Bytes(data.begin() + 4, data.end()), stored_crc}});
    size_t header_at = stub_bytes().size() + MARKER_LENGTH + CONFIG_BYTES + PREAMBLE_BYTES;
    // FFFFFFFF is 4,294,967,295. The count in front of the stream is set to the same value, since
    // a difference between the two is an error of its own. The compressed size is left alone, as
    // it already fits the stream.
    memset(&bytes[header_at + offsetof(EntryHeader, unpacked_size)], 0xFF, 4);
    memset(&bytes[header_at + ENTRY_HEADER_BYTES], 0xFF, 4);
    return bytes;
}

// The jlha entries as an installer, FOREIGN.EXE in a fresh directory.
struct ForeignInstaller : ::testing::Test {
    lzh::TempDir dir;
    std::vector<ForeignEntry> entries;
    // dir is declared before this member and so is constructed first, which the initialiser needs.
    std::string installer = dir.file("FOREIGN.EXE");
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests of this fixture
        // can use both entries without checking again.
        entries = jlha_entries(dir);
        ASSERT_EQ(entries.size(), 2u);
        ASSERT_TRUE(lzh::write_file(installer, assemble_installer(entries)));
    }
};

// test has to decode the whole entry without holding it in memory or putting it into a file. The
// small stream that unpacks to 4 GiB makes either shortcut visible.
TEST(MksfxTest, FourGiBEntryIsCheckedWithoutWritingInBoundedMemory)
{
    lzh::TempDir dir;
    // The checksum is wrong on purpose: the failure line shows the computed value, and that can
    // only be right when the decoding went to the end.
    Bytes installer_bytes = four_gib_installer(0x1234);
    std::string installer = dir.file("HUGE.EXE");
    ASSERT_TRUE(lzh::write_file(installer, installer_bytes));
    ASSERT_LT(installer_bytes.size(), 64u * 1024);
    // TMPDIR leads to this empty directory, so a scratch file made there would be counted below.
    std::string scratch = dir.file("tmp");
    mkdir(scratch.c_str(), 0755);

    CommandResult tested = mksfx(dir, "test " + shell_quoted(installer), "TMPDIR=" + shell_quoted(scratch));
    EXPECT_EQ(tested.status, 1);
    // Every byte was decoded: 4 GiB of zeros have the CRC-16 0000.
    EXPECT_NE(tested.out.find("HUGE.DAT      FAILED: CRC-16 0000, stored 1234"), std::string::npos) << tested.out;
    EXPECT_EQ(lzh::entry_count(scratch), 0u);
    struct rusage usage;
    // The peak is the largest of all children waited for so far, in kilobytes on Linux, so earlier
    // commands of the same process count too. 64 * 1024 is 64 MB, far below the 4 GiB decoded.
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "kilobytes";

    CommandResult listed = mksfx(dir, "list " + shell_quoted(installer));
    // The wrong checksum does not matter to list, which decodes nothing and shows the size as the
    // header states it.
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("4294967295"), std::string::npos) << listed.out;
}

// Each entry whose stream cannot give its stated size, in front of a sound
// one: test fails it at once, and extract writes nothing of it but goes on.
TEST(MksfxTest, EntriesWithoutTheirBytesFailTestAndExtract)
{
    struct Case {
        // The faulty entry, which is put in front of a good one.
        support::PayloadEntry entry;
        const char *verdict;   // test's, behind the name
        const char *refusal;   // extract's, behind the name
    };
    std::vector<support::PayloadEntry> crafted = support::entries_without_their_bytes();
    // The first entry is too short even for its count and is skipped before any decoding. The
    // second has a count but no data to match it, so it is the decoder that finds out; extract
    // then says that nothing was written.
    const Case cases[] = {
        {crafted[0], "FAILED: compressed data (0 bytes) cannot hold the 4-byte output count",
         "skipped: compressed data (0 bytes) cannot hold the 4-byte output count"},
        {crafted[1], "FAILED: the stream runs out before its 4294967295 bytes",
         "the stream runs out before its 4294967295 bytes (nothing written)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry.name);
        lzh::TempDir dir;
        // Four zero bytes are an output count of 0 with no stream behind it, a valid empty file.
        support::PayloadEntry sound = support::entry("SOUND.TXT", {0, 0, 0, 0});
        InstallConfig config = support::default_config();
        config.file_count = 2;
        Bytes stub = stub_bytes();
        Bytes bytes = support::payload_file(stub.size(), config, {c.entry, sound});
        // payload_file keeps as many bytes free in front as the stub is long, and the stub is
        // copied into that space, so the result can be read like a real installer.
        std::copy(stub.begin(), stub.end(), bytes.begin());
        std::string installer = dir.file("CRAFTED.EXE");
        ASSERT_TRUE(lzh::write_file(installer, bytes));
        CommandResult tested = mksfx(dir, "test " + shell_quoted(installer));
        EXPECT_EQ(tested.status, 1);
        std::string name = c.entry.name;
        // The verdict starts in column 15 of the line: a name of 9 characters is followed by 5
        // spaces. Searching for name, gap and verdict together ties the message to the right
        // entry.
        EXPECT_NE(tested.out.find(name + std::string(14 - name.size(), ' ') + c.verdict), std::string::npos) << tested.out;
        std::string out = dir.file("out");
        CommandResult extracted = mksfx(dir, "extract " + shell_quoted(installer) + " -d " + shell_quoted(out));
        EXPECT_EQ(extracted.status, 1);
        EXPECT_NE(extracted.err.find(name + ": " + c.refusal), std::string::npos) << extracted.err;
        // The output directory is not made beforehand, so extract has to create it. The failed
        // entry must not leave even an empty file in it.
        EXPECT_FALSE(exists(out + "/" + c.entry.name));
        // The walk goes on behind it, as the installer's does.
        EXPECT_TRUE(exists(out + "/SOUND.TXT")) << extracted.err;
    }
}

// mksfx with arguments in a child of its own, its output dropped and no core
// file made when a signal ends it; the child's pid, or -1.
pid_t start_mksfx(const std::vector<std::string> &arguments)
{
    std::string program = build_dir() + "/mksfx";
    // The words point into arguments and program outlives the fork, so the child needs no memory
    // of its own before execv. The first word is the name the program sees, while the path decides
    // what is run.
    std::vector<char *> words = {const_cast<char *>("mksfx")};
    for (const std::string &argument : arguments)
        words.push_back(const_cast<char *>(argument.c_str()));
    words.push_back(nullptr);
    pid_t child = fork();
    // Only the child comes here. With its output on /dev/null it cannot mix into the test's
    // report, and a core limit of 0 matters for SIGQUIT, whose default action writes a core file.
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        execv(program.c_str(), words.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffers inherited from
        // the test program; 127 is the shell's status for a command that could not be found.
        _exit(127);
    }
    return child;
}

// Waits (up to about 10 s) until started() holds, sends the child the
// signal and waits for its end; whether started() was seen, and its status.
bool interrupt_once_started(pid_t child, const std::function<bool()> &started, int signal_number, int *status)
{
    bool seen = false;
    // 10,000 rounds of 1,000 microseconds each bound the wait at about ten seconds. started() is
    // asked before each pause, so a condition that already holds costs no time.
    for (int i = 0; i < 10000 && !seen; ++i) {
        seen = started();
        if (!seen)
            usleep(1000);
    }
    // Sent even if started() never held, so the child does not run on behind the failed test.
    // child has to be a real pid, which callers assert first: -1 would address every process this
    // one may signal. A child that has ended already stays a zombie until waitpid, so its number
    // cannot have been reused.
    kill(child, signal_number);
    *status = 0;
    // Both have to be true: the child was reaped and the signal met it at work. A child that was
    // never seen to start would prove nothing about cleaning up.
    return waitpid(child, status, 0) == child && seen;
}

// SIGINT or SIGQUIT while the 4 GiB entry is being written: the temporary
// file goes.
TEST(MksfxExtract, AnInterruptRemovesTheTemporaryFile)
{
    lzh::TempDir dir;
    std::string installer = dir.file("HUGE.EXE");
    // 0 is the right checksum for 4 GiB of zeros, so the entry is valid and the extraction fails
    // for no other reason than the signal.
    ASSERT_TRUE(lzh::write_file(installer, four_gib_installer(0)));
    for (int signal_number : {SIGINT, SIGQUIT}) {
        SCOPED_TRACE(signal_number);
        // A directory for each signal, so a file left by the first round could not pass for the
        // start of the second.
        std::string out = dir.file("out" + std::to_string(signal_number));
        mkdir(out.c_str(), 0755);
        pid_t child = start_mksfx({"extract", installer, "-d", out});
        ASSERT_GE(child, 0);
        int status;
        // The first name to appear in out is the file being written. 4 GiB take long enough for
        // the signal to arrive in the middle.
        EXPECT_TRUE(interrupt_once_started(child, [&] { return lzh::entry_count(out) > 0; }, signal_number, &status));
        // The process has to end by the signal itself and not by an exit after catching it, so
        // that a calling shell can tell that it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(lzh::entry_count(out), 0u);
    }
}

TEST_F(ForeignInstaller, ListShowsTheMakerWhenTheFieldHoldsIt)
{
    // The configuration follows the marker directly, so no preamble is counted in this offset.
    size_t field_at = stub_bytes().size() + MARKER_LENGTH + offsetof(InstallConfig, aux_text2);
    const struct {
        // The text is shown only when it has the expected form. Capitals, a control character such
        // as escape, and a field without an end each give "unknown", so nothing odd from a foreign
        // file reaches the terminal.
        const char *field;   // 25 bytes at most, with its terminator
        const char *shown;
    } cases[] = {
        {"mksfx 0.2.0", "made_by            mksfx 0.2.0\n"},
        {"", "made_by            unknown\n"},
        {"MKSFX 0.2.0", "made_by            unknown\n"},
        {"mksfx \x1b]0;x", "made_by            unknown\n"},
        {"mksfx 0.2.0 and no end...", "made_by            unknown\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        Bytes bytes = assemble_installer(entries);
        // The field is cleared first and then strlen bytes are copied, so the zeros behind a short
        // text terminate it. The last text has 25 characters and leaves no room for a terminator.
        memset(&bytes[field_at], 0, sizeof(InstallConfig::aux_text2));
        memcpy(&bytes[field_at], c.field, strlen(c.field));
        std::string made = dir.file("MADE.EXE");
        ASSERT_TRUE(lzh::write_file(made, bytes));
        CommandResult listed = mksfx(dir, "list " + shell_quoted(made));
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_NE(listed.out.find(c.shown), std::string::npos) << listed.out;
    }
}

// A sparse 3 GiB installer: an empty entry whose data spans the hole, then
// one beyond 2 GiB, which the decoder's 32-bit positions cannot reach.
TEST_F(ForeignInstaller, ThreeGiBInstallerIsReadOneHeaderAtATime)
{
    // An installer without entries ends where the first header belongs, so headers can be appended
    // by hand.
    Bytes head = assemble_installer({});
    // The low byte of file_count, which was 0. The two entries counted are the gap and the one
    // behind the hole.
    head[stub_bytes().size() + MARKER_LENGTH + offsetof(InstallConfig, file_count)] = 2;
    EntryHeader gap;
    memset(&gap, 0, sizeof gap);
    strcpy(gap.name, "GAP.DAT");
    // 3,221,225,472 bytes. The multiplier is unsigned because 3 << 30 does not fit a signed 32-bit
    // integer.
    gap.compressed_size = 3u << 30;
    const uint8_t *raw = (const uint8_t *)&gap;
    head.insert(head.end(), raw, raw + sizeof gap);
    Bytes late = assemble_installer({entries[0]});
    // Cuts off everything in front of the entry. head has the same stub, marker, configuration and
    // preamble plus one header, so its size less a header is the length to remove.
    late.erase(late.begin(), late.begin() + (long)head.size() - ENTRY_HEADER_BYTES);
    FILE *file = fopen(installer.c_str(), "wb");
    ASSERT_TRUE(file);
    EXPECT_EQ(fwrite(head.data(), 1, head.size(), file), head.size());
    // Seeking beyond the end leaves a hole that takes no disk space and reads as zeros. Its first
    // four bytes are thus an output count of 0, which agrees with the unpacked size in the gap's
    // header.
    EXPECT_EQ(fseeko(file, (off_t)head.size() + gap.compressed_size, SEEK_SET), 0);
    EXPECT_EQ(fwrite(late.data(), 1, late.size(), file), late.size());
    ASSERT_EQ(fclose(file), 0);

    CommandResult listed = mksfx(dir, "list " + shell_quoted(installer));
    EXPECT_EQ(listed.status, 0) << listed.err;
    // The unpacked total is that of NOTES.TXT alone. The packed total is 3,221,225,472 for the gap
    // and 275 for the second entry, a sum that needs more than 32 signed bits.
    EXPECT_NE(listed.out.find("2 entries, 19872 bytes, 3221225747 packed"), std::string::npos) << listed.out;
    CommandResult tested = mksfx(dir, "test " + shell_quoted(installer));
    EXPECT_EQ(tested.status, 1);
    // An empty entry with checksum 0 is in order, whatever its data spans. The second one starts
    // beyond 3 GiB and is refused by its position, not by its content.
    EXPECT_NE(tested.out.find("GAP.DAT       OK"), std::string::npos) << tested.out;
    EXPECT_NE(tested.out.find("NOTES.TXT     FAILED: lies beyond 2 GiB"), std::string::npos) << tested.out;
    struct rusage usage;
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    // Reading the file as a whole would need 3 GiB; a peak below 64 MB shows that the hole was
    // stepped over.
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "kilobytes";
}

TEST(MksfxList, ShowsTheVersionThatMadeTheInstaller)
{
    Project project;
    ASSERT_EQ(mksfx(project.dir, project.create_arguments()).status, 0);
    std::string version = mksfx(project.dir, "--version").out;
    // Makes sure that there is a version text, since an empty one would make the search below
    // succeed on the label alone.
    ASSERT_EQ(version.compare(0, 6, "mksfx "), 0) << version;
    CommandResult listed = mksfx(project.dir, "list " + shell_quoted(project.dir.file("SETUP.EXE")));
    // version ends with the newline that --version prints, so the whole line is compared.
    EXPECT_NE(listed.out.find("made_by            " + version), std::string::npos) << listed.out;
}

// Names behind -d select entries, in either case of letters. A name that is not in the installer
// is an error, but the others are still extracted.
TEST_F(ForeignInstaller, ExtractCreatesItsDirectoryAndTakesOnlyTheNamedMembers)
{
    // Three levels that do not exist yet, all to be made by extract.
    std::string nested = dir.file("new/nested/dir");
    CommandResult picked = mksfx(dir, "extract " + shell_quoted(installer) + " -d " + shell_quoted(nested) + " table.bin");
    EXPECT_EQ(picked.status, 0) << picked.err;
    EXPECT_EQ(text_of(nested + "/TABLE.BIN"), std::string(entries[1].original.begin(), entries[1].original.end()));
    // Exactly one file: the entry that was not named stays out, and no temporary file is left.
    EXPECT_EQ(lzh::entry_count(nested), 1u);

    std::string other = dir.file("other");
    CommandResult unknown = mksfx(dir, "extract " + shell_quoted(installer) + " -d " + shell_quoted(other) +
                                           " NOTES.TXT MISSING.TXT");
    // Status 1 for the name that was not found, together with the extracted NOTES.TXT, shows that
    // the two are handled apart.
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("MISSING.TXT: not in "), std::string::npos) << unknown.err;
    EXPECT_TRUE(exists(other + "/NOTES.TXT"));
    EXPECT_EQ(lzh::entry_count(other), 1u);
}

TEST_F(ForeignInstaller, ErrorsNameTheFileAndTheSystemsReason)
{
    // A plain file in the place of a folder gives two different errors: beneath it nothing can be
    // created, and into it nothing can be extracted.
    write_text(dir.file("plain"), "a file, not a directory");
    std::string missing = shell_quoted(dir.file("MISSING.EXE"));
    const struct {
        const char *name;
        std::string arguments;
        // The message begins with the path as given and ends with the system's own words for the
        // error.
        std::string message;
    } cases[] = {
        {"list, no installer", "list " + missing, dir.file("MISSING.EXE") + ": cannot be read: No such file or directory"},
        {"test, no installer", "test " + missing, dir.file("MISSING.EXE") + ": cannot be read: No such file or directory"},
        {"test, a directory", "test " + shell_quoted(dir.path), dir.path + ": cannot be read: it is a folder"},
        {"extract, no installer", "extract " + missing + " -d " + shell_quoted(dir.file("x")),
         dir.file("MISSING.EXE") + ": cannot be read: No such file or directory"},
        {"extract beneath a file", "extract " + shell_quoted(installer) + " -d " + shell_quoted(dir.file("plain/sub")),
         dir.file("plain/sub") + ": cannot be created: Not a directory"},
        {"extract into a file", "extract " + shell_quoted(installer) + " -d " + shell_quoted(dir.file("plain")),
         dir.file("plain") + ": cannot be extracted into: Not a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CommandResult run = mksfx(dir, c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The installer is opened before the output directory is made, so a missing installer leaves
    // no empty directory behind.
    EXPECT_FALSE(exists(dir.file("x")));
}

// -d on a 64 KB tmpfs (CI runs as root): B.DAT's 70,000 bytes do not fit.
TEST(MksfxExtract, AFullDiskIsAFailedWriteAndLeavesTheOldFile)
{
    Project project;
    ASSERT_EQ(mksfx(project.dir, project.create_arguments()).status, 0);
    std::string out = project.dir.file("out");
    mkdir(out.c_str(), 0755);
    // Mounting needs root, so elsewhere the test is skipped and not failed. 64 KB hold the other
    // three files but not B.DAT.
    if (mount("sfx-full", out.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << strerror(errno);
    // Written after the mount, because the mounted file system hides whatever lay in the directory
    // before.
    write_text(out + "/B.DAT", "old");
    set_mtime(out + "/B.DAT", 2002, 3, 4, 5, 6, 8);
    // Read back rather than computed, so the comparison below is against what the file system
    // really kept.
    time_t old_time = mtime_of(out + "/B.DAT");

    CommandResult run = mksfx(project.dir, "extract --force " + shell_quoted(project.dir.file("SETUP.EXE")) + " -d " +
                                               shell_quoted(out));
    EXPECT_EQ(run.status, 1);
    // The cause has to be given as the full disk. A short write taken for bad data would be
    // reported as a checksum error and send the user looking in the wrong place.
    EXPECT_NE(run.err.find("B.DAT: cannot be written: No space left on device"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("CRC"), std::string::npos) << run.err;
    // The new content goes to a temporary file first, and it takes the old file's place only when
    // it is complete; so --force costs nothing when the write fails.
    EXPECT_EQ(text_of(out + "/B.DAT"), "old");
    EXPECT_EQ(mtime_of(out + "/B.DAT"), old_time);
    EXPECT_EQ(lzh::entry_count(out), 4u);   // the other three, and no temporary file
    // The checks since the mount are EXPECTs or sit in helpers, so the test always comes to this
    // line and the directory can be removed.
    umount(out.c_str());
}

// A read-only file, a directory and links leading out of -d at entry names;
// nothing outside -d changes, and what -d holds is refused or replaced whole.
TEST_F(ForeignInstaller, ExtractWritesThroughNoReadOnlyFileDirectoryOrLink)
{
    // Four entries with the content of NOTES.TXT, each aimed at a different obstacle in the output
    // directory.
    std::vector<ForeignEntry> targets;
    for (const char *name : {"RDONLY.TXT", "SUBDIR", "DANGLING.TXT", "LINKED.TXT"}) {
        ForeignEntry entry = entries[0];
        entry.name = name;
        targets.push_back(entry);
    }
    // Replaces the installer that SetUp wrote.
    ASSERT_TRUE(lzh::write_file(installer, assemble_installer(targets)));
    std::string fresh(entries[0].original.begin(), entries[0].original.end());

    // Two rounds in separate directories: without --force everything that is there stays, with it
    // the links are replaced while the read-only file and the directory still stand.
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "no --force");
        std::string out = dir.file(force ? "forced" : "kept");
        std::string outside = dir.file(force ? "outside-forced" : "outside-kept");
        mkdir(out.c_str(), 0755);
        mkdir(outside.c_str(), 0755);
        mkdir((out + "/SUBDIR").c_str(), 0755);
        write_text(out + "/RDONLY.TXT", "read-only");
        set_mtime(out + "/RDONLY.TXT", 2003, 4, 5, 6, 7, 8);
        // Made read-only last, after its content and its time have been set.
        chmod((out + "/RDONLY.TXT").c_str(), 0444);
        write_text(outside + "/linked.txt", "outside");
        set_mtime(outside + "/linked.txt", 2004, 5, 6, 7, 8, 10);
        // The target does not exist. Writing through this link would create victim.txt outside the
        // output directory.
        ASSERT_EQ(symlink((outside + "/victim.txt").c_str(), (out + "/DANGLING.TXT").c_str()), 0);
        // Here the target exists, so writing through the link would show in its content or its
        // time.
        ASSERT_EQ(symlink((outside + "/linked.txt").c_str(), (out + "/LINKED.TXT").c_str()), 0);
        time_t read_only_time = mtime_of(out + "/RDONLY.TXT");
        time_t linked_time = mtime_of(outside + "/linked.txt");

        CommandResult run = mksfx(dir, "extract " + std::string(force ? "--force " : "") + shell_quoted(installer) +
                                           " -d " + shell_quoted(out));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(text_of(out + "/RDONLY.TXT"), "read-only");
        EXPECT_EQ(mtime_of(out + "/RDONLY.TXT"), read_only_time);
        EXPECT_FALSE(exists(outside + "/victim.txt"));
        EXPECT_EQ(text_of(outside + "/linked.txt"), "outside");
        EXPECT_EQ(mtime_of(outside + "/linked.txt"), linked_time);
        // linked.txt is still the one file outside; neither victim.txt nor a temporary file was
        // added.
        EXPECT_EQ(lzh::entry_count(outside), 1u);
        EXPECT_EQ(lzh::entry_count(out + "/SUBDIR"), 0u);
        // Without --force the first message is enough, and the checks on replaced links do not
        // apply.
        if (!force) {
            EXPECT_NE(run.err.find("RDONLY.TXT: skipped: exists"), std::string::npos) << run.err;
            continue;
        }
        EXPECT_NE(run.err.find("RDONLY.TXT: cannot be written: is read-only"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("SUBDIR: cannot be written: Is a directory"), std::string::npos) << run.err;
        // The links themselves are replaced by the stamped files.
        for (const char *name : {"/DANGLING.TXT", "/LINKED.TXT"}) {
            struct stat info;
            // lstat again, since stat could not tell a replaced link from one that still leads to
            // a regular file.
            ASSERT_EQ(lstat((out + name).c_str(), &info), 0) << name;
            EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
            EXPECT_EQ(text_of(out + name), fresh) << name;
        }
        // Makes the file writable again before the directory is cleared away.
        chmod((out + "/RDONLY.TXT").c_str(), 0644);
    }
    // The round without --force left the loop body early through continue, so its file is made
    // writable here.
    chmod((dir.file("kept") + "/RDONLY.TXT").c_str(), 0644);
}

// Files of several sections each are packed on as many threads as the
// process may use; on one CPU the installer must come out the same.
TEST(MksfxCreate, OneCpuOrManyGiveTheSameInstaller)
{
    Project project;
    Bytes large;
    // The multiplication scatters the record numbers and the single byte behind each line keeps
    // the lines from repeating, so the packer has real choices to make in each section.
    for (uint32_t i = 0; large.size() < 700000; ++i) {
        std::string line = "record " + std::to_string(i * 7919 % 100003) + " of the large file\r\n";
        large.insert(large.end(), line.begin(), line.end());
        large.push_back((uint8_t)(i * 31));
    }
    for (const char *name : {"data/LARGE.DAT", "data/LARGER.DAT"}) {
        lzh::write_file(project.dir.file(name), large);
        large.insert(large.end(), large.begin(), large.begin() + 100000);
    }
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // In a container CPU 0 may not be among those allowed, and taskset would fail on it. The loop
    // ends because a running process has at least one CPU.
    int first = 0;
    while (!CPU_ISSET(first, &allowed))
        ++first;
    ASSERT_EQ(mksfx(project.dir, project.create_arguments("MANY.EXE")).status, 0);
    // The affinity set by taskset is inherited by mksfx, which then has one CPU to use. Sections
    // have to be joined in their order and cut at the same places whatever the number of threads,
    // or the two files would differ.
    ASSERT_EQ(mksfx(project.dir, project.create_arguments("ONE.EXE"), "taskset -c " + std::to_string(first)).status,
              0);
    Bytes many, one;
    ASSERT_TRUE(lzh::read_file(project.dir.file("MANY.EXE"), &many));
    ASSERT_TRUE(lzh::read_file(project.dir.file("ONE.EXE"), &one));
    EXPECT_TRUE(many == one);
    // Equal files could both be wrong, so one of them is decoded as well.
    CommandResult tested = mksfx(project.dir, "test " + shell_quoted(project.dir.file("ONE.EXE")));
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find("6 entries: 6 OK"), std::string::npos) << tested.out;
}

} // namespace

namespace {

// A sparse file of size bytes: nothing is written but its end.
void make_sparse(const std::string &path, off_t size)
{
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The ASSERT leaves the helper before ftruncate and close could be given an invalid
    // descriptor.
    ASSERT_GE(file, 0);
    // Extending an empty file leaves a hole that reads as zeros and takes hardly any disk space,
    // whatever the size.
    ASSERT_EQ(ftruncate(file, size), 0);
    close(file);
}

} // namespace

// Every input that is not a regular file is refused at once, each run under
// a timeout: a FIFO without a writer would keep open() waiting.
TEST(MksfxInputs, FifosAndDevicesAreRefusedWithoutWaiting)
{
    Project project;
    // Each FIFO stands in for a different role: installer and stub, description, and welcome text.
    std::string fifo = project.dir.file("PIPE.EXE");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(project.dir.file("pipe.toml").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(project.dir.file("pipe.txt").c_str(), 0644), 0);
    std::string readme = shell_quoted(project.dir.file("README.TXT"));
    std::string output = " -o " + shell_quoted(project.dir.file("OUT.EXE"));
    // All the commands that read a file are covered, and each input of create. /dev/zero would
    // never end if it were read, where the FIFOs would never begin.
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"list " + shell_quoted(fifo), fifo + ": cannot be read: it is not a regular file"},
        {"test " + shell_quoted(fifo), fifo + ": cannot be read: it is not a regular file"},
        {"extract " + shell_quoted(fifo) + " -d " + shell_quoted(project.dir.file("out")),
         fifo + ": cannot be read: it is not a regular file"},
        {"preview " + shell_quoted(fifo), fifo + ": cannot be read: it is not a regular file"},
        {"create --stub " + shell_quoted(fifo) + output + " " + readme, "stub '" + fifo + "' cannot be read: it is not a"},
        {"create --stub /dev/zero" + output + " " + readme, "stub '/dev/zero' cannot be read: it is not a regular file"},
        {"create -c " + shell_quoted(project.dir.file("pipe.toml")) + output, "pipe.toml: cannot be read: it is not a"},
        {"create --welcome " + shell_quoted(project.dir.file("pipe.txt")) + output + " " + readme,
         "pipe.txt' cannot be read: it is not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        // A command that hangs is ended by timeout with status 124, so waiting shows up as a wrong
        // status and not as a test run that never finishes.
        CommandResult run = mksfx(project.dir, c.arguments, "timeout 20");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(exists(project.dir.file("OUT.EXE")));
    EXPECT_EQ(temporary_files(project.dir), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
// Defined with a value in both branches, so tests can ask for it in an ordinary if and both ways
// stay compiled.
#define UNDER_ADDRESS_SANITIZER 1
#else
#define UNDER_ADDRESS_SANITIZER 0
#endif

// Under an address-space limit far below what the inputs would take: each
// is refused by its kind or size before it is read.
TEST(MksfxInputs, InputsBeyondTheirBoundsAreRefusedBeforeTheyAreRead)
{
    if (UNDER_ADDRESS_SANITIZER)
        GTEST_SKIP() << "an address-space limit leaves the sanitizer's shadow memory no room";
    Project project;
    // The ll keeps the shift in 64 bits: 3 << 30 is 3,221,225,472, beyond a 32-bit int.
    make_sparse(project.dir.file("huge.txt"), 3ll << 30);
    make_sparse(project.dir.file("huge.stub"), 3ll << 30);
    std::string readme = shell_quoted(project.dir.file("README.TXT"));
    std::string output = " -o " + shell_quoted(project.dir.file("OUT.EXE"));
    const struct {
        std::string arguments;
        // What standard input reads. It matters in the last case, where the description is
        // endless.
        std::string input;
        std::string message;
    } cases[] = {
        {"create --stub /dev/zero" + output + " " + readme, "/dev/null", "it is not a regular file"},
        {"create --stub " + shell_quoted(project.dir.file("huge.stub")) + output + " " + readme, "/dev/null",
         "it has 3221225472 bytes; at most 39985 are taken"},
        {"create --welcome " + shell_quoted(project.dir.file("huge.txt")) + output + " " + readme, "/dev/null",
         "it has 3221225472 bytes; at most 65536 are taken"},
        {"create -c -" + output + " " + readme, "/dev/zero",
         "standard input: cannot be read: it has more than 1048576 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        // 268435456 bytes are 256 MB of address space, less than a tenth of the sparse files, so
        // reading one whole would fail for memory and give another message.
        CommandResult run = mksfx(project.dir, c.arguments, "timeout 20 prlimit --as=268435456", c.input);
        EXPECT_EQ(run.status, 1);
        // Regular files are refused by the size the system reports. Standard input has no size to
        // ask for, so there the limit of 1,048,576 bytes has to be noticed while reading.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(exists(project.dir.file("OUT.EXE")));
}

// Under ever smaller address-space limits create fails with a message and
// status 1 once memory runs short (on a packing thread too), never by a
// signal, and leaves no temporary file.
TEST(MksfxInputs, RunningShortOfMemoryIsAnErrorNotACrash)
{
    if (UNDER_ADDRESS_SANITIZER)
        GTEST_SKIP() << "an address-space limit leaves the sanitizer's shadow memory no room";
    Project project;
    bool ran_short = false;
    // The steps run from limits that are hopeless to ones that may suffice, so that memory runs
    // out at different points of the work.
    for (long megabytes : {8, 12, 16, 24, 32, 48, 64, 96}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        // prlimit wants bytes, and shifting by 20 turns megabytes into them: 8 becomes 8,388,608.
        CommandResult run = mksfx(project.dir, project.create_arguments(),
                                  "prlimit --as=" + std::to_string(megabytes << 20));
        // Death by a signal, as after an uncaught exception, would give some other status.
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << ": " << run.err;
        if (run.status == 1) {
            ran_short = true;
            EXPECT_NE(run.err.find("out of memory"), std::string::npos) << run.err;
        }
        EXPECT_EQ(temporary_files(project.dir), 0u);
    }
    // If create had succeeded under all the limits, the error path would not have been tried at
    // all, so that counts as a failure.
    EXPECT_TRUE(ran_short) << "no limit was tight enough";
}

// An interrupt while the installer is being written removes its temporary
// file; the process ends by the signal, as shells expect.
TEST(MksfxCreate, AnInterruptRemovesTheTemporaryOutput)
{
    // Four signals that end a process by default: from the keyboard, from kill, and from a
    // terminal that closes.
    for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        lzh::TempDir dir;
        // 1 GiB of zeros costs no disk but keeps the packer busy long enough to be interrupted.
        make_sparse(dir.file("LARGE.DAT"), 1ll << 30);
        pid_t child = start_mksfx({"create", "-o", dir.file("SETUP.EXE"), dir.file("LARGE.DAT")});
        ASSERT_GE(child, 0);
        int status;
        // The temporary output is hidden, so the first hidden file in dir shows that writing has
        // begun.
        EXPECT_TRUE(interrupt_once_started(child, [&] { return temporary_files(dir) > 0; }, signal_number, &status));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(temporary_files(dir), 0u);
        // The installer's own name appears only once the file is complete, so an interrupted
        // create must not leave it.
        EXPECT_FALSE(exists(dir.file("SETUP.EXE")));
    }
}

// Files that, stored as they are, would put entries beyond the 2 GiB the
// installer can reach in its own file: refused before anything is written
// (the sparse inputs take no disk).
TEST(MksfxCreate, FilesBeyondTheInstallersReachAreRefusedBeforeAnythingIsWritten)
{
    lzh::TempDir dir;
    // Two files of 1 GiB are 2,147,483,648 bytes together, one more than the largest signed 32-bit
    // position, even before the stub and the headers are added.
    make_sparse(dir.file("ONE.DAT"), 1ll << 30);
    make_sparse(dir.file("TWO.DAT"), 1ll << 30);
    // The timeout shows that the refusal comes from the sizes: it is to be given without packing 2
    // GiB first.
    CommandResult run = mksfx(dir, "create -o " + shell_quoted(dir.file("SETUP.EXE")) + " " +
                                       shell_quoted(dir.file("ONE.DAT")) + " " + shell_quoted(dir.file("TWO.DAT")),
                              "timeout 20");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("32-bit signed positions, so its entries must end within 2147483647 bytes"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(exists(dir.file("SETUP.EXE")));
    EXPECT_EQ(temporary_files(dir), 0u);
}

// Texts that Debian's toml++ 3.3.0 would take into undefined behaviour (an
// unreachable branch, or an assumption it breaks) are refused with their
// place before it parses them; the same characters in strings and comments
// are taken.
TEST(MksfxCreate, DescriptionsTheParserCannotTakeAreRefusedWithTheirPlace)
{
    const struct {
        // The whole of setup.toml. None of these would be a usable description, so status 1 alone
        // proves little and the message has to match.
        const char *text;
        const char *message;
    } cases[] = {
        {"\xCF\x90", "setup.toml:1:1: a character outside ASCII stands outside a string or comment"},
        {"title = \"x\" \xC3\xA9", "setup.toml:1:13: a character outside ASCII stands outside a string or comment"},
        {"a = 1=\"\xC3\xA9\"", "setup.toml:1:8: a character outside ASCII stands outside a string or comment"},
        {"a = \"\"\"\\\xC3\xA9\"\"\"", "setup.toml:1:9: a character outside ASCII follows a backslash"},
        {"a = \"\"\"x \\\n  \xC3\xA9\"\"\"", "setup.toml:2:3: a character outside ASCII begins the line after"},
        {"[!", "setup.toml:1:2: a table header must begin with a key"},
        {"[[ [x]]", "setup.toml:1:4: a table header must begin with a key"},
        {"a = [1, }", "setup.toml:1:9: '}' stands where the array expects a value"},
        {"a = 1979-05-27T:", "setup.toml:1:5: a date and 'T' must be followed by the time"},
        {"a = 1979-05-27T_07:32:00", "setup.toml:1:5: a date and 'T' must be followed by the time"},
        {"a = [1979-02-2< 1]", "setup.toml:1:6: a date, a space and a single digit are not a date and a time"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Project project;
        // Replaces the valid description that Project wrote.
        write_text(project.dir.file("setup.toml"), c.text);
        CommandResult run = mksfx(project.dir, project.create_arguments());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    Project project;
    // The counterpart of the refused texts. The same characters stand in a comment, in a
    // multi-line string and in a literal string. The backslash at the line's end swallows the
    // newline and the blanks after it, so that string reads "éok é"; its next line begins with
    // ASCII, unlike in the refused case. The last literal is split because the e would otherwise
    // join the escape \x9F.
    project.write_config("files = [\"README.TXT\"]\n# caf\xC3\xA9 \xCF\x90\n"
                         "done_line1 = \"\"\"\xC3\xA9\\\n   ok \xC3\xA9\"\"\"\n"
                         "done_line2 = 'Gr\xC3\xBC\xC3\x9F" "e'\n",
                         "title = \"x\"\ndefault_dir = '\\X'\n");
    CommandResult run = mksfx(project.dir, project.create_arguments());
    EXPECT_EQ(run.status, 0) << run.err;
}
