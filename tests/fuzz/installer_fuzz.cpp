// libFuzzer target: a whole installer run on the host platform. The input
// gives the control fields, the keys and the raw archive behind the
// configuration; drive C is a fresh directory holding an existing file, a
// read-only file, a directory and a link leading out of the drive, all where
// the entries land, three directories below the installer's. Beside the
// sanitizers it aborts when the run writes anywhere outside drive C, exits with
// a status outside 0 to 5, or changes the read-only file.
//
// Input layout:
//   0     overwrite_mode          3     destination (DESTINATIONS)
//   1     bit 0 stop_on_crc_error; bit 1: the last 6 + 70 * (1 + bits 2-4)
//         bytes of the archive are a folder table (its deepest and longest
//         fields and file_count made to agree with it), and the records
//         behind the entries hold it and a whole-file check that holds
//   2     key count (mod 16)      4     write budget in KB (255: none)
//   5...  that many keys (KEYS), then the archive
#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "installer/payload.h"
#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tests/lzh/host_tools.h"
#include "tests/support/core_run.h"
#include "tests/support/payload_builder.h"
#include "tests/support/installer_records.h"
#include "tests/support/pc_keys.h"

namespace {

enum { CONTROL_BYTES = 5, MAX_KEYS = 16 };

// Output counts are taken modulo this, so that one run takes milliseconds.
const uint32_t OUTPUT_COUNT_LIMIT = 1u << 14;

const uint16_t KEYS[] = {KEY_ENTER, KEY_ESC, KEY_BACKSPACE, KEY_LEFT, KEY_HOME, KEY_END, KEY_DEL,
                         0x1559 /* Y */, 0x316E /* n */, 0x2B5C /* \ */, 0x342E /* . */, 0x2D58 /* X */};
const char *const DESTINATIONS[] = {"\\APP", "\\APP\\SUBDIR", "\\APP\\OUT", "\\..\\OUTSIDE", "\\"};
// Entry names whose first byte is 1 to 4 are replaced by these fixtures.
const char *const FIXTURES[] = {"EXIST.TXT", "RDONLY.TXT", "SUBDIR", "OUT.TXT"};

const char READ_ONLY_TEXT[] = "read-only, never changed";

std::string work;      // holds the installer and, three levels down, home
std::string home;      // holds drive C and the outside directory
std::string drive_c;
std::string outside;

void write_text(const std::string &path, const char *text)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file || fputs(text, file) < 0 || fclose(file) != 0)
        abort();
}

