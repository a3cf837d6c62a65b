/*
 * Runs the installer inside the test process and records what it showed, so that tests can check
 * screens, console text and files afterwards. A run goes from prepare, which writes the installer
 * file, through start, which rebuilds the platform and clears the records, to execute, which runs
 * the installer and copies its console text. Meanwhile the two wrapped functions note screens and
 * file fields before passing each call on. These records are shared by the whole process and not
 * held by a HostRun, so they must be read before the next start. The remaining helpers build
 * payload entries and stamps and inspect the results.
 */
#include "tests/installer/installer_harness.h"

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/linux/host.h"
#include "tests/decoder/stream_writer.h"
#include "tests/lzh/lzh_archive.h"

// The tests link with --wrap on the platform's key read, so every wait for a
// key records what the screen showed at that moment.
extern "C" uint16_t __real__Z13read_key_codev();
// And every call of the progress screen's file fields is noted.
extern "C" void __real__Z16show_file_fieldssPKc(int16_t entry_number, const char *name);

namespace harness {

// These stand at file level because the wrapped functions are called by the installer and get no
// HostRun to write to.
static std::vector<Screen> key_screens;
static std::vector<FileFields> file_fields;

} // namespace harness

// The linker matches the mangled name, which encodes the parameter types; if the signature of
// show_file_fields changes, this name and its __real_ partner must change with it.
extern "C" void __wrap__Z16show_file_fieldssPKc(int16_t entry_number, const char *name)
{
    harness::file_fields.push_back({entry_number, name});
    __real__Z16show_file_fieldssPKc(entry_number, name);
}

extern "C" uint16_t __wrap__Z13read_key_codev()
{
    harness::Screen screen;
    const uint8_t *page = host_video_page();
    screen.cells.assign(page, page + SCREEN_BYTES);
    uint8_t column, row;
    host_cursor_state(&column, &row, &screen.cursor_start, &screen.cursor_end);
    // The screen is stored before the real read, so it shows what the user faces while the key is
    // still awaited.
    harness::key_screens.push_back(screen);
    return __real__Z13read_key_codev();
}

