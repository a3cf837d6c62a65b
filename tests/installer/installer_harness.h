// Builds installer files and runs the installer in process on the host
// platform, with drive C on a temporary directory and scripted keys.
#ifndef TESTS_INSTALLER_INSTALLER_HARNESS_H
#define TESTS_INSTALLER_INSTALLER_HARNESS_H

#include <stdint.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "installer/payload.h"
#include "platform/platform.h"
#include "tests/lzh/host_tools.h"
#include "tests/support/core_run.h"
#include "tests/support/payload_builder.h"
#include "tests/support/pc_keys.h"

namespace harness {

// Command words for host_set_command_words, kept while the run needs them.
struct Words {
    std::vector<std::string> texts;
    std::vector<char *> list;
    explicit Words(std::vector<std::string> words);
};

// The key code of a typed character (scan code 0 is enough for the core).
uint16_t key(char character);
// The keys of a typed text.
std::vector<uint16_t> typed(const std::string &text);
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t> &b);

FileStamp stamp(int year, int month, int day, int hour, int minute, int second);
// The host time of a stamp, read as local time as the host platform reads
// it, or as UTC.
time_t host_time(FileStamp when);
time_t utc_time(FileStamp when);
// The modification time of a host path (a directory too), or 0.
time_t modified_time(const std::string &path);

// An entry whose stream holds count copies of one byte, in one-symbol blocks;
// its header fields and CRC are right unless the test changes them.
support::PayloadEntry repeated_entry(const std::string &name, uint8_t byte, uint32_t count,
                                     FileStamp when);
std::vector<uint8_t> repeated_bytes(uint8_t byte, uint32_t count);

// A tree three levels deep with empty folders: README.TXT in the
// destination; BIN with two files, DOC with one, DOC\PKG with one,
// DOC\PKG\OLD empty, SAVES empty, SOURCE empty and SOURCE\PKG with one.
// Every file and folder has a date of its own.
struct TreeFile {
    std::string path;   // beneath the destination, levels joined by '/'
    uint8_t byte;       // the file holds count copies of it
    uint32_t count;
    FileStamp stamp;
};
struct Tree {
    std::vector<support::PayloadEntry> entries;   // in folder order
    uint16_t root_entries = 0;
    std::vector<support::PayloadFolder> folders;
    std::vector<TreeFile> files;                  // in the entries' order
};
Tree sample_tree();
// The installer of the tree: stub, then the payload with its records.
std::vector<uint8_t> tree_installer(const Tree &tree, const std::vector<uint8_t> &stub,
                                    const InstallConfig &config);

// What a key read found on the screen: the page and the cursor at that moment.
struct Screen {
    std::vector<uint8_t> cells;
    uint8_t cursor_start = 0;
    uint8_t cursor_end = 0;
    // The characters of row from column on (both counted from 1).
    std::string text(int column, int row, int length) const;
    uint8_t attribute(int column, int row) const;
    bool shows(const std::string &needle) const;
};

// Every screen seen by a key read since the last reset.
const std::vector<Screen> &screens_at_key_reads();
// True when any key read saw needle somewhere on the screen.
bool seen(const std::string &needle);

// Every show_file_fields call since the last start: entry number and name.
struct FileFields {
    int16_t entry_number;
    std::string name;
    bool operator==(const FileFields &o) const { return entry_number == o.entry_number && name == o.name; }
};
const std::vector<FileFields> &file_fields_shown();

// One host run: a temporary drive C (its root is c_root), further drives on
// request, scripted keys and captured console output.
struct HostRun {
    HostRun();
    lzh::TempDir temp;
    std::string c_root;
    std::string installer_path;
    std::string console;

    // Starts the platform for installer_path, maps C, scripts the keys and
    // sets the free space (negative: the host's own figure).
    void start(const std::vector<uint16_t> &keys, int64_t free_space = -1);
    // Writes the installer file and starts the platform for it.
    void prepare(const InstallConfig &config, const std::vector<support::PayloadEntry> &entries,
                 const std::vector<uint16_t> &keys, int64_t free_space = -1);
    // Runs the prepared installer; returns its exit status and fills console.
    int execute();
    int install(const InstallConfig &config, const std::vector<support::PayloadEntry> &entries,
                const std::vector<uint16_t> &keys, int64_t free_space = -1)
    {
        prepare(config, entries, keys, free_space);
        return execute();
    }
    std::string map_drive(char letter);  // a fresh directory as that drive
    std::string host(const std::string &relative) const { return c_root + "/" + relative; }
    // The stored stamp of a DOS path, and a new one, through the platform.
    bool stamp_of(const char *dos_path, FileStamp *out) const;
    bool set_stamp(const char *dos_path, FileStamp when) const;

  private:
    std::unique_ptr<support::CoreRun> core;
};

bool is_directory(const std::string &path);
bool is_file(const std::string &path);
std::vector<uint8_t> file_bytes(const std::string &path);
// The names in a host directory (no "." or ".."), sorted.
std::vector<std::string> directory_names(const std::string &path);

} // namespace harness

#endif