// Removes path and everything beneath it; links are removed, not followed.
void remove_tree(const std::string &path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode)) {
        chmod(path.c_str(), 0755);
        if (DIR *dir = opendir(path.c_str())) {
            while (struct dirent *entry = readdir(dir))
                if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                    remove_tree(path + "/" + entry->d_name);
            closedir(dir);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

void make_fixtures()
{
    remove_tree(drive_c);
    remove_tree(outside);
    if (mkdir(drive_c.c_str(), 0755) != 0 || mkdir(outside.c_str(), 0755) != 0 ||
        mkdir((drive_c + "/APP").c_str(), 0755) != 0 || mkdir((drive_c + "/APP/SUBDIR").c_str(), 0755) != 0)
        abort();
    write_text(drive_c + "/APP/EXIST.TXT", "an existing file");
    write_text(drive_c + "/APP/RDONLY.TXT", READ_ONLY_TEXT);
    if (chmod((drive_c + "/APP/RDONLY.TXT").c_str(), 0444) != 0)
        abort();
    // A dangling link and a directory link, both leading out of drive C.
    if (symlink("../../outside/victim.txt", (drive_c + "/APP/OUT.TXT").c_str()) != 0 ||
        symlink("../../outside", (drive_c + "/APP/OUT").c_str()) != 0)
        abort();
}

void set_up()
{
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sfx-installer-fuzz-XXXXXX";
    if (!mkdtemp(&pattern[0]))
        abort();
    work = pattern;
    home = work + "/1/2/3";
    if (mkdir((work + "/1").c_str(), 0755) != 0 || mkdir((work + "/1/2").c_str(), 0755) != 0 ||
        mkdir(home.c_str(), 0755) != 0)
        abort();
    drive_c = home + "/c";
    outside = home + "/outside";
}

// Each level above home holds only the way down, and the top the installer
// too; home holds drive C and the outside directory, which stays empty.
bool stayed_in_drive_c()
{
    if (lzh::entry_count(outside) != 0 || lzh::entry_count(home) != 2)
        return false;
    for (std::string level = home; level != work;) {
        level.erase(level.rfind('/'));
        if (lzh::entry_count(level) != (level == work ? 2u : 1u))
            return false;
    }
    return true;
}

void tear_down()
{
    remove_tree(work);
}

// Clamps the output count and the header's size of every entry the stub's
// walk reaches alike (an entry whose two agreed still decodes), and puts
// fixture names where the first name byte asks for one.
void tame_archive(std::vector<uint8_t> &file, size_t archive_at)
{
    size_t at = archive_at;
    while (file.size() - at >= ENTRY_HEADER_BYTES) {
        EntryHeader header;
        memcpy(&header, &file[at], sizeof header);
        int fixture = header.name[0];
        if (fixture >= 1 && fixture <= 4) {
            memset(header.name, 0, sizeof header.name);
            strcpy(header.name, FIXTURES[fixture - 1]);
        }
        header.unpacked_size %= OUTPUT_COUNT_LIMIT;
        uint64_t data = at + ENTRY_HEADER_BYTES;
        if (file.size() - data >= 4) {
            uint32_t count;
            memcpy(&count, &file[data], 4);
            count %= OUTPUT_COUNT_LIMIT;
            memcpy(&file[data], &count, 4);
        }
        memcpy(&file[at], &header, sizeof header);
        if (header.compressed_size > file.size() - data)
            break;
        at = data + header.compressed_size;
    }
}

// Takes the archive's last bytes for a table of folders off, before the
// entries are tamed; none when the archive is shorter.
std::vector<uint8_t> take_table(std::vector<uint8_t> &file, size_t archive_at, unsigned folders)
{
    const size_t table_bytes = FOLDER_TABLE_HEAD_BYTES + folders * FOLDER_RECORD_BYTES;
    if (file.size() - archive_at < table_bytes)
        return {};
    std::vector<uint8_t> table(file.end() - (long)table_bytes, file.end());
    file.resize(file.size() - table_bytes);
    return table;
}

// The table behind the entries as the folder table, with the guard, the
// check and the preamble around it.
void put_records(std::vector<uint8_t> &file, size_t archive_at, std::vector<uint8_t> table, InstallConfig &config)
{
    const size_t table_bytes = table.size();
    const unsigned folders = (unsigned)((table_bytes - FOLDER_TABLE_HEAD_BYTES) / FOLDER_RECORD_BYTES);
    FolderTableHead head;
    memcpy(&head, table.data(), sizeof head);
    head.folder_count = (uint16_t)folders;
    size_t deepest = 0, placed = head.root_entries;
    for (unsigned i = 0; i < folders; ++i) {
        FolderRecord folder;
        memcpy(&folder, &table[FOLDER_TABLE_HEAD_BYTES + i * FOLDER_RECORD_BYTES], sizeof folder);
        deepest = std::max(deepest, strnlen(folder.path, sizeof folder.path));
        placed += folder.entries;
    }
    head.deepest_folder = (uint8_t)deepest;
    head.longest_path = (uint8_t)(deepest + 13);
    memcpy(table.data(), &head, sizeof head);
    config.file_count = (int16_t)placed;
    memcpy(&file[64 + MARKER_LENGTH], &config, sizeof config);

    const size_t records_offset = file.size();
    const size_t records_bytes = 2 * RECORD_HEAD_BYTES + table_bytes + SUM4_BODY_BYTES;
    EntryHeader guard;
    memset(&guard, 0, sizeof guard);
    memcpy(guard.name, GUARD_NAME, sizeof GUARD_NAME);
    guard.compressed_size = (uint32_t)records_bytes;
    const uint8_t *bytes = (const uint8_t *)&guard;
    file.insert(file.end(), bytes, bytes + sizeof guard);
    RecordHead dirs = {RECORD_DIRS, (uint32_t)table_bytes}, sum4 = {RECORD_SUM4, SUM4_BODY_BYTES};
    file.insert(file.end(), (const uint8_t *)&dirs, (const uint8_t *)&dirs + sizeof dirs);
    file.insert(file.end(), table.begin(), table.end());
    file.insert(file.end(), (const uint8_t *)&sum4, (const uint8_t *)&sum4 + sizeof sum4);
    file.insert(file.end(), SUM4_BODY_BYTES, 0);
    Preamble preamble = {{PREAMBLE_TAG[0], PREAMBLE_TAG[1]}, PREAMBLE_VERSION, 0, (uint32_t)file.size(),
                         (uint32_t)records_offset};
    memcpy(&file[archive_at - PREAMBLE_BYTES], &preamble, sizeof preamble);
    installer_records::refresh_whole_file_check(&file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (work.empty()) {
        set_up();
        atexit(tear_down);
    }
    if (size < CONTROL_BYTES)
        return 0;
    InstallConfig config = support::default_config();
    config.overwrite_mode = data[0];
    config.stop_on_crc_error = data[1] & 1;
    strcpy(config.default_dir, DESTINATIONS[data[3] % (sizeof DESTINATIONS / sizeof *DESTINATIONS)]);
    config.run_after[0] = 0;   // chaining would replace the fuzzer
    size_t key_count = data[2] % MAX_KEYS;
    if (size < CONTROL_BYTES + key_count)
        return 0;
    std::vector<uint16_t> keys;
    for (size_t i = 0; i < key_count; ++i)
        keys.push_back(KEYS[data[CONTROL_BYTES + i] % (sizeof KEYS / sizeof *KEYS)]);

    std::vector<uint8_t> file = support::payload_file(64, config, {});
    size_t archive_at = file.size();
    file.insert(file.end(), data + CONTROL_BYTES + key_count, data + size);
    std::vector<uint8_t> table = data[1] & 2 ? take_table(file, archive_at, 1 + (data[1] >> 2 & 7)) : std::vector<uint8_t>();
    tame_archive(file, archive_at);
    if (!table.empty())
        put_records(file, archive_at, table, config);
    std::string installer = work + "/SETUP.EXE";
    if (!lzh::write_file(installer, file))
        abort();

    make_fixtures();
    std::string read_only = drive_c + "/APP/RDONLY.TXT";
    struct stat before;
    if (stat(read_only.c_str(), &before) != 0)
        abort();
    int status;
    {
        support::CoreRun run(installer, drive_c, keys);
        host_set_presenter(0);
        host_set_free_bytes(1 << 30);
        host_set_write_budget(data[4] == 255 ? -1 : (int64_t)data[4] * 1024);
        status = run_installer();
        host_finish();
    }
    if (status < 0 || status > 5) {
        fprintf(stderr, "exit status %d\n", status);
        abort();
    }
    if (!stayed_in_drive_c()) {
        fprintf(stderr, "the run wrote outside drive C\n");
        abort();
    }
    struct stat after;
    std::vector<uint8_t> kept;
    if (lstat(read_only.c_str(), &after) != 0 || !S_ISREG(after.st_mode) ||
        after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
        after.st_mode != before.st_mode ||
        !lzh::read_file(read_only, &kept) ||
        std::string(kept.begin(), kept.end()) != READ_ONLY_TEXT) {
        fprintf(stderr, "the read-only file changed\n");
        abort();
    }
    return 0;
}
