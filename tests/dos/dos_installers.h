// The installers the DOS stub's cases run in DOSBox, and the checks that
// hold a DOSBox run against the host stub's run of the same installer file
// with the same keys.
#ifndef TESTS_DOS_DOS_INSTALLERS_H
#define TESTS_DOS_DOS_INSTALLERS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/dos/dosbox_run.h"
#include "tests/lzh/host_tools.h"

namespace dos_installers {

std::vector<uint8_t> text_content(const std::string &line, int repeats);

// 300,000 bytes of random hexadecimal digits in lines: about half of it
// stays in the compressed stream, so sizes and file offsets pass 64 KB.
std::vector<uint8_t> big_content();

// A setup.toml project with its files, made into an installer by
// `mksfx create --stub dos`. Each file's modification time is its stamp.
struct Project {
    lzh::TempDir dir;
    std::vector<std::string> names;
    std::string overwrite = "replace";
    std::string run_after;
    std::string required_bytes = "\"auto\"";

    void add(const std::string &name, const std::vector<uint8_t> &content, FileStamp when);
    // The installer's path, or "" when mksfx failed.
    std::string build();
};

extern const FileStamp FIRST_STAMP;
extern const FileStamp SECOND_STAMP;

// README.TXT and DATA.DAT, with different stamps.
struct TwoFiles : Project {
    std::vector<uint8_t> readme = text_content("Read me first, then install the program.", 200);
    std::vector<uint8_t> data = text_content("0123456789 data row", 1500);
    TwoFiles();
};

// Where the first entry's header starts in an installer file; 0 without a
// marker.
size_t first_header_at(const std::vector<uint8_t> &bytes);

// Flips bits of the first entry's stored CRC-16 in an installer file; its
// whole-file check then holds the changed file's CRC-32, as from a maker
// that stored the wrong CRC-16.
void damage_first_entry(const std::string &installer);

// The directories in a host directory.
std::vector<std::string> directories_in(const std::string &path);

// What the host run starts from besides the installer: a file that stood on
// drive C before the DOS run (with its directory), and the free space.
struct HostStart {
    std::string directory, file;
    std::vector<uint8_t> bytes;
    int64_t free_space = -1;  // negative: the host's own figure
};

// Runs the same installer file on the host with the same keys and expects
// every DOS screen to match the host screen of the same key wait.
void expect_host_screens(const std::string &installer, const std::vector<uint16_t> &keys, const dosbox::DosRun &dos,
                         const HostStart &start = {});

void expect_stamp_calls(const dosbox::DosRun &dos, const std::vector<dosbox::StampCall> &expected);

} // namespace dos_installers

#endif