namespace harness {

uint16_t key(char character)
{
    // The cast keeps the high byte zero where char is signed: '\xE4' gives 0x00E4 and not 0xFFE4.
    return (uint8_t)character;
}

std::vector<uint16_t> typed(const std::string &text)
{
    std::vector<uint16_t> keys;
    for (char c : text)
        keys.push_back(key(c));
    return keys;
}

// Both operands are standard types, so code outside this namespace finds the operator only through
// a using directive or declaration.
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The year has seven bits counted from 1980, so it must lie between 1980 and 2107. Seconds are
// halved: 31 is stored as 15 and reads back as 30.
FileStamp stamp(int year, int month, int day, int hour, int minute, int second)
{
    FileStamp s;
    s.time = (uint16_t)(hour << 11 | minute << 5 | second / 2);
    s.date = (uint16_t)((year - 1980) << 9 | month << 5 | day);
    return s;
}

std::vector<uint8_t> repeated_bytes(uint8_t byte, uint32_t count)
{
    return std::vector<uint8_t>(count, byte);
}

support::PayloadEntry repeated_entry(const std::string &name, uint8_t byte, uint32_t count,
                                     FileStamp when)
{
    support::PayloadEntry entry = support::entry(name.c_str(), {});
    entry.stamp = when;
    entry.unpacked_size = count;
    std::vector<uint8_t> content = repeated_bytes(byte, count);
    entry.crc = lzh::reference_crc16(content.data(), content.size());
    // One-symbol codes throughout: every literal of a block takes no bits.
    std::vector<lh5::Block> blocks;
    for (uint32_t done = 0; done < count;) {
        // A count of 70,000 gives blocks of 65,536 and 4,464 literals; a count of 0 never enters
        // the loop and leaves no blocks.
        uint32_t size = count - done < 65536 ? count - done : 65536;
        lh5::Block block;
        block.code_length = lh5::one_symbol(0);
        block.litlen = lh5::one_symbol(byte);
        block.distance = lh5::one_symbol(0);
        block.tokens.assign(size, lh5::literal(byte));
        blocks.push_back(block);
        done += size;
    }
    std::vector<uint8_t> expected;
    entry.data = lh5::entry_data(blocks, &expected);
    return entry;
}

// Undoes the packing of stamp in the terms of struct tm, with years from 1900 and months from 0:
// date 0x1CEE gives year 80 + 14 = 94, month 7 - 1 = 6 and day 14.
static struct tm broken_down(FileStamp when)
{
    struct tm parts = {};
    parts.tm_year = 80 + (when.date >> 9);
    parts.tm_mon = ((when.date >> 5) & 15) - 1;
    parts.tm_mday = when.date & 31;
    parts.tm_hour = when.time >> 11;
    parts.tm_min = (when.time >> 5) & 63;
    parts.tm_sec = (when.time & 31) * 2;
    // A negative value lets mktime work out whether summer time applied on that date.
    parts.tm_isdst = -1;
    return parts;
}

time_t host_time(FileStamp when)
{
    struct tm parts = broken_down(when);
    return mktime(&parts);
}

time_t utc_time(FileStamp when)
{
    struct tm parts = broken_down(when);
    return timegm(&parts);
}

// list points into the strings of texts, so texts must not change afterwards, and the list of a
// copied Words would still point into the original. The null pointer ends the list as in argv.
Words::Words(std::vector<std::string> words) : texts(std::move(words))
{
    for (std::string &text : texts)
        list.push_back(&text[0]);
    list.push_back(nullptr);
}

time_t modified_time(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
}

Tree sample_tree()
{
    Tree tree;
    struct Folder {
        const char *path;
        uint16_t entries;
    };
    // Files are assigned to folders by these counts alone, in order: 1 in the root, then 2, 1, 1,
    // 0, 0, 0 and 1, which adds up to the six names. A change here must be matched in names and
    // places.
    const Folder folders[] = {{"BIN", 2}, {"DOC", 1}, {"DOC\\PKG", 1}, {"DOC\\PKG\\OLD", 0},
                              {"SAVES", 0}, {"SOURCE", 0}, {"SOURCE\\PKG", 1}};
    const char *const names[] = {"README.TXT", "PROG.EXE", "TOOL.COM", "MANUAL.TXT", "NOTES.TXT", "MAIN.C"};
    const char *const places[] = {"", "BIN/", "BIN/", "DOC/", "DOC/PKG/", "SOURCE/PKG/"};
    tree.root_entries = 1;
    for (size_t i = 0; i < sizeof names / sizeof *names; ++i) {
        // Everything follows from the index, so no two files are alike: file 1 is BIN/PROG.EXE,
        // 1,000 bytes of 'B', stamped 11 February 1991 at 09:15:30.
        TreeFile file = {std::string(places[i]) + names[i], (uint8_t)('A' + i), (uint32_t)(100 + 900 * i),
                         stamp(1990 + (int)i, 1 + (int)i, 10 + (int)i, 8 + (int)i, 15, 30)};
        tree.files.push_back(file);
        tree.entries.push_back(repeated_entry(names[i], file.byte, file.count, file.stamp));
    }
    for (size_t i = 0; i < sizeof folders / sizeof *folders; ++i)
        tree.folders.push_back({folders[i].path, folders[i].entries, stamp(2000 + (int)i, 6, 1 + (int)i, 12, 0, 0)});
    return tree;
}

std::vector<uint8_t> tree_installer(const Tree &tree, const std::vector<uint8_t> &stub, const InstallConfig &config)
{
    InstallConfig with_count = config;
    with_count.file_count = (int16_t)tree.entries.size();
    return support::payload_file_with_records(stub, with_count, tree.entries, tree.root_entries, tree.folders);
}

std::string Screen::text(int column, int row, int length) const
{
    std::string out;
    // A row takes 160 bytes, a character and an attribute for each of 80 cells: column 5 of row 10
    // starts at 9 * 160 + 8 = 1448. A length past column 80 continues in the next row, and the
    // range must stay within the page.
    for (int i = 0; i < length; ++i)
        out += (char)cells[(size_t)((row - 1) * 160 + (column - 1 + i) * 2)];
    return out;
}

uint8_t Screen::attribute(int column, int row) const
{
    return cells[(size_t)((row - 1) * 160 + (column - 1) * 2 + 1)];
}

bool Screen::shows(const std::string &needle) const
{
    for (int row = 1; row <= 25; ++row) {
        // Rows are searched one by one, so a text that wraps from one row to the next is not
        // found.
        if (text(1, row, 80).find(needle) != std::string::npos)
            return true;
    }
    return false;
}

const std::vector<FileFields> &file_fields_shown()
{
    return file_fields;
}

const std::vector<Screen> &screens_at_key_reads()
{
    return key_screens;
}

bool seen(const std::string &needle)
{
    for (const Screen &screen : key_screens) {
        if (screen.shows(needle))
            return true;
    }
    return false;
}

// temp is declared before both paths and is therefore constructed first; they depend on it.
HostRun::HostRun() : c_root(temp.file("c")), installer_path(temp.file("SETUP.EXE"))
{
    mkdir(c_root.c_str(), 0755);
}

void HostRun::start(const std::vector<uint16_t> &keys, int64_t free_space)
{
    // As at a process's start: a record cut short leaves the rest zero.
    memset(&install_config, 0, sizeof install_config);
    // The old run is destroyed before the new one is built. With the second reset alone, the old
    // destructor would run after the new platform had started.
    core.reset();
    core.reset(new support::CoreRun(installer_path, c_root, keys));
    host_set_presenter(0);
    host_set_free_bytes(free_space);
    key_screens.clear();
    file_fields.clear();
}

void HostRun::prepare(const InstallConfig &config, const std::vector<support::PayloadEntry> &entries,
                      const std::vector<uint16_t> &keys, int64_t free_space)
{
    // The file is written first, so that the platform starts with the finished installer in place.
    lzh::write_file(installer_path, support::payload_file(64, config, entries));
    start(keys, free_space);
}

// Needs a start or prepare beforehand, as core is empty until then.
int HostRun::execute()
{
    int status = run_installer();
    console = core->console();
    return status;
}

std::string HostRun::map_drive(char letter)
{
    std::string root = temp.file(std::string("drive_") + letter);
    mkdir(root.c_str(), 0755);
    host_map_drive(letter, root.c_str());
    return root;
}

bool HostRun::stamp_of(const char *dos_path, FileStamp *out) const
{
    int16_t handle = open_read(dos_path);
    if (handle < 0)
        return false;
    bool ok = get_file_stamp(handle, out) == 0;
    // The handle is closed whether or not the stamp could be read.
    close_file(handle);
    return ok;
}

bool HostRun::set_stamp(const char *dos_path, FileStamp when) const
{
    int16_t handle = open_read(dos_path);
    if (handle < 0)
        return false;
    bool ok = set_file_stamp(handle, &when) == 0;
    close_file(handle);
    return ok;
}

bool is_directory(const std::string &path)
{
    struct stat info;
    // stat follows symbolic links, so a link to a directory counts as one.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_file(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<uint8_t> file_bytes(const std::string &path)
{
    std::vector<uint8_t> bytes;
    lzh::read_file(path, &bytes);
    return bytes;
}

std::vector<std::string> directory_names(const std::string &path)
{
    std::vector<std::string> names;
    if (DIR *listing = opendir(path.c_str())) {
        while (struct dirent *entry = readdir(listing))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(listing);
    }
    // readdir gives no fixed order; sorting lets tests compare whole lists. A directory that
    // cannot be opened yields an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace harness
