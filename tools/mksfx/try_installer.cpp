/*
 * Runs an installer on the host with a folder as its drive C: and passes on the status it ends
 * with. try_installer tells the kind of stub from the file's first bytes and hands over to try_dos
 * or try_linux. Both finish their own checks before make_drive, so a run refused there leaves no
 * folder behind; then they run the child and list the drive. A result of -1 means the run failed,
 * with the reason in error, while zero and above is the installer's own result.
 */
#include "tools/mksfx/try_installer.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "installer/entry.h"
#include "stub_architectures.h"
#include "tools/mksfx/child_process.h"
#include "tools/mksfx/console.h"
#include "tools/mksfx/cp437_text.h"
#include "tools/mksfx/dosbox_run.h"
#include "tools/mksfx/installer_image.h"
#include "tools/mksfx/plan_files.h"
#include "tools/mksfx/stubs.h"
#include "tools/mksfx/try_files.h"

namespace {

namespace fs = std::filesystem;

const char DEFAULT_DOS_NAME[] = "SETUP.EXE";

// The folder that is the installer's drive C:, removed at the end unless
// --keep or --drive named it; how it came, for the lines that name it.
struct Drive : ScratchFolder {
    // Holds for a --keep folder too, since make_drive accepts only a new or empty one; --drive
    // replaces it.
    const char *state = "a new empty folder";
};

// Gives the path without links or a trailing slash, or unchanged when realpath fails. print_files
// relies on this when it cuts the drive's path and one slash from each name: with "out/" as the
// drive, "out/x" would lose its x as well.
std::string resolved(const std::string &path)
{
    char *real = realpath(path.c_str(), nullptr);
    std::string result = real ? real : path;
    free(real);
    return result;
}

// Settles the drive's folder from --drive, --keep or neither, in that order. On failure
// drive->path stays empty, so the destructor has nothing to remove.
bool make_drive(const TryOptions &options, Drive *drive, std::string *error)
{
    std::error_code failure;
    if (!options.drive.empty()) {
        if (!fs::is_directory(options.drive, failure)) {
            *error = "--drive " + options.drive + ": " +
                     (fs::exists(options.drive, failure) ? "is not a folder" : "no such folder; --keep DIR makes one");
            return false;
        }
        // Without this the destructor would delete the user's own folder with all its files.
        drive->kept = true;
        drive->state = "as it is";
        drive->path = resolved(options.drive);
        return true;
    }
    const std::string &keep = options.keep;
    if (keep.empty())
        return make_scratch_folder("mksfx-try", drive, error);
    if (mkdir(keep.c_str(), 0777) != 0) {
        // Copied at once, because the is_directory call below may change errno.
        int made = errno;
        if (made != EEXIST || !fs::is_directory(keep, failure)) {
            *error = "--keep " + keep + ": " + (made == EEXIST ? "is not a folder" : strerror(made));
            return false;
        }
        // is_empty also gives false when the folder cannot be read; failure then holds the reason
        // to show.
        if (!fs::is_empty(keep, failure)) {
            *error = "--keep " + keep + ": " +
                     (failure ? failure.message()
                              : "holds files already; name a new or empty folder (--drive DIR runs on it as it is)");
            return false;
        }
    }
    drive->kept = true;
    drive->path = resolved(keep);
    return true;
}

// The installer's name on drive A:: its own, in capitals, with .EXE when
// its stem is a DOS name, else SETUP.EXE.
std::string dos_name_of(const std::string &installer)
{
    std::string name = upper_case(base_name(installer));
    // Cut at the first dot: "app-1.2.run" has the stem "APP-1" and becomes "APP-1.EXE", while
    // "setup-linux.run" has a stem of 11 characters, too long for DOS, and becomes SETUP.EXE.
    std::string stem = name.substr(0, name.find('.'));
    return dos_name_fault(stem.c_str(), stem.size() + 1) ? DEFAULT_DOS_NAME : stem + ".EXE";
}

// Folders in the tree's order: each right behind its parent, before the
// next name beside it ("C:\A\", "C:\A\B\", "C:\A-B\").
struct TreeOrder {
    bool operator()(const std::string &a, const std::string &b) const
    {
        // A backslash counts as 0, below every other character. By its ASCII value of 92 it would
        // come after "-", digits and capitals, and "C:\A-B\" would land between "C:\A\" and
        // "C:\A\B\". The cast keeps bytes above 127 behind ASCII where char is signed.
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return (x == '\\' ? 0 : (unsigned char)x) < (y == '\\' ? 0 : (unsigned char)y);
        });
    }
};

