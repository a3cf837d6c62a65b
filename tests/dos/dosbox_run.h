// The DOSBox harness of the DOS stub's tests: a drive C of its own, a
// program run there in DOSBox under RUNNER.COM (scripted keys, screen dumps
// at every key wait, recorded AX=5701h calls), and what the run left behind
// read back (see runner.asm).
#ifndef TESTS_DOS_DOSBOX_RUN_H
#define TESTS_DOS_DOSBOX_RUN_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/lzh/host_tools.h"

namespace dosbox {

struct DosScreen {
    std::vector<uint8_t> cells;
    uint8_t column, row, start_line, end_line;
};

struct StampCall {
    std::string name;
    FileStamp stamp;
};

// What one DOSBox run left behind.
struct DosRun {
    lzh::TempDir temp;
    std::string c_root = temp.file("c");
    std::string console, errors;   // standard output and standard error
    bool started = false, keys_used_up = false;
    int exit_code = -1;
    std::vector<DosScreen> screens;
    std::vector<DosScreen> screens_at_creation;   // at every file the program creates
    std::vector<StampCall> stamps;
    uint16_t break_before_write = 0;  // Ctrl-Break before this file write (1 = the first); 0: none
    std::string command_tail;   // the installer's, as COMMAND.COM would pass it
    int timeout = 60;           // seconds DOSBox may take
    // A folder of drive C made on a 64 KB tmpfs of the run's own mount
    // namespace, gone with it ("": none), where a disk fills up.
    std::string small_folder;

    DosRun();
    std::string host(const std::string &relative) const { return c_root + "/" + relative; }

    // Copies the installer in as C:\SETUP.EXE, runs it with the keys and
    // reads the results; false when DOSBox or the runner failed.
    bool run(const std::string &installer, const std::vector<uint16_t> &keys, const std::string &machine = "svga_s3");

    // The pages and cursors the runner dumped into a file of drive C.
    std::vector<DosScreen> screen_dumps(const std::string &name) const;
};

bool dosbox_missing();

// The command line that runs command (words that sh reads) with a 64 KB
// tmpfs mounted on directory, in a mount namespace of its own that goes with
// it: unshare -m as root, -Urm otherwise.
std::string on_small_disk(const std::string &directory, const std::string &command);

#define SKIP_WITHOUT_DOSBOX()                                                   \
    do {                                                                        \
        if (dosbox::dosbox_missing())                                           \
            GTEST_SKIP() << "dosbox is not installed (scripts/setup.sh installs it)"; \
    } while (0)

std::vector<uint8_t> file_of(const std::string &path);

// Finds needle on one row of the screen; column and row from 0, as the BIOS
// counts the cursor's.
bool find_text(const DosScreen &screen, const std::string &needle, size_t *column, size_t *row);
bool shows(const DosScreen &screen, const std::string &needle);

} // namespace dosbox

#endif
