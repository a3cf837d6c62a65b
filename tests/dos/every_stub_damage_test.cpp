// Every stub the build made, with installers it must not install whole: one
// table of damaged installers that each must refuse before anything is
// written; each cause a file can fail by, named with the file; hostile
// entries in installers otherwise whole, which every checker fails alike.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/dos/dos_installers.h"
#include "tests/dos/dosbox_run.h"
#include "tests/dos/every_stub.h"
#include "tests/installer/installer_harness.h"
#include "tests/support/installer_records.h"
#include "tests/support/payload_builder.h"

using namespace dosbox;
using namespace every_stub;

namespace {

// Builds one sound installer per stub and damages a fresh copy of it for each case. A refusal is
// exit status 5 with a single line of output, and no directory or file may appear beside the
// installer.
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
        const size_t preamble_at = installer_records::preamble_offset(sound);
        const size_t first_entry = preamble_at + PREAMBLE_BYTES;
        // The offset of the first folder record, behind the head of the record and the head of the
        // table. The offsets are measured in the sound installer and hold for the copies, because
        // each change starts from the same bytes.
        const size_t folders_at = installer_records::record_at(sound, RECORD_DIRS) + RECORD_HEAD_BYTES +
                                  FOLDER_TABLE_HEAD_BYTES;
        // The cause follows from the kind of change: a shorter file is "cut", even by one byte, a
        // longer one "extended", and one of the same length with other content "altered".
        const Case cases[] = {
            {"cut inside the configuration", [&](Bytes &b) { b.resize(preamble_at - 1000); }, "cut"},
            {"cut inside an entry", [&](Bytes &b) { b.resize(first_entry + 60); }, "cut"},
            {"cut inside the records", [&](Bytes &b) { b.pop_back(); }, "cut"},
            {"extended", [&](Bytes &b) { b.push_back(0); }, "extended"},
            {"a byte of an entry changed", [&](Bytes &b) { b[first_entry + ENTRY_HEADER_BYTES + 5] ^= 1; },
             "altered"},
            {"a folder named CON",
             [&](Bytes &b) {
                 // Overwrites the name of the fifth folder record (index 4), with two zero bytes
                 // behind the three letters. The whole-file check is then recomputed, so it
                 // matches again and the refusal has to come from the folder name itself.
                 memcpy(&b[folders_at + 4 * FOLDER_RECORD_BYTES], "CON\0\0", 5);
                 installer_records::refresh_whole_file_check(&b);
             },
             "altered"},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            // A copy per case, so that the damages don't add up.
            Bytes damaged = sound;
            c.change(damaged);
            // With keys the message stands alone; unattended runs add the cause in parentheses,
            // for example "Error: The installer is damaged! (cut)".
            const std::string line = "Error: The installer is damaged!";
            const std::string unattended_line = line + " (" + c.cause + ")";
            if (stub.dos()) {
                lzh::TempDir dir;
                std::string installer = dir.file("SETUP.EXE");
                ASSERT_TRUE(lzh::write_file(installer, damaged));
                DosRun with_keys;
                // Three Enter keys are offered, as for a normal install, but no screen may be
                // recorded: the refusal has to come before the first one.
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
            Result with_keys = run_linux(stub, installer, dir.path, {}, "\r\r\r");
            EXPECT_EQ(with_keys.status, 5);
            EXPECT_EQ(with_keys.out, line + "\n");
            Result unattended = run_linux(stub, installer, dir.path, {"--target", dir.file("out")});
            EXPECT_EQ(unattended.status, 5);
            EXPECT_EQ(unattended.out, unattended_line + "\n");
            EXPECT_EQ(unattended.err, "");
            // SETUP must be the sole name left after both runs, so neither the default folder nor
            // the "out" target was created.
            EXPECT_EQ(harness::directory_names(dir.path), std::vector<std::string>{"SETUP"});
        }
    }
}