// Each folder of the drive, empty ones too, as the installer names it
// ("C:\APP\SAVES\"), in the tree's order, with its files and their bytes.
void print_files(const Drive &drive)
{
    struct Folder {
        size_t files = 0;
        uint64_t bytes = 0;
    };
    std::map<std::string, Folder, TreeOrder> folders;
    std::error_code failure;
    // The error_code forms do not throw; a folder that cannot be read ends the walk, and what was
    // counted so far is still printed.
    for (fs::recursive_directory_iterator item(drive.path, failure), end; !failure && item != end;
         item.increment(failure)) {
        std::string relative = item->path().string().substr(drive.path.size() + 1);
        std::string dos = "C:\\" + relative;
        std::replace(dos.begin(), dos.end(), '/', '\\');
        if (item->is_directory(failure) && !item->is_symlink(failure)) {
            // Naming the key is enough to create its entry, so a folder without files is listed
            // too. A link to a folder does not come here and counts as a file without bytes.
            folders[dos + "\\"];
            continue;
        }
        // The key is everything up to the last backslash: "C:\APP\READ.ME" counts under "C:\APP\",
        // and "C:\READ.ME" under "C:\".
        Folder &folder = folders[dos.substr(0, dos.rfind('\\') + 1)];
        ++folder.files;
        if (item->is_regular_file(failure))
            folder.bytes += item->file_size(failure);
    }
    if (folders.empty()) {
        fprintf(stderr, "Drive C: holds nothing from the installer.\n");
        return;
    }
    int width = 30;
    for (const auto &folder : folders)
        width = std::max(width, (int)folder.first.size());
    fprintf(stderr, "Drive C: holds:\n");
    for (const auto &folder : folders) {
        const Folder &in = folder.second;
        std::string files = in.files ? std::to_string(in.files) + (in.files == 1 ? " file, " : " files, ") +
                                           grouped(in.bytes) + " bytes"
                                     : "no files";
        fprintf(stderr, "  %-*s %s\n", width, folder.first.c_str(), files.c_str());
    }
}

// A variable that is set but empty counts as no display.
bool has_display()
{
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char *value = getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

// Needed because the child is given the drive as its directory, where a relative installer path
// would no longer lead to the file.
std::string absolute(const std::string &path)
{
    std::error_code failure;
    fs::path made = fs::absolute(path, failure);
    return failure ? path : made.string();
}

// Runs a DOS installer in DOSBox; its errorlevel, or -1 with *error (and
// *usage for arguments it cannot be given).
int try_dos(const TryOptions &options, int installer, Drive &drive, InterruptHold &hold, bool *usage,
            std::string *error)
{
    DosboxRun run;
    run.window = has_display();
    if (!dos_command_tail(options.arguments, &run.tail, error)) {
        *usage = true;
        return -1;
    }
    // Arguments are required here because nobody could answer the installer's screens; it counts
    // as a usage error, unlike a missing DOSBox below.
    if (!run.window && options.arguments.empty()) {
        *usage = true;
        *error = "without a display (DISPLAY or WAYLAND_DISPLAY) DOSBox shows no window and takes no keys, so the "
                 "installer's screens cannot run; give it options after --, e.g. -- '/D:C:\\APP'";
        return -1;
    }
    run.dosbox = find_on_path("dosbox");
    if (run.dosbox.empty()) {
        *error = std::string("DOSBox is not installed: it comes in Debian's package ") + DOSBOX_PACKAGE +
                 " (apt-get install " + DOSBOX_PACKAGE + ")";
        return -1;
    }
    // A negative options.timeout means the caller set none: a window then gets 0, as the user can
    // end the run there, and a run without one gets HEADLESS_TIMEOUT_SECONDS. A given 0 is passed
    // on in both cases.
    run.timeout = options.timeout >= 0 ? options.timeout : run.window ? 0 : (int)HEADLESS_TIMEOUT_SECONDS;
    run.name = dos_name_of(options.installer);
    run.installer = installer;
    if (!make_drive(options, &drive, error))
        return -1;
    run.drive = drive.path;
    // The command line is in code page 437, so it is converted for the host's terminal; DOSBox is
    // not given this converted text.
    const std::string line = dos_command_line(run), command = cp437_to_utf8(line.data(), line.size());
    fprintf(stderr, "Running %s in DOSBox (%s) on drive C: %s, %s.\n", command.c_str(),
            run.window ? "its window; EXIT at the DOS prompt ends it" : "no display: no window, no keys",
            drive.path.c_str(), drive.state);
    fflush(stderr);
    int errorlevel;
    if (!run_in_dosbox(run, hold, &errorlevel, error))
        return -1;
    print_files(drive);
    fprintf(stderr, "%s exited with errorlevel %d.\n", run.name.c_str(), errorlevel);
    return errorlevel;
}

// Runs a Linux installer of the kind (a stub's name) on this terminal;
// its status (128 and the signal's number when one ended it), or -1 with
// *error.
int try_linux(const TryOptions &options, const std::string &kind, Drive &drive, InterruptHold &hold,
              std::string *error)
{
    ChildRun run;
    // An installer for this machine's own architecture is started directly, without qemu.
    if (kind != SFX_HOST_STUB) {
        const char *architecture = qemu_architecture_of(kind);
        std::string qemu;
        // The first hit wins: for "linux-arm64" qemu-aarch64-static is tried before qemu-aarch64.
        // A kind without an architecture leaves qemu empty and ends in the same error.
        for (const char *suffix : {"-static", ""})
            if (qemu.empty() && architecture)
                qemu = find_on_path(std::string("qemu-") + architecture + suffix);
        if (qemu.empty()) {
            *error = options.installer + " is a " + kind + " installer, which this " SFX_HOST_STUB " machine runs " +
                     "only under qemu-user: install Debian's package qemu-user-static (or qemu-user)";
            return -1;
        }
        run.argv.push_back(qemu);
    }
    // Follows qemu when there is one, as qemu takes the program to run first and that program's
    // arguments after it.
    run.argv.push_back(absolute(options.installer));
    run.argv.insert(run.argv.end(), options.arguments.begin(), options.arguments.end());
    run.timeout = std::max(options.timeout, 0);
    if (!make_drive(options, &drive, error))
        return -1;
    run.directory = drive.path;
    std::string under = kind == SFX_HOST_STUB ? "" : " under " + run.argv[0];
    fprintf(stderr, "Running %s%s on this terminal in %s, its drive C:, %s.\n", options.installer.c_str(),
            under.c_str(), drive.path.c_str(), drive.state);
    fflush(stderr);
    ChildEnd end;
    if (!run_child(run, hold, &end, error))
        return -1;
    print_files(drive);
    // Only an extra line: how the child ended is still reported below and still decides the
    // result.
    if (end.timed_out)
        fprintf(stderr, "%s was stopped after %d second%s.\n", options.installer.c_str(), run.timeout,
                run.timeout == 1 ? "" : "s");
    if (end.exited) {
        fprintf(stderr, "%s exited with status %d.\n", options.installer.c_str(), end.code);
        return end.code;
    }
    fprintf(stderr, "%s was ended by signal %d (%s).\n", options.installer.c_str(), end.code, strsignal(end.code));
    // end.code is a signal's number here, not a status; signal 15 gives 143, as a shell would
    // report it.
    return 128 + end.code;
}

} // namespace

