/*
 * Runs one installer in DOSBox through a shell script, with files in the drive C directory as the
 * only channel both ways. Keys, break point and command tail go in as small binary files; status,
 * stamps, console text and screen dumps come back the same way and fill the DosRun's fields.
 */
#include "tests/dos/dosbox_run.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dosbox {

namespace {

// A stamp record is a 128-byte name, then time and date, two bytes each.
enum { DUMP_BYTES = SCREEN_BYTES + 4, STAMP_RECORD_BYTES = 132, NAME_FIELD_BYTES = 128 };

} // namespace

// The directory is made here, not in run(), so a test can put files on drive C beforehand.
DosRun::DosRun()
{
    mkdir(c_root.c_str(), 0755);
}

// False means a failed copy, a failed command or a status file that is not 4 bytes long; the
// result fields are then not filled. Stamps are appended, so use a fresh DosRun for each run.
bool DosRun::run(const std::string &installer, const std::vector<uint16_t> &keys, const std::string &machine)
{
    std::vector<uint8_t> bytes, key_bytes;
    if (!lzh::read_file(installer, &bytes) || !lzh::write_file(host("SETUP.EXE"), bytes))
        return false;
    for (uint16_t code : keys) {
        // Low byte first: 0x1C0D goes out as 0D 1C.
        key_bytes.push_back((uint8_t)code);
        key_bytes.push_back((uint8_t)(code >> 8));
    }
    lzh::write_file(host("KEYS.BIN"), key_bytes);
    if (break_before_write)
        lzh::write_file(host("BREAK.BIN"), {(uint8_t)break_before_write, (uint8_t)(break_before_write >> 8)});
    if (!command_tail.empty())
        lzh::write_file(host("TAIL.BIN"), std::vector<uint8_t>(command_tail.begin(), command_tail.end()));
    std::string command = std::string("bash ") + SFX_DOSBOX_SCRIPT + " " + SFX_DOS_RUNNER + " " + temp.path + " " +
                          std::to_string(timeout) + " " + machine;
    if (!small_folder.empty()) {
        mkdir(host(small_folder).c_str(), 0755);
        command = on_small_disk(host(small_folder), command);
    }
    if (lzh::run_command(command) != 0)
        return false;
    std::vector<uint8_t> status, records, out, err;
    lzh::read_file(host("STATUS.BIN"), &status);
    lzh::read_file(host("STAMPS.BIN"), &records);
    lzh::read_file(host("CONSOLE.BIN"), &out);
    lzh::read_file(host("ERRORS.BIN"), &err);
    if (status.size() != 4)
        return false;
    started = status[0] == 1;
    exit_code = status[1];
    keys_used_up = status[3] == 1;
    console.assign(out.begin(), out.end());
    errors.assign(err.begin(), err.end());
    screens = screen_dumps("SCREENS.BIN");
    screens_at_creation = screen_dumps("CREATES.BIN");
    // A file stamped under a temporary name and then renamed counts as
    // stamped under its new name.
    std::string renamed_from;
    for (size_t at = 0; at + STAMP_RECORD_BYTES <= records.size(); at += STAMP_RECORD_BYTES) {
        const uint8_t *record = records.data() + at;
        StampCall call;
        call.name.assign((const char *)record, strnlen((const char *)record, NAME_FIELD_BYTES));
        call.stamp.time = (uint16_t)(record[128] | record[129] << 8);
        call.stamp.date = (uint16_t)(record[130] | record[131] << 8);
        // 0xFFFF in both fields marks half of a rename, as no real date has month 15. The first
        // such record holds the old name, the next the new one: a stamp on A, then marks for A and
        // B, ends as one stamp on B.
        if (call.stamp.time != 0xFFFF || call.stamp.date != 0xFFFF) {
            stamps.push_back(call);
        } else if (renamed_from.empty()) {
            renamed_from = call.name;
        } else {
            for (StampCall &stamped : stamps)
                if (stamped.name == renamed_from)
                    stamped.name = call.name;
            renamed_from.clear();
        }
    }
    return true;
}

std::vector<DosScreen> DosRun::screen_dumps(const std::string &name) const
{
    std::vector<uint8_t> dumps;
    lzh::read_file(host(name), &dumps);
    std::vector<DosScreen> found;
    // An incomplete dump at the end is dropped.
    for (size_t at = 0; at + DUMP_BYTES <= dumps.size(); at += DUMP_BYTES) {
        const uint8_t *dump = dumps.data() + at;
        found.push_back({std::vector<uint8_t>(dump, dump + SCREEN_BYTES), dump[4000], dump[4001], dump[4002],
                         dump[4003]});
    }
    return found;
}

// The directory becomes $0 and the command's words "$@", so the command must be a plain one
// without redirections or &&. Without root, -Ur maps the user to root in a new namespace so that
// the mount is allowed. The tmpfs goes away with that namespace, so its files cannot be read after
// the run.
std::string on_small_disk(const std::string &directory, const std::string &command)
{
    return std::string("unshare ") + (geteuid() == 0 ? "-m" : "-Urm") +
           " sh -c 'mount -t tmpfs -o size=64k tmpfs \"$0\" && exec \"$@\"' " + lzh::shell_quoted(directory) + " " +
           command;
}

bool dosbox_missing()
{
    return lzh::run_command("command -v dosbox >/dev/null") != 0;
}

// The read's result is dropped, so a caller that depends on the file must check the bytes itself.
std::vector<uint8_t> file_of(const std::string &path)
{
    std::vector<uint8_t> bytes;
    lzh::read_file(path, &bytes);
    return bytes;
}

// Only the even bytes, the characters, are searched, row by row, so text that runs over a row's
// end is not found. Positions count from 0; after a miss *row is SCREEN_ROWS and *column is npos.
bool find_text(const DosScreen &screen, const std::string &needle, size_t *column, size_t *row)
{
    std::string text;
    for (size_t cell = 0; cell < SCREEN_BYTES; cell += 2)
        text += (char)screen.cells[cell];
    for (*row = 0; *row < SCREEN_ROWS; ++*row) {
        *column = text.substr(*row * SCREEN_COLUMNS, SCREEN_COLUMNS).find(needle);
        if (*column != std::string::npos)
            return true;
    }
    return false;
}

bool shows(const DosScreen &screen, const std::string &needle)
{
    size_t column, row;
    return find_text(screen, needle, &column, &row);
}

} // namespace dosbox