// 1 when path is a mount point: its device is not its parent's.
bool is_mount_point(const std::string &path)
{
    struct stat own, parent;
    // A path that can't be examined counts as no mount point, so a folder that is gone passes the
    // checks below as well.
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
    // One way to make BIG.DAT fail. prepare gets the destination folder and sets an obstacle there
    // before the run, while change edits the entries before the installer is built from them. With
    // small the destination is the 64 KB disk, and with cut the installer loses its last entry and
    // BIG.DAT is written normally.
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
            // The failing file stands between two good ones, so the expected output also shows
            // that the install carries on after a failure.
            std::vector<support::PayloadEntry> entries = {harness::repeated_entry("SMALL.TXT", 's', 100, FileStamp{}),
                                                          harness::repeated_entry("BIG.DAT", 'b', 200000, FileStamp{}),
                                                          harness::repeated_entry("LAST.TXT", 'l', 100, FileStamp{})};
            c.change(entries);
            InstallConfig with_count = config;
            with_count.file_count = 3;
            const Bytes stub_bytes = file_of(stub.path);
            Bytes installer_bytes = support::payload_file_with_records(stub_bytes, with_count, entries);
            // payload_file is given just the stub's size, so the stub's bytes are copied over the
            // start here. The resize then drops the header and data of LAST.TXT, while file_count
            // still says 3; that mismatch is what the installer has to notice during the install.
            if (c.cut) {
                // An installer without the records, which its check would
                // find cut: the last entry gone.
                installer_bytes = support::payload_file(stub_bytes.size(), with_count, entries);
                std::copy(stub_bytes.begin(), stub_bytes.end(), installer_bytes.begin());
                installer_bytes.resize(installer_bytes.size() - ENTRY_HEADER_BYTES - entries[2].data.size());
            }
            const std::string &cause = stub.dos() ? c.dos_cause : c.linux_cause;
            // Searching backwards from position 0 can match only there, so this asks whether the
            // cause starts with "write failed". Those causes are ones the user can fix, and they
            // alone bring the advice line.
            const bool write_failure = cause.rfind("write failed", 0) == 0;
            // Names are padded to 13 columns before the verdict: 7 characters and 6 spaces for
            // BIG.DAT.
            const std::string named = cause.empty() ? "" : "BIG.DAT      " + cause;
            const std::string damage = c.cut ? "Error: The installer is damaged! (cut)" : "";
            const std::string advice = write_failure ? "Fix the causes above and run again." : "";
            // Joins the texts with the given line end and skips empty ones, so a single list
            // serves all cases: a line that doesn't apply is passed as "".
            auto lines = [](std::initializer_list<std::string> texts, const std::string &line_end) {
                std::string joined;
                for (const std::string &text : texts)
                    joined += text.empty() ? "" : text + line_end;
                return joined;
            };
            // With keys the lines end in "\r\n" on the Linux stubs too, unlike their unattended
            // output.
            const std::string screen_console = lines({"Installation finished.", "A file failed its check.",
                                                      "Please try again.", damage, named, advice},
                                                     "\r\n");
            // Unattended, a write failure gets the advice without the two lines about a failed
            // check; the text after the screens has them in every case. For the wrong CRC the
            // unattended output is SMALL.TXT written, BIG.DAT damaged, LAST.TXT written,
            // "Installation finished." and then these two lines.
            const std::string error_lines = write_failure ? "" : lines({"A file failed its check.", "Please try again."}, end);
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
                // The run with keys installs into APP, the default, and the unattended one into
                // OUT, named on its command line. Each has a drive of its own, so the obstacle is
                // prepared in both. For a small disk the folder is left to the run, and prepare
                // does nothing in that case.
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
                EXPECT_FALSE(is_mount_point(unattended.host("OUT")));
                continue;
            }
            lzh::TempDir dir;
            std::string installer = place_installer(dir, installer_bytes);
            // Both Linux runs share one directory, so both destinations are prepared before the
            // first run. A small one isn't created here because run_linux makes the directory it
            // mounts on.
            for (const char *folder : {"APP", "OUT"}) {
                if (!c.small)
                    ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0);
                c.prepare(dir.file(folder));
            }
            Result with_keys = run_linux(stub, installer, dir.path, {}, "\r\r\r", c.small ? dir.file("APP") : "");
            EXPECT_EQ(with_keys.status, 1);
            EXPECT_EQ(with_keys.out, screen_console);
            Result unattended =
                run_linux(stub, installer, dir.path, {"--target", dir.file("OUT")}, "", c.small ? dir.file("OUT") : "");
            EXPECT_EQ(unattended.status, 1);
            EXPECT_EQ(unattended.out, unattended_out);
            EXPECT_EQ(unattended.err, "");
            // The tmpfs belonged to the child's mount namespace, so this process must see an
            // ordinary folder, or none, at that path.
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
    const PayloadEntry good = harness::repeated_entry("GOOD.TXT", 'g', 100, FileStamp{});
    // Copies raw bytes over the empty name, so length decides whether a terminator remains. The 13
    // letters of the "no terminator" case are copied without one.
    auto named = [](const char *name, size_t length) {
        PayloadEntry entry = harness::repeated_entry("", 'h', 100, FileStamp{});
        memcpy(entry.name, name, length);
        return entry;
    };
    InstallConfig two = config;
    two.file_count = 2;
    // dos is false where the installer isn't given to DOSBox. made lists what the destination
    // holds after the install: the good file must arrive although its neighbour is refused.
    struct Case {
        const char *what;
        std::string shown;   // the entry's line up to its verdict
        std::string fault;
        std::function<void(const Bytes &stub, const std::string &path)> write;
        bool dos = true;
        std::vector<std::string> made = {"GOOD.TXT"};   // in the destination
    };
    // The returned function runs after this call has ended, so it keeps its own copy of hostile;
    // good and two live as long as the test and are captured by reference.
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
             // Steps over the preamble, the first entry's header and its data to reach the size
             // field in the second header. Adding 20 there makes LAST.TXT claim 20 bytes of the
             // records that follow it.
             size_t header = installer_records::preamble_offset(bytes) + PREAMBLE_BYTES + ENTRY_HEADER_BYTES +
                             good.data.size() + offsetof(EntryHeader, compressed_size);
             bytes[header] = (uint8_t)(bytes[header] + 20);
             // Without a fresh whole-file check the installer would be refused as altered, and the
             // verdict on the entry would never be reached.
             installer_records::refresh_whole_file_check(&bytes);
             ASSERT_TRUE(lzh::write_file(path, bytes));
         }},
        {"a path longer than the table's", "DOC\\MANUAL.TXT ", "too long for DOS",
         [&](const Bytes &stub, const std::string &path) {
             PayloadEntry manual = harness::repeated_entry("MANUAL.TXT", 'm', 100, FileStamp{});
             Bytes bytes = support::payload_file_with_records(stub, two, {good, manual}, 1, {{"DOC", 1}});
             // Lowers the table's longest path to 8, the length of GOOD.TXT, while DOC\MANUAL.TXT
             // has 14 characters. The folder itself is in order, so DOC is still created and
             // appears in made.
             bytes[installer_records::record_at(bytes, RECORD_DIRS) + RECORD_HEAD_BYTES +
                   offsetof(FolderTableHead, longest_path)] = 8;   // GOOD.TXT's
             installer_records::refresh_whole_file_check(&bytes);
             ASSERT_TRUE(lzh::write_file(path, bytes));
         },
         true, {"DOC", "GOOD.TXT"}},
        {"data up to 2 GiB", "HUGE.DAT     ", "runs past the archive",
         [&](const Bytes &stub, const std::string &path) {
             PayloadEntry huge = harness::repeated_entry("HUGE.DAT", 'u', 100, FileStamp{});
             Bytes bytes = support::payload_file(stub.size(), two, {good, huge});
             std::copy(stub.begin(), stub.end(), bytes.begin());
             // The huge entry is the last thing in this installer without records, so its data
             // starts that many bytes before the end, with its header directly in front.
             const size_t data = bytes.size() - huge.data.size();
             // Chosen so that start and size add up to exactly 0x80000000: data at 0x20000 would
             // give 0x7FFE0000. That is one more than the largest signed 32-bit position,
             // 0x7FFFFFFF.
             const uint32_t reaching = 0x80000000u - (uint32_t)data;
             memcpy(&bytes[data - ENTRY_HEADER_BYTES + offsetof(EntryHeader, compressed_size)], &reaching, 4);
             ASSERT_TRUE(lzh::write_file(path, bytes));
             // Extends the file to the very position where the data claims to end, so comparing
             // with the file's length alone wouldn't expose the entry.
             ASSERT_EQ(truncate(path.c_str(), 0x80000000LL), 0);
         },
         false},
    };
    const std::string error_lines = "A file failed its check.|Please try again.|";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string verdict = c.shown + "damaged: " + c.fault;
        // True for the 2 GiB case alone: it has no records, so its install reports the installer
        // as cut besides the bad entry. The other entry that runs past the archive sits in a file
        // with records and gets no such line.
        const bool cut = c.fault == "runs past the archive" && !c.dos;
        const std::string checked = "GOOD.TXT     sound|" + verdict + "|Error: The installer is damaged.|";
        const std::string installed = "GOOD.TXT     written|" + verdict + "|Installation finished.|" +
                                      (cut ? "Error: The installer is damaged! (cut)|" : "") + error_lines;
        // Expected texts are written once with "|" for the line end, and each stub's own is put in
        // here: "a|b|" becomes "a\r\nb\r\n" for DOS. The loop ends because the replacement holds
        // no "|" itself.
        auto lines = [](std::string text, const std::string &end) {
            for (size_t at; (at = text.find('|')) != std::string::npos;)
                text.replace(at, 1, end);
            return text;
        };
        lzh::TempDir made;
        const std::string host_installer = made.file("SETUP");
        // mksfx runs on the host whatever the stub, so one installer per case, built on the first
        // stub, is enough for it.
        c.write(file_of(stubs.front().path), host_installer);
        Result tested = run_mksfx("test " + lzh::shell_quoted(host_installer));
        EXPECT_EQ(tested.status, 1);
        EXPECT_NE(tested.out.find("GOOD.TXT      sound"), std::string::npos) << tested.out;
        // mksfx pads its columns differently from the stubs, so the name is compared without its
        // padding: "CON" and one space.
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
                DosRun check, install;
                check.command_tail = " /T";
                install.command_tail = " /D:C:\\OUT";
                ASSERT_TRUE(check.run(installer, {}));
                ASSERT_TRUE(install.run(installer, {}));
                // Status 1, not the 5 of a refused installer: the file as a whole is accepted and
                // a single entry fails.
                EXPECT_EQ(check.exit_code, 1);
                EXPECT_EQ(check.console, lines(checked, "\r\n"));
                EXPECT_EQ(install.exit_code, 1);
                EXPECT_EQ(install.console, lines(installed, "\r\n"));
                EXPECT_EQ(harness::directory_names(install.host("OUT")), c.made);
                continue;
            }
            lzh::TempDir dir;
            std::string installer = dir.file("SETUP");
            c.write(file_of(stub.path), installer);
            // The case writes the file itself, so place_installer isn't used and the execute
            // permission is set here.
            chmod(installer.c_str(), 0755);
            Result check = run_linux(stub, installer, dir.path, {"--check"});
            EXPECT_EQ(check.status, 1);
            EXPECT_EQ(check.out, lines(checked, "\n"));
            Result install = run_linux(stub, installer, dir.path, {"--target", dir.file("out")});
            EXPECT_EQ(install.status, 1);
            EXPECT_EQ(install.out, lines(installed, "\n"));
            // The hostile entry must leave nothing behind in the destination, not even an empty or
            // partial file.
            EXPECT_EQ(harness::directory_names(dir.file("out")), c.made);
        }
    }
}

} // namespace