int try_installer(const TryOptions &options)
{
    // From here on no signal ends mksfx before what it made is gone; a
    // closed pipe only fails the writes to it.
    InterruptHold hold;
    InstallerReader reader;
    std::string error, kind;
    int result = -1;
    bool usage = false;
    if (open_installer(options.installer, &reader, &error)) {
        // Twenty bytes reach just past the machine field of an ELF header, which takes bytes 18
        // and 19.
        uint8_t head[20] = {0};
        ssize_t got = pread(reader.descriptor, head, sizeof head, 0);
        // A failed read gives -1, which must not turn into a huge size_t; it counts as no bytes.
        kind = stub_kind(head, got > 0 ? (size_t)got : 0);
        if (kind == "unknown")
            error = options.installer + ": its stub is neither a DOS (MZ) image nor a Linux program of an "
                                        "architecture mksfx has a stub for; it cannot be tried";
    }
    // kind is still empty when the installer could not be opened, and error then holds the reason
    // from open_installer.
    if (!kind.empty() && kind != "unknown") {
        // The drive goes at the end of this block, before a held interrupt is taken.
        Drive drive;
        result = kind == "dos" ? try_dos(options, reader.descriptor, drive, hold, &usage, &error)
                               : try_linux(options, kind, drive, hold, &error);
        // Printed while drive.path is still set; the folder itself goes when drive leaves this
        // block. After a failed run the line is left out.
        if (result >= 0)
            fprintf(stderr,
                    drive.kept ? "Drive C: is kept in %s.\n" : "Drive C: %s is removed again (--keep DIR keeps it).\n",
                    drive.path.c_str());
    }
    if (result < 0)
        fail(error);
    // A held signal outranks the installer's own result: an interrupt with signal 2 gives 130 even
    // if the installer ended with 0.
    if (int interrupt = hold.received())
        return 128 + interrupt;
    // usage is set only by try_dos, for arguments it cannot pass on or that are missing without a
    // display.
    return result >= 0 ? result : usage ? EXIT_USAGE : EXIT_FAILED;
}
