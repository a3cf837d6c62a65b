// Every stub the build made, with payloads that have the records: the DOS
// stub in DOSBox, the Linux ones natively or under qemu-user. One table of
// damaged installers that each must refuse before anything is written; a
// tree installed with keys and unattended, compared file by file with its
// dates and installed again under each overwrite policy, hand-made and made
// by mksfx of a game folder; the installers of 0.2.0 on today's stubs, and
// 0.2.0's stubs with a tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/dos/dos_installers.h"
#include "tests/dos/dosbox_run.h"
#include "tests/installer/installer_harness.h"
#include "tests/support/game_folder.h"
#include "tests/support/installer_records.h"
#include "tests/support/payload_builder.h"

using namespace dosbox;
using harness::Tree;
using harness::TreeFile;

namespace {

using Bytes = std::vector<uint8_t>;

// A stub as `mksfx stubs` names it, and what runs it here: nothing (DOSBox
// for the DOS one, the machine itself) or the qemu-user program.
struct Stub {
    // name is the first word of a listing line, such as "dos" or "linux-x86_64", and path is the
    // second. runner stays empty unless a qemu-user program has to go in front of the installer on
    // the command line.
    std::string name, path, runner;
    bool dos() const { return name == "dos"; }
};

// The full path of the first executable match on PATH, or "" when there is none. run_linux starts
// programs with execv, which does no search of its own, so qemu and unshare are looked up here.
std::string program_on_path(const std::string &program)
{
    const char *path = getenv("PATH");
    std::string list = path ? path : "";
    // For the last element end becomes list.size(), so start ends up one past the size and the
    // loop stops. An unset PATH gives an empty list and a single round.
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string candidate = list.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

// The stubs that can run here; those that cannot are named on standard error.
std::vector<Stub> runnable_stubs()
{
    std::vector<Stub> stubs;
    // When the listing cannot be started the result is empty, and the fixture's SetUp turns that
    // into a failure, so the tests do not pass with nothing run.
    FILE *listing = popen(SFX_MKSFX " stubs", "r");
    if (!listing)
        return stubs;
    char line[512];
    while (fgets(line, sizeof line, listing)) {
        char name[64], path[400];
        // The widths 63 and 399 leave one byte for the terminator in name and path. Lines that do
        // not give two words, or that say "not built", are passed over.
        if (sscanf(line, "%63s %399s", name, path) != 2 || strstr(line, "not built"))
            continue;
        Stub stub = {name, path, ""};
        // The x86 stubs run on this x86-64 machine; another runs under
        // qemu-user, named by its architecture as Debian's package names it.
        std::string architecture = stub.name.substr(stub.name.find('-') + 1);
        // "linux-arm64" gives "arm64". "dos" has no hyphen: find returns npos, npos + 1 wraps to
        // 0, and architecture is the whole name. The dos() test therefore has to keep that stub
        // away from the qemu lookup.
        if (!stub.dos() && architecture != "x86_64" && architecture != "i386") {
            // Two names differ between the listing and qemu: "arm64" looks for qemu-aarch64-static
            // and "armhf" for qemu-arm-static. Any other architecture is used as it stands.
            std::string qemu = architecture == "arm64" ? "aarch64" : architecture == "armhf" ? "arm" : architecture;
            stub.runner = program_on_path("qemu-" + qemu + "-static");
            if (stub.runner.empty()) {
                fprintf(stderr, "%s: no qemu-%s-static, left out\n", name, qemu.c_str());
                continue;
            }
        }
        if (stub.dos() && dosbox_missing()) {
            fprintf(stderr, "dos: no dosbox, left out\n");
            continue;
        }
        stubs.push_back(stub);
    }
    pclose(listing);
    return stubs;
}

// What one run of a Linux stub did.
struct Result {
    // -1 stands for a run that did not exit by itself, by a signal for instance, or that could not
    // be started through popen. No exit code equals it, so a comparison with an expected status
    // fails.
    int status = -1;
    std::string out, err;
};

// Runs the Linux stub's installer in directory with the words, standard
// input giving input, the time zone UTC; with small, on a 64 KB tmpfs
// mounted there for the run alone (on_small_disk).
Result run_linux(const Stub &stub, const std::string &installer, const std::string &directory,
                 const std::vector<std::string> &words, const std::string &input = "", const std::string &small = "")
{
    // The words that go in front of the installer; empty unless the run has a small disk.
    std::vector<std::string> command;
    if (!small.empty()) {
        mkdir(small.c_str(), 0755);
        // The mount is made in a mount namespace of the run's own, so it vanishes when the run
        // ends and the host does not see it. Root needs only -m; another user needs a user
        // namespace in which it is mapped to root (-Ur) before it may mount. After -c, sh takes
        // the first word, small, as $0 and the rest, the installer's command, as "$@". The exec
        // keeps the process, so the status waited for is the installer's.
        command = {program_on_path("unshare"), geteuid() == 0 ? "-m" : "-Urm", "/bin/sh", "-c",
                   "mount -t tmpfs -o size=64k tmpfs \"$0\" && exec \"$@\"", small};
    }
    // The redirected streams live in a temporary directory apart from the installer's, because
    // tests compare the full listing of the installer's directory afterwards.
    lzh::TempDir io;
    Result result;
    lzh::write_file(io.file("in"), Bytes(input.begin(), input.end()));
    pid_t child = fork();
    if (child == 0) {
        int in = open(io.file("in").c_str(), O_RDONLY);
        int out = open(io.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(io.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 99 means that the streams or the working directory could not be set up, and 98 below
        // that execv failed. Neither is a status the tests expect. _exit leaves without running
        // the exit handlers and buffers inherited from the test program.
        if (in < 0 || out < 0 || err < 0 || chdir(directory.c_str()) != 0)
            _exit(99);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // A pending alarm survives execv, so an installer that hangs, waiting for a key perhaps,
        // is ended by SIGALRM after 60 seconds. That is no normal exit, and the status becomes -1.
        alarm(60);
        // File stamps carry no time zone. With UTC in the child, the dates it sets can be compared
        // with harness::utc_time whatever the zone of the machine.
        setenv("TZ", "UTC0", 1);
        // The order matters: the small disk's wrapper, then qemu if there is one, then the
        // installer, then its own words. execv takes pointers to non-const characters but does not
        // change them, hence the casts.
        std::vector<char *> argv;
        for (const std::string &word : command)
            argv.push_back(const_cast<char *>(word.c_str()));
        if (!stub.runner.empty())
            argv.push_back(const_cast<char *>(stub.runner.c_str()));
        argv.push_back(const_cast<char *>(installer.c_str()));
        for (const std::string &word : words)
            argv.push_back(const_cast<char *>(word.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(98);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit, so a run ended by a signal is reported
    // as -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    Bytes bytes;
    lzh::read_file(io.file("out"), &bytes);
    result.out.assign(bytes.begin(), bytes.end());
    lzh::read_file(io.file("err"), &bytes);
    result.err.assign(bytes.begin(), bytes.end());
    return result;
}

// mksfx with the arguments (words the shell reads): its status and output.
Result run_mksfx(const std::string &arguments)
{
    Result result;
    // The arguments go through the shell, so a caller has to quote its paths (lzh::shell_quoted).
    // Standard error is dropped; out holds standard output alone.
    FILE *pipe = popen((std::string(SFX_MKSFX) + " " + arguments + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    // fread returns 0 at the end of the output. Reading to that point before pclose keeps mksfx
    // from being cut off while it still writes.
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.out.append(buffer, got);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// An installer file ready to run from a directory of its own.
std::string place_installer(const lzh::TempDir &dir, const Bytes &installer)
{
    // The name is fixed: tests that list the directory afterwards expect to find "SETUP" there.
    std::string path = dir.file("SETUP");
    EXPECT_TRUE(lzh::write_file(path, installer));
    // execv, on the installer itself, needs the execute bit.
    chmod(path.c_str(), 0755);
    return path;
}

// Works on its own copy of the path: "DOC\PKG" comes back as "DOC/PKG".
std::string host_path(std::string dos_path)
{
    std::replace(dos_path.begin(), dos_path.end(), '\\', '/');
    return dos_path;
}

// Sets the access and the modification time alike, to whole seconds. It has to come after the
// file's last write, which would set the time to now.
void set_time(const std::string &path, time_t when)
{
    struct timeval times[2] = {{when, 0}, {when, 0}};
    EXPECT_EQ(utimes(path.c_str(), times), 0) << path;
}

// Every file of the tree beneath root with its bytes; with dates, its date
// and each folder's (the Linux stubs date folders, the DOS one cannot).
void expect_tree(const Tree &tree, const std::string &root, bool dates)
{
    // Looks for what the tree has and does not notice extra files; expect_game_tree is the
    // stricter check.
    for (const TreeFile &file : tree.files) {
        EXPECT_EQ(file_of(root + "/" + file.path), harness::repeated_bytes(file.byte, file.count)) << file.path;
        if (dates)
            EXPECT_EQ(harness::modified_time(root + "/" + file.path), harness::utc_time(file.stamp)) << file.path;
    }
    for (const support::PayloadFolder &folder : tree.folders) {
        std::string path = root + "/" + host_path(folder.path);
        EXPECT_TRUE(harness::is_directory(path)) << folder.path;
        if (dates)
            EXPECT_EQ(harness::modified_time(path), harness::utc_time(folder.stamp)) << folder.path;
    }
}

// The DOS stub's stamp calls: every file of the tree beneath directory.
void expect_dos_stamps(const DosRun &dos, const Tree &tree, const std::string &directory)
{
    // The tree writes its paths with forward slashes, while the calls are compared as DOS paths:
    // BIN/PROG.EXE beneath C:\APP is expected as C:\APP\BIN\PROG.EXE, with the file's own stamp.
    std::vector<StampCall> expected;
    for (const TreeFile &file : tree.files) {
        std::string path = file.path;
        std::replace(path.begin(), path.end(), '/', '\\');
        expected.push_back({directory + "\\" + path, file.stamp});
    }
    dos_installers::expect_stamp_calls(dos, expected);
}

// The state the tests share. googletest builds a new fixture for each test, so the stubs are
// listed anew and a test may change its config or tree without touching the next one.
class EveryStub : public ::testing::Test {
  protected:
    std::vector<Stub> stubs = runnable_stubs();
    InstallConfig config = support::default_config();
    Tree tree = harness::sample_tree();

    // The tests loop over stubs, and a loop over nothing would pass. A fatal failure here keeps
    // the test body from running at all.
    void SetUp() override { ASSERT_FALSE(stubs.empty()); }
};

// Each case damages a fresh copy of a sound installer in one place and runs it with keys and
// unattended. Both must exit with 5 and leave no destination behind; only the unattended line
// names the cause.
TEST_F(EveryStub, RefusesADamagedInstallerBeforeWritingAnything)
{
    struct Case {
        const char *what;
        std::function<void(Bytes &)> change;
        const char *cause;
    };
    for (const Stub &stub : stubs) {
        SCOPED_TRACE(stub.name);
        const Bytes sound = harness::tree_installer(tree, file_of(stub.path), config);
        // The offsets are measured on the sound bytes and captured by the cases below. They hold
        // for each case because each one starts from a new copy of sound.
        const size_t preamble_at = installer_records::preamble_offset(sound);
        const size_t first_entry = preamble_at + PREAMBLE_BYTES;
        // Where the folder records begin: past the head that a record has and the folder table's
        // own head.
        const size_t folders_at = installer_records::record_at(sound, RECORD_DIRS) + RECORD_HEAD_BYTES +
                                  FOLDER_TABLE_HEAD_BYTES;
        const Case cases[] = {
            {"cut inside the configuration", [&](Bytes &b) { b.resize(preamble_at - 1000); }, "cut"},
            {"cut inside an entry", [&](Bytes &b) { b.resize(first_entry + 60); }, "cut"},
            {"cut inside the records", [&](Bytes &b) { b.pop_back(); }, "cut"},
            {"extended", [&](Bytes &b) { b.push_back(0); }, "extended"},
            {"a byte of an entry changed", [&](Bytes &b) { b[first_entry + ENTRY_HEADER_BYTES + 5] ^= 1; },
             "altered"},
            {"a folder named CON",
             [&](Bytes &b) {
                 // Index 4 is the fifth folder record, so the tree needs at least five folders.
                 // The two zero bytes end the new name.
                 memcpy(&b[folders_at + 4 * FOLDER_RECORD_BYTES], "CON\0\0", 5);
                 // With the whole-file check made right again, the sum can no longer give the
                 // change away. The stub has to refuse the folder's name itself, and it still says
                 // "altered".
                 installer_records::refresh_whole_file_check(&b);
             },
             "altered"},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            Bytes damaged = sound;
            c.change(damaged);
            // The whole console output is compared with this line, so anything printed before or
            // after it fails the test.
            const std::string line = "Error: The installer is damaged!";
            const std::string unattended_line = line + " (" + c.cause + ")";
            if (stub.dos()) {
                lzh::TempDir dir;
                std::string installer = dir.file("SETUP.EXE");
                ASSERT_TRUE(lzh::write_file(installer, damaged));
                DosRun with_keys;
                // The three Enters that carry a sound installer through its screens in the install
                // test. Here none may be used: screens has to stay empty, so the check comes
                // before the first screen.
                ASSERT_TRUE(with_keys.run(installer, {KEY_ENTER, KEY_ENTER, KEY_ENTER}));
                EXPECT_EQ(with_keys.exit_code, 5);
                EXPECT_EQ(with_keys.console, line + "\r\n");
                EXPECT_TRUE(with_keys.screens.empty());
                EXPECT_TRUE(dos_installers::directories_in(with_keys.c_root).empty());
                DosRun unattended;
                unattended.command_tail = " /D:C:\\OUT";
                ASSERT_TRUE(unattended.run(installer, {}));
                EXPECT_EQ(unattended.exit_code, 5);
                EXPECT_EQ(unattended.console, unattended_line + "\r\n");
                EXPECT_TRUE(dos_installers::directories_in(unattended.c_root).empty());
                continue;
            }
            lzh::TempDir dir;
            std::string installer = place_installer(dir, damaged);
            // The same three Enters as bytes on standard input. A stub that skipped its check
            // would install into APP, and the listing at the end of the case would show it.
            Result with_keys = run_linux(stub, installer, dir.path, {}, "\r\r\r");
            EXPECT_EQ(with_keys.status, 5);
            EXPECT_EQ(with_keys.out, line + "\n");
            Result unattended = run_linux(stub, installer, dir.path, {"--target", dir.file("out")});
            EXPECT_EQ(unattended.status, 5);
            EXPECT_EQ(unattended.out, unattended_line + "\n");
            EXPECT_EQ(unattended.err, "");
            // One listing covers both runs: neither the default folder of the run with keys nor
            // "out" of the unattended one was made.
            EXPECT_EQ(harness::directory_names(dir.path), std::vector<std::string>{"SETUP"});
        }
    }
}

// 1 when path is a mount point: its device is not its parent's.
bool is_mount_point(const std::string &path)
{
    // A path that cannot be read gives false, just like an ordinary folder.
    struct stat own, parent;
    return stat(path.c_str(), &own) == 0 && stat((path + "/..").c_str(), &parent) == 0 && own.st_dev != parent.st_dev;
}

// Each cause a file can fail by, on every stub, with keys and unattended:
// the file named with its cause (the system's words where it gives them)
// behind the closing text, and then a line that says what to do. A full
// disk is a 64 KB tmpfs of the run's own, gone with it. DOSBox shows a host
// file as read-only to nobody, and DOS has no device that stands in a
// file's way: those two causes are the Linux stubs'.
TEST_F(EveryStub, NamesTheCauseOfEachFailedFile)
{
    // One way for BIG.DAT to fail. small puts the destination on the 64 KB disk, prepare puts
    // something in the file's way there, change alters the entries before the installer is built,
    // and cut drops the last entry. The two causes are apart because the systems word a full disk
    // differently.
    struct Case {
        const char *what;
        bool small, linux_only;
        std::function<void(const std::string &destination)> prepare;
        std::function<void(std::vector<support::PayloadEntry> &)> change;
        std::string linux_cause, dos_cause;   // of BIG.DAT; "": written
        bool cut;
    };
    auto none = [](const std::string &) {};
    auto sound = [](std::vector<support::PayloadEntry> &) {};
    const std::string no_space = "write failed: No space left on device";
    const Case cases[] = {
        {"a full disk", true, false, none, sound, no_space, "write failed: Insufficient disk space", false},
        {"a read-only file", false, true,
         [](const std::string &d) {
             ASSERT_TRUE(lzh::write_file(d + "/BIG.DAT", {'o', 'l', 'd'}));
             chmod((d + "/BIG.DAT").c_str(), 0444);
         },
         sound, "write failed: read-only", "", false},
        {"a directory", false, false, [](const std::string &d) { mkdir((d + "/BIG.DAT").c_str(), 0755); }, sound,
         "write failed: a directory in the way", "write failed: a directory in the way", false},
        {"a device", false, true, [](const std::string &d) { ASSERT_EQ(mkfifo((d + "/BIG.DAT").c_str(), 0644), 0); },
         sound, "write failed: a device in the way", "", false},
        {"damaged data", false, false, none, [](std::vector<support::PayloadEntry> &e) { e[1].crc ^= 1; },
         "damaged: wrong CRC-16", "damaged: wrong CRC-16", false},
        {"a cut installer", false, false, none, sound, "", "", true},
    };
    for (const Stub &stub : stubs) {
        SCOPED_TRACE(stub.name);
        const std::string end = stub.dos() ? "\r\n" : "\n";
        for (const Case &c : cases) {
            if (c.linux_only && stub.dos())
                continue;
            SCOPED_TRACE(c.what);
            // The entry that fails stands between two good ones, so the expected output also
            // proves that the run goes on to LAST.TXT. BIG.DAT's 200000 bytes cannot fit on a disk
            // of 65536, while the 100 of SMALL.TXT can.
            std::vector<support::PayloadEntry> entries = {harness::repeated_entry("SMALL.TXT", 's', 100, FileStamp{}),
                                                          harness::repeated_entry("BIG.DAT", 'b', 200000, FileStamp{}),
                                                          harness::repeated_entry("LAST.TXT", 'l', 100, FileStamp{})};
            c.change(entries);
            InstallConfig with_count = config;
            // The count has to match the entries built above. The fixture's config stays as it is,
            // since this is a copy.
            with_count.file_count = 3;
            const Bytes stub_bytes = file_of(stub.path);
            Bytes installer_bytes = support::payload_file_with_records(stub_bytes, with_count, entries);
            if (c.cut) {
                // An installer without the records, which its check would
                // find cut: the last entry gone.
                installer_bytes = support::payload_file(stub_bytes.size(), with_count, entries);
                std::copy(stub_bytes.begin(), stub_bytes.end(), installer_bytes.begin());
                // What is taken off is exactly the third entry, its header and its data. The
                // configuration still promises three files, so the end of the file comes where an
                // entry is due.
                installer_bytes.resize(installer_bytes.size() - ENTRY_HEADER_BYTES - entries[2].data.size());
            }
            const std::string &cause = stub.dos() ? c.dos_cause : c.linux_cause;
            // rfind with position 0 only matches at the very start, which makes it a test for a
            // prefix.
            const bool write_failure = cause.rfind("write failed", 0) == 0;
            // Names fill a column of 13 characters before the verdict: "BIG.DAT" takes 7 and 6
            // spaces follow, as 4 follow the 9 of "SMALL.TXT".
            const std::string named = cause.empty() ? "" : "BIG.DAT      " + cause;
            const std::string damage = c.cut ? "Error: The installer is damaged! (cut)" : "";
            const std::string advice = write_failure ? "Fix the causes above and run again." : "";
            // Joins the texts, each with its line end, and leaves out empty ones entirely. A line
            // that does not apply to a case is passed as "" and leaves no blank line.
            auto lines = [](std::initializer_list<std::string> texts, const std::string &line_end) {
                std::string joined;
                for (const std::string &text : texts)
                    joined += text.empty() ? "" : text + line_end;
                return joined;
            };
            // What is left on the console after the run with keys. Its lines end in "\r\n" on the
            // Linux stubs too, and the closing text is the same for each cause; only the lines
            // behind it differ.
            const std::string screen_console = lines({"Installation finished.", "A file failed its check.",
                                                      "Please try again.", damage, named, advice},
                                                     "\r\n");
            // Unattended, a write failure gets the advice instead of these two lines, while
            // damaged data and a cut installer get them.
            const std::string error_lines = write_failure ? "" : lines({"A file failed its check.", "Please try again."}, end);
            // For the full disk on Linux this gives "SMALL.TXT    written", "BIG.DAT      write
            // failed: No space left on device", "LAST.TXT     written", "Installation finished."
            // and the advice. For the cut installer it gives two written lines, "Installation
            // finished.", the damage line and the two error lines.
            const std::string unattended_out =
                lines({"SMALL.TXT    written", named.empty() ? "BIG.DAT      written" : named,
                       c.cut ? "" : "LAST.TXT     written", "Installation finished.", damage},
                      end) +
                error_lines + lines({advice}, end);
            if (stub.dos()) {
                lzh::TempDir dir;
                std::string installer = dir.file("SETUP.EXE");
                ASSERT_TRUE(lzh::write_file(installer, installer_bytes));
                DosRun with_keys, unattended;
                // Each run has a drive C: of its own, so each destination is prepared by itself:
                // APP is where the run with keys installs by default, OUT is what the command line
                // names. The folders exist beforehand so that prepare has a place for its
                // obstacle.
                for (DosRun *run : {&with_keys, &unattended}) {
                    const std::string folder = run == &with_keys ? "APP" : "OUT";
                    if (c.small)
                        run->small_folder = folder;
                    else
                        ASSERT_EQ(mkdir(run->host(folder).c_str(), 0755), 0);
                    c.prepare(run->host(folder));
                }
                ASSERT_TRUE(with_keys.run(installer, {KEY_ENTER, KEY_ENTER, KEY_ENTER}));
                EXPECT_EQ(with_keys.exit_code, 1);
                EXPECT_EQ(with_keys.console, screen_console);
                unattended.command_tail = " /D:C:\\OUT";
                ASSERT_TRUE(unattended.run(installer, {}));
                EXPECT_EQ(unattended.exit_code, 1);
                EXPECT_EQ(unattended.console, unattended_out);
                // The small disk must be gone from the host once the run is over, or the temporary
                // directory could not be removed.
                EXPECT_FALSE(is_mount_point(unattended.host("OUT")));
                continue;
            }
            lzh::TempDir dir;
            std::string installer = place_installer(dir, installer_bytes);
            for (const char *folder : {"APP", "OUT"}) {
                // With small, run_linux makes the folder itself, to mount on it; the full-disk
                // case prepares nothing inside.
                if (!c.small)
                    ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0);
                c.prepare(dir.file(folder));
            }
            // The small disk is mounted on the folder this run installs into: APP here, and OUT
            // for the unattended run below.
            Result with_keys = run_linux(stub, installer, dir.path, {}, "\r\r\r", c.small ? dir.file("APP") : "");
            EXPECT_EQ(with_keys.status, 1);
            EXPECT_EQ(with_keys.out, screen_console);
            Result unattended =
                run_linux(stub, installer, dir.path, {"--target", dir.file("OUT")}, "", c.small ? dir.file("OUT") : "");
            EXPECT_EQ(unattended.status, 1);
            EXPECT_EQ(unattended.out, unattended_out);
            EXPECT_EQ(unattended.err, "");
            EXPECT_FALSE(is_mount_point(dir.file("OUT")));
        }
    }
}

// Entries no install may take, in installers that are otherwise whole: each
// checker gives each the verdict the install gives it, by the one rule of
// the entries (the stubs' check and install, mksfx test). A name that is no
// DOS file name, a path longer than the folder table allows, data that runs
// into the records or past the 2 GiB a file position reaches (a sparse file
// of 2 GiB, which DOSBox is not given).
TEST_F(EveryStub, HostileEntriesFailEveryChecker)
{
    using support::PayloadEntry;
    // Stands first in each installer. It has to be found sound and be written, which shows that a
    // hostile entry fails alone.
    const PayloadEntry good = harness::repeated_entry("GOOD.TXT", 'g', 100, FileStamp{});
    // Copies exactly length bytes over an empty name, past any check a builder might make. With 13
    // characters the name is left without a terminator.
    auto named = [](const char *name, size_t length) {
        PayloadEntry entry = harness::repeated_entry("", 'h', 100, FileStamp{});
        memcpy(entry.name, name, length);
        return entry;
    };
    InstallConfig two = config;
    two.file_count = 2;
    // write builds the installer for a given stub at a path, dos says whether DOSBox gets it, and
    // made is what the destination holds afterwards. shown includes the padding to 13 characters
    // and the space a longer name still gets.
    struct Case {
        const char *what;
        std::string shown;   // the entry's line up to its verdict
        std::string fault;
        std::function<void(const Bytes &stub, const std::string &path)> write;
        bool dos = true;
        std::vector<std::string> made = {"GOOD.TXT"};   // in the destination
    };
    // hostile is captured by value because the function returned outlives this parameter. two and
    // good live as long as the test, so references to them hold.
    auto with_records = [&](const PayloadEntry &hostile) {
        return [&, hostile](const Bytes &stub, const std::string &path) {
            ASSERT_TRUE(lzh::write_file(path, support::payload_file_with_records(stub, two, {good, hostile})));
        };
    };
    const Case cases[] = {
        {"a parent in the name", "..\\X.TXT     ", "not a DOS 8.3 name", with_records(named("..\\X.TXT", 8))},
        {"a device", "CON          ", "a device name", with_records(named("CON", 3))},
        {"a slash", "A/B          ", "not a DOS 8.3 name", with_records(named("A/B", 3))},
        {"no terminator", "ABCDEFGHIJKLM ", "not a DOS 8.3 name", with_records(named("ABCDEFGHIJKLM", 13))},
        {"data into the records", "LAST.TXT     ", "runs past the archive",
         [&](const Bytes &stub, const std::string &path) {
             PayloadEntry last = harness::repeated_entry("LAST.TXT", 'l', 100, FileStamp{});
             Bytes bytes = support::payload_file_with_records(stub, two, {good, last});
             // The second entry's size field: past the preamble, the whole first entry (header and
             // data), and then the field's offset within the second header.
             size_t header = installer_records::preamble_offset(bytes) + PREAMBLE_BYTES + ENTRY_HEADER_BYTES +
                             good.data.size() + offsetof(EntryHeader, compressed_size);
             // The entry now claims 20 bytes more than it has, which reach into the records behind
             // it. The whole-file check is then made right again, so that the entry's own bounds
             // have to give it away.
             bytes[header] = (uint8_t)(bytes[header] + 20);
             installer_records::refresh_whole_file_check(&bytes);
             ASSERT_TRUE(lzh::write_file(path, bytes));
         }},
        {"a path longer than the table's", "DOC\\MANUAL.TXT ", "too long for DOS",
         [&](const Bytes &stub, const std::string &path) {
             PayloadEntry manual = harness::repeated_entry("MANUAL.TXT", 'm', 100, FileStamp{});
             Bytes bytes = support::payload_file_with_records(stub, two, {good, manual}, 1, {{"DOC", 1}});
             // The table now says that no path is longer than 8 characters, the length of
             // GOOD.TXT. DOC\MANUAL.TXT has 14 and is refused for it, yet the folder DOC is still
             // made, which is why made lists it.
             bytes[installer_records::record_at(bytes, RECORD_DIRS) + RECORD_HEAD_BYTES +
                   offsetof(FolderTableHead, longest_path)] = 8;   // GOOD.TXT's
             installer_records::refresh_whole_file_check(&bytes);
             ASSERT_TRUE(lzh::write_file(path, bytes));
         },
         true, {"DOC", "GOOD.TXT"}},
        {"data up to 2 GiB", "HUGE.DAT     ", "runs past the archive",
         [&](const Bytes &stub, const std::string &path) {
             PayloadEntry huge = harness::repeated_entry("HUGE.DAT", 'u', 100, FileStamp{});
             // Built without records, so no whole-file check stands in the way. payload_file
             // leaves room for the stub, which is copied in afterwards.
             Bytes bytes = support::payload_file(stub.size(), two, {good, huge});
             std::copy(stub.begin(), stub.end(), bytes.begin());
             const size_t data = bytes.size() - huge.data.size();
             // Chosen so that the data ends exactly at 0x80000000, one past 2147483647, the
             // highest signed 32-bit position. If the data began at 50000, the size would be
             // 2147433648.
             const uint32_t reaching = 0x80000000u - (uint32_t)data;
             memcpy(&bytes[data - ENTRY_HEADER_BYTES + offsetof(EntryHeader, compressed_size)], &reaching, 4);
             ASSERT_TRUE(lzh::write_file(path, bytes));
             // Stretches the file to the 2 GiB the entry claims, as a hole that takes next to no
             // disk space. The data does not run past the end of the file, so it is the position
             // limit that has to refuse it.
             ASSERT_EQ(truncate(path.c_str(), 0x80000000LL), 0);
         },
         false},
    };
    // A bar stands for a line end, so one text serves for both "\r\n" and "\n"; lines puts in the
    // real one.
    const std::string error_lines = "A file failed its check.|Please try again.|";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string verdict = c.shown + "damaged: " + c.fault;
        // True for the 2 GiB case alone, the one without records that DOSBox is not given. Its
        // install also reports the installer as cut.
        const bool cut = c.fault == "runs past the archive" && !c.dos;
        const std::string checked = "GOOD.TXT     sound|" + verdict + "|Error: The installer is damaged.|";
        const std::string installed = "GOOD.TXT     written|" + verdict + "|Installation finished.|" +
                                      (cut ? "Error: The installer is damaged! (cut)|" : "") + error_lines;
        // Each round replaces the first bar left. The line ends put in hold no bar, so the loop
        // comes to an end.
        auto lines = [](std::string text, const std::string &end) {
            for (size_t at; (at = text.find('|')) != std::string::npos;)
                text.replace(at, 1, end);
            return text;
        };
        lzh::TempDir made;
        const std::string host_installer = made.file("SETUP");
        // mksfx test runs on the host, so one installer per case is enough, built with whichever
        // stub comes first.
        c.write(file_of(stubs.front().path), host_installer);
        Result tested = run_mksfx("test " + lzh::shell_quoted(host_installer));
        EXPECT_EQ(tested.status, 1);
        EXPECT_NE(tested.out.find("GOOD.TXT      sound"), std::string::npos) << tested.out;
        // mksfx pads its names one column wider than the stubs do, so only the name and one space
        // are looked for: "CON          " is cut down to "CON ".
        EXPECT_NE(tested.out.find(c.shown.substr(0, c.shown.find_last_not_of(' ') + 1) + " "), std::string::npos)
            << tested.out;
        EXPECT_NE(tested.out.find("1 sound, 1 damaged"), std::string::npos) << tested.out;
        for (const Stub &stub : stubs) {
            SCOPED_TRACE(stub.name);
            if (stub.dos()) {
                if (!c.dos)
                    continue;
                lzh::TempDir dir;
                std::string installer = dir.file("SETUP.EXE");
                c.write(file_of(stub.path), installer);
                // Two runs with a drive each: /T checks without installing, /D installs. Both have
                // to pass the same verdict on the hostile entry.
                DosRun check, install;
                check.command_tail = " /T";
                install.command_tail = " /D:C:\\OUT";
                ASSERT_TRUE(check.run(installer, {}));
                ASSERT_TRUE(install.run(installer, {}));
                EXPECT_EQ(check.exit_code, 1);
                EXPECT_EQ(check.console, lines(checked, "\r\n"));
                EXPECT_EQ(install.exit_code, 1);
                EXPECT_EQ(install.console, lines(installed, "\r\n"));
                // The full listing of the destination, so a file written under a hostile name
                // would show up here.
                EXPECT_EQ(harness::directory_names(install.host("OUT")), c.made);
                continue;
            }
            lzh::TempDir dir;
            std::string installer = dir.file("SETUP");
            c.write(file_of(stub.path), installer);
            // The cases write a plain file, so the installer needs its execute bit before
            // run_linux can start it.
            chmod(installer.c_str(), 0755);
            Result check = run_linux(stub, installer, dir.path, {"--check"});
            EXPECT_EQ(check.status, 1);
            EXPECT_EQ(check.out, lines(checked, "\n"));
            Result install = run_linux(stub, installer, dir.path, {"--target", dir.file("out")});
            EXPECT_EQ(install.status, 1);
            EXPECT_EQ(install.out, lines(installed, "\n"));
            EXPECT_EQ(harness::directory_names(dir.file("out")), c.made);
        }
    }
}

// Installed over itself with a file changed and dated older (PROG.EXE) and
// one changed and dated newer (MANUAL.TXT) than the installer's: skip keeps
// both, replace writes both, newer the older one only.
struct OverwriteCase {
    // The policy as the Linux stubs' --overwrite takes it, and the letter the DOS stub takes after
    // /O:.
    const char *linux_word, *dos_word;
    bool older_kept, newer_kept;   // the file changed and dated older, and the one dated newer
};
const OverwriteCase overwrite_cases[] = {
    {"skip", "S", true, true},
    {"replace", "R", false, false},
    {"newer", "N", false, true},
};
// Content that no sample file has, so that comparing with it tells a kept file from a replaced
// one.
const Bytes changed_bytes = {'c', 'h', 'a', 'n', 'g', 'e', 'd'};

void change_two_files(const std::string &root)
{
    // Both files are written before they are dated, since writing sets the time to now. The years
    // 1985 and 2030 lie on either side of the installer's dates, which "newer" relies on.
    for (const char *name : {"/BIN/PROG.EXE", "/DOC/MANUAL.TXT"})
        ASSERT_TRUE(lzh::write_file(root + name, changed_bytes));
    set_time(root + "/BIN/PROG.EXE", harness::utc_time(harness::stamp(1985, 1, 1, 0, 0, 0)));
    set_time(root + "/DOC/MANUAL.TXT", harness::utc_time(harness::stamp(2030, 1, 1, 0, 0, 0)));
}

void expect_overwritten(const Tree &tree, const std::string &root, const OverwriteCase &c)
{
    // Compares two truths: whether the file still has the changed bytes and whether the policy
    // keeps it. Under "newer", PROG.EXE must have lost them and MANUAL.TXT must still have them.
    EXPECT_EQ(file_of(root + "/BIN/PROG.EXE") == changed_bytes, c.older_kept);
    EXPECT_EQ(file_of(root + "/DOC/MANUAL.TXT") == changed_bytes, c.newer_kept);
    // tree.files[5] is MAIN.C, which nobody changed: it must have the installer's bytes under each
    // policy. The index ties this line to the order of the sample tree.
    EXPECT_EQ(file_of(root + "/SOURCE/PKG/MAIN.C"), harness::repeated_bytes(tree.files[5].byte, tree.files[5].count));
}

TEST_F(EveryStub, InstallsATreeWithItsDatesAndOverIt)
{
    for (const Stub &stub : stubs) {
        SCOPED_TRACE(stub.name);
        const Bytes installer_bytes = harness::tree_installer(tree, file_of(stub.path), config);
        lzh::TempDir dir;
        if (stub.dos()) {
            std::string installer = dir.file("SETUP.EXE");
            ASSERT_TRUE(lzh::write_file(installer, installer_bytes));
            DosRun with_keys;
            ASSERT_TRUE(with_keys.run(installer, {KEY_ENTER, KEY_ENTER, KEY_ENTER}));
            EXPECT_EQ(with_keys.exit_code, 0) << with_keys.console;
            // The files' dates are checked through the stamp calls that follow instead of on the
            // host.
            expect_tree(tree, with_keys.host("APP"), false);
            expect_dos_stamps(with_keys, tree, "C:\\APP");

            DosRun unattended;
            // Neither OUT nor GAME exists yet, so the stub has to make the destination level by
            // level.
            unattended.command_tail = " /D:C:\\OUT\\GAME /Q";
            ASSERT_TRUE(unattended.run(installer, {}));
            EXPECT_EQ(unattended.exit_code, 0) << unattended.console;
            expect_tree(tree, unattended.host("OUT/GAME"), false);
            expect_dos_stamps(unattended, tree, "C:\\OUT\\GAME");
            for (const OverwriteCase &c : overwrite_cases) {
                SCOPED_TRACE(c.linux_word);
                // The same DosRun is used again because its drive still holds the installed tree.
                // Both files are changed anew in each round, so one policy does not see what the
                // last one left.
                change_two_files(unattended.host("OUT/GAME"));
                unattended.command_tail = std::string(" /D:C:\\OUT\\GAME /Q /O:") + c.dos_word;
                // The stamp calls of the runs before are dropped, so that they do not mix with
                // those of the next one.
                unattended.stamps.clear();
                ASSERT_TRUE(unattended.run(installer, {}));
                EXPECT_EQ(unattended.exit_code, 0) << unattended.console;
                expect_overwritten(tree, unattended.host("OUT/GAME"), c);
            }
            continue;
        }
        std::string installer = place_installer(dir, installer_bytes);
        Result with_keys = run_linux(stub, installer, dir.path, {}, "\r\r\r");
        EXPECT_EQ(with_keys.status, 0) << with_keys.out;
        expect_tree(tree, dir.file("APP"), true);

        const std::string target = dir.file("target");
        Result unattended = run_linux(stub, installer, dir.path, {"--target", target, "--quiet"});
        EXPECT_EQ(unattended.status, 0) << unattended.out << unattended.err;
        expect_tree(tree, target, true);
        // The policies run one after another over the same target; changing the two files each
        // time gives them the same start.
        for (const OverwriteCase &c : overwrite_cases) {
            SCOPED_TRACE(c.linux_word);
            change_two_files(target);
            Result again = run_linux(stub, installer, dir.path, {"--target", target, "--quiet", "--overwrite", c.linux_word});
            EXPECT_EQ(again.status, 0) << again.out << again.err;
            expect_overwritten(tree, target, c);
            // The folders take their dates again once their entries are in.
            EXPECT_EQ(harness::modified_time(target + "/DOC"), harness::utc_time(tree.folders[1].stamp));
        }
    }
}

// Exactly the game folder's tree beneath root: each file with its bytes;
// with dates, each file's and folder's (the DOS stub dates no folder).
void expect_game_tree(const std::string &root, bool dates)
{
    // expected collects the files and folders that should be there, and found what the disk has.
    // Comparing the two catches a file too many as well as one missing.
    std::vector<std::string> expected, found;
    for (const game_folder::File &file : game_folder::files()) {
        std::string path = host_path(file.installed);
        expected.push_back(path);
        const Bytes contents(file.contents.begin(), file.contents.end());
        EXPECT_EQ(file_of(root + "/" + path), contents) << path;
        if (dates)
            EXPECT_EQ(harness::modified_time(root + "/" + path), file.modified) << path;
    }
    for (const game_folder::Folder &folder : game_folder::folders()) {
        std::string path = host_path(folder.installed);
        expected.push_back(path);
        EXPECT_TRUE(harness::is_directory(root + "/" + path)) << path;
        if (dates)
            EXPECT_EQ(harness::modified_time(root + "/" + path), folder.modified) << path;
    }
    // Walks the tree with a stack of folders still to be listed, given relative to root; "" is
    // root itself. Folders are added to found like files, and then put on the stack.
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        std::string relative = pending.back();
        pending.pop_back();
        for (const std::string &name : harness::directory_names(root + "/" + relative)) {
            std::string path = relative.empty() ? name : relative + "/" + name;
            found.push_back(path);
            if (harness::is_directory(root + "/" + path))
                pending.push_back(path);
        }
    }
    // The walk's order depends on the stack, so both lists are sorted before they are compared.
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

// The DOS stub's stamp calls: every file of the game beneath directory.
void expect_game_stamps(const DosRun &dos, const std::string &directory)
{
    std::vector<StampCall> expected;
    for (const game_folder::File &file : game_folder::files())
        expected.push_back({directory + "\\" + file.installed, file.stamp});
    dos_installers::expect_stamp_calls(dos, expected);
}

// The game installed over itself with README.TXT changed and dated older,
// and SAVES\SLOT1.DAT changed and dated newer, than the installer's.
void change_game(const std::string &root)
{
    // Counterpart of change_two_files for the game, with the same order of writing and dating and
    // the same two years.
    for (const char *name : {"/README.TXT", "/SAVES/SLOT1.DAT"})
        ASSERT_TRUE(lzh::write_file(root + name, changed_bytes));
    set_time(root + "/README.TXT", harness::utc_time(harness::stamp(1985, 1, 1, 0, 0, 0)));
    set_time(root + "/SAVES/SLOT1.DAT", harness::utc_time(harness::stamp(2030, 1, 1, 0, 0, 0)));
}

void expect_game_overwritten(const std::string &root, const OverwriteCase &c)
{
    EXPECT_EQ(file_of(root + "/README.TXT") == changed_bytes, c.older_kept);
    EXPECT_EQ(file_of(root + "/SAVES/SLOT1.DAT") == changed_bytes, c.newer_kept);
    // files()[2] is LEVELS.DAT, the file left alone, which must have its contents under each
    // policy.
    const std::string &levels = game_folder::files()[2].contents;
    EXPECT_EQ(file_of(root + "/LEVELS.DAT"), Bytes(levels.begin(), levels.end()));
}

// The game folder made into an installer for each stub by the README's
// command: installed with keys and unattended, the tree compared file by
// file with its dates, then over itself under each overwrite policy; the
// DOS stub's screens are the host stub's, and it refuses a destination that
// leaves the deepest folder too little room before it makes any level.
TEST_F(EveryStub, InstallsAGameFolderMadeByMksfx)
{
    // The folder is made once and only read afterwards, so the installers of all stubs come from
    // the same files.
    lzh::TempDir source;
    game_folder::make(source.file("mygame"));
    for (const Stub &stub : stubs) {
        SCOPED_TRACE(stub.name);
        lzh::TempDir dir;
        std::string installer = dir.file(stub.dos() ? "SETUP.EXE" : "SETUP");
        // Run from the source's parent so that the folder is given as the plain name mygame/, from
        // which the default destination MYGAME follows. TZ=UTC0 makes the dates stored match the
        // UTC ones that are compared later.
        ASSERT_EQ(lzh::run_command("cd " + lzh::shell_quoted(source.path) + " && TZ=UTC0 " SFX_MKSFX " create -q --stub " +
                                   stub.name + " -o " + lzh::shell_quoted(installer) + " mygame/"),
                  0);
        if (stub.dos()) {
            const std::vector<uint16_t> keys = {KEY_ENTER, KEY_ENTER, KEY_ENTER};
            DosRun with_keys;
            ASSERT_TRUE(with_keys.run(installer, keys));
            EXPECT_EQ(with_keys.exit_code, 0) << with_keys.console;
            expect_game_tree(with_keys.host("MYGAME"), false);
            expect_game_stamps(with_keys, "C:\\MYGAME");
            // Plays the same installer with the same keys on the host and compares the screens, so
            // keys has to be the list the DOS run was given.
            dos_installers::expect_host_screens(installer, keys, with_keys);

            DosRun unattended;
            unattended.command_tail = " /D:C:\\GAMES\\STAR /Q";
            ASSERT_TRUE(unattended.run(installer, {}));
            EXPECT_EQ(unattended.exit_code, 0) << unattended.console;
            expect_game_tree(unattended.host("GAMES/STAR"), false);
            expect_game_stamps(unattended, "C:\\GAMES\\STAR");
            for (const OverwriteCase &c : overwrite_cases) {
                SCOPED_TRACE(c.linux_word);
                change_game(unattended.host("GAMES/STAR"));
                unattended.command_tail = std::string(" /D:C:\\GAMES\\STAR /Q /O:") + c.dos_word;
                unattended.stamps.clear();
                ASSERT_TRUE(unattended.run(installer, {}));
                EXPECT_EQ(unattended.exit_code, 0) << unattended.console;
                expect_game_overwritten(unattended.host("GAMES/STAR"), c);
            }

            // SAVES\OLDSAV~1\EMPTY: a backslash and 20 characters behind the destination.
            const std::string deep = "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEE";
            // deep has 46 characters, 43 of them behind C:\. With the backslash and the 20 of the
            // deepest folder that makes 64, one more than fits. The assertion guards this sum
            // should the game's folders change.
            ASSERT_EQ(deep.size() - 3 + 1 + 20, 64u);
            DosRun too_deep;
            too_deep.command_tail = " /D:" + deep;
            ASSERT_TRUE(too_deep.run(installer, {}));
            // A bad destination exits with 1, not with the 5 of a damaged installer.
            EXPECT_EQ(too_deep.exit_code, 1);
            EXPECT_EQ(too_deep.console, "Error: Invalid drive/directory.\r\n" + deep + ": too long for DOS\r\n");
            // Not even the first level, AAAAAAAA, may exist: the length is checked before any
            // folder is made.
            EXPECT_TRUE(dos_installers::directories_in(too_deep.c_root).empty());
            continue;
        }
        Result with_keys = run_linux(stub, installer, dir.path, {}, "\r\r\r");
        EXPECT_EQ(with_keys.status, 0) << with_keys.out;
        expect_game_tree(dir.file("MYGAME"), true);

        const std::string target = dir.file("target");
        Result unattended = run_linux(stub, installer, dir.path, {"--target", target, "--quiet"});
        EXPECT_EQ(unattended.status, 0) << unattended.out << unattended.err;
        expect_game_tree(target, true);
        for (const OverwriteCase &c : overwrite_cases) {
            SCOPED_TRACE(c.linux_word);
            change_game(target);
            Result again = run_linux(stub, installer, dir.path, {"--target", target, "--quiet", "--overwrite", c.linux_word});
            EXPECT_EQ(again.status, 0) << again.out << again.err;
            expect_game_overwritten(target, c);
            // folders()[1] is SAVES, in which a file was just replaced or kept; the folder's own
            // date must be the original's again.
            EXPECT_EQ(harness::modified_time(target + "/SAVES"), game_folder::folders()[1].modified);
        }
    }
}

// The DOS stub refuses a destination that leaves its deepest folder more
// than 63 characters behind C:\, before it makes any level, with the
// reason; a folder it cannot make fails that folder's entries alone.
TEST_F(EveryStub, DosRefusesADestinationTooDeepForTheTree)
{
    // This test takes the DOS stub directly and not from stubs, so it has to see for itself that
    // DOSBox is there.
    SKIP_WITHOUT_DOSBOX();
    lzh::TempDir dir;
    std::string installer = dir.file("SETUP.EXE");
    ASSERT_TRUE(lzh::write_file(installer, harness::tree_installer(tree, file_of(SFX_DOS_STUB), config)));
    // DOC\PKG\OLD: a backslash and 11 characters behind the destination.
    const std::string room = "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFF";
    DosRun deeper;
    // room has 51 characters behind C:\, and 51 + 1 + 11 is 63, the most that fits. The extra F
    // makes it 64, so the run must be refused; the last run of this test uses room as it is and
    // must succeed.
    deeper.command_tail = " /D:" + room + "F";
    ASSERT_TRUE(deeper.run(installer, {}));
    EXPECT_EQ(deeper.exit_code, 1);
    EXPECT_EQ(deeper.console, "Error: Invalid drive/directory.\r\n" + room + "F: too long for DOS\r\n");
    EXPECT_TRUE(dos_installers::directories_in(deeper.c_root).empty());

    DosRun deepest;
    ASSERT_EQ(mkdir(deepest.host("OUT").c_str(), 0755), 0);
    // A file named BIN stands where the tree needs a folder of that name, so the folder cannot be
    // made.
    ASSERT_TRUE(lzh::write_file(deepest.host("OUT/BIN"), changed_bytes));
    deepest.command_tail = " /D:C:\\OUT";
    ASSERT_TRUE(deepest.run(installer, {}));
    EXPECT_EQ(deepest.exit_code, 1);
    // The folder's line has to be the very first of the output, and the two files that belong in
    // BIN then fail one by one.
    EXPECT_EQ(deepest.console.rfind("BIN: not a directory\r\n", 0), 0u) << deepest.console;
    EXPECT_NE(deepest.console.find("BIN\\PROG.EXE write failed: Path not found\r\n"
                                   "BIN\\TOOL.COM write failed: Path not found\r\n"),
              std::string::npos)
        << deepest.console;
    // tree.files[4] lies in another folder and must be installed all the same.
    EXPECT_EQ(file_of(deepest.host("OUT/DOC/PKG/NOTES.TXT")), harness::repeated_bytes(tree.files[4].byte, tree.files[4].count));

    DosRun fits;
    fits.command_tail = " /D:" + room + " /Q";
    ASSERT_TRUE(fits.run(installer, {}));
    EXPECT_EQ(fits.exit_code, 0) << fits.console;
    // substr(3) takes off the C:\, and host_path turns the rest into a path beneath the run's
    // drive.
    expect_tree(tree, fits.host(host_path(room.substr(3))), false);
}

// Installers made by 0.2.0 install on today's stubs; 0.2.0's own stubs,
// given a tree, write nothing outside their destination and fail.
TEST_F(EveryStub, InstallersOf020AndStubsOf020)
{
    const std::vector<std::string> fixture_files = {"README.TXT", "NOTES.TXT", "DATA.BIN"};
    for (const Stub &stub : stubs) {
        SCOPED_TRACE(stub.name);
        // The one Linux fixture serves for all the Linux stubs, whatever their architecture, since
        // its own stub is replaced by today's.
        const Bytes old = file_of(std::string(SFX_FIXTURES) + (stub.dos() ? "/DEMO.EXE" : "/demo-linux"));
        const Bytes installer_bytes = support::restubbed(file_of(stub.path), old);
        lzh::TempDir dir;
        if (stub.dos()) {
            std::string installer = dir.file("SETUP.EXE");
            ASSERT_TRUE(lzh::write_file(installer, installer_bytes));
            DosRun dos;
            dos.command_tail = " /D:C:\\OUT /Q";
            ASSERT_TRUE(dos.run(installer, {}));
            EXPECT_EQ(dos.exit_code, 0) << dos.console;
            for (const std::string &name : fixture_files)
                EXPECT_EQ(file_of(dos.host("OUT/" + name)), file_of(std::string(SFX_FIXTURES) + "/input/" + name)) << name;
            continue;
        }
        std::string installer = place_installer(dir, installer_bytes);
        Result result = run_linux(stub, installer, dir.path, {"--target", dir.file("out"), "--quiet"});
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        for (const std::string &name : fixture_files)
            EXPECT_EQ(file_of(dir.file("out/" + name)), file_of(std::string(SFX_FIXTURES) + "/input/" + name)) << name;
    }

    // The stubs in front of the fixtures' markers: 0.2.0's DOS stub and its
    // x86-64 Linux one, which know no records and no folders.
    const Bytes old_dos = file_of(SFX_FIXTURES "/DEMO.EXE");
    // Counts back from the first entry's header: in front of it lie the preamble, the
    // configuration and the marker, and what comes before those is the stub alone.
    const size_t dos_stub = dos_installers::first_header_at(old_dos) - PREAMBLE_BYTES - CONFIG_BYTES - MARKER_LENGTH;
    const Bytes old_dos_stub(old_dos.begin(), old_dos.begin() + (long)dos_stub);
    // A plain condition instead of SKIP_WITHOUT_DOSBOX, because the Linux half below has to run
    // even without DOSBox.
    if (!dosbox_missing()) {
        lzh::TempDir dir;
        std::string installer = dir.file("SETUP.EXE");
        ASSERT_TRUE(lzh::write_file(installer, harness::tree_installer(tree, old_dos_stub, config)));
        DosRun dos;
        dos.command_tail = " /D:C:\\OUT";
        ASSERT_TRUE(dos.run(installer, {}));
        EXPECT_NE(dos.exit_code, 0);
        // The destination itself may be made, but nothing beside it on the drive, and no folder
        // inside it.
        EXPECT_EQ(dos_installers::directories_in(dos.c_root), std::vector<std::string>{"OUT"});
        EXPECT_TRUE(dos_installers::directories_in(dos.host("OUT")).empty());
    }
#if defined(__x86_64__)
    const Bytes old_linux = file_of(SFX_FIXTURES "/demo-linux");
    const size_t linux_stub = dos_installers::first_header_at(old_linux) - PREAMBLE_BYTES - CONFIG_BYTES - MARKER_LENGTH;
    // The old stub is x86-64 code and runs without a runner, hence the condition around this part.
    // run_linux uses only the runner of the Stub it is given, so path can stay empty.
    const Stub native = {"linux-x86_64", "", ""};
    lzh::TempDir dir;
    std::string installer = place_installer(
        dir, harness::tree_installer(tree, Bytes(old_linux.begin(), old_linux.begin() + (long)linux_stub), config));
    // Once unattended and once with keys; the latter has no words and installs into APP. The
    // Enters are given to both runs.
    for (const std::vector<std::string> &words : {std::vector<std::string>{"--target", dir.file("out")},
                                                  std::vector<std::string>{}}) {
        Result result = run_linux(native, installer, dir.path, words, "\r\r\r");
        EXPECT_NE(result.status, 0) << result.out;
        const std::string written = words.empty() ? "APP" : "out";
        EXPECT_TRUE(dos_installers::directories_in(dir.file(written)).empty()) << written;
    }
    // The full listing after both runs: the installer and the two destinations, with no stray file
    // next to them. Capitals sort before small letters, which gives this order.
    EXPECT_EQ(harness::directory_names(dir.path), (std::vector<std::string>{"APP", "SETUP", "out"}));
#endif
}

} // namespace
