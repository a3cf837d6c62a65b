/*
 * Loads an installer into an InstallerImage with read_installer, then prints its settings and
 * entries, tests them or extracts them. Testing and extracting both decode through decode_entry,
 * which writes to drive C of the host platform; open_archive must first map that drive, to a
 * scratch folder for a test and to the user's folder for an extraction. Entries marked with a
 * problem are never decoded. One failed entry does not stop the others, but it makes the command
 * return EXIT_FAILED, as damage to the archive does.
 */
#include "tools/mksfx/inspect.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "platform/platform.h"
#include "platform/posix/host.h"
#include "tools/mksfx/build_plan.h"
#include "tools/mksfx/console.h"
#include "tools/mksfx/installer_image.h"

namespace {

// memchr is bounded by width since a completely filled field has no terminator; that case shows
// all width bytes and says so. Bytes after the first zero are not shown.
std::string field_text(const char *field, size_t width)
{
    const void *end = memchr(field, 0, width);
    if (!end)
        return cp437_to_utf8(field, width) + " [no terminator]";
    return cp437_to_utf8(field, (const char *)end - field);
}

// Takes the width from the member's array type, so it must be given a char array and not a
// pointer.
#define FIELD_TEXT(config, name) field_text((config).name, sizeof (config).name)

// The date word holds years since 1980, month and day in 7, 4 and 5 bits; the time word holds
// hour, minute and two-second units in 5, 6 and 5. Time 0x6C20 gives 13:33:00. Seconds therefore
// come out even, and values out of range are not corrected.
std::string stamp_text(FileStamp stamp)
{
    char text[32];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (stamp.date >> 9), (stamp.date >> 5) & 15,
             stamp.date & 31, stamp.time >> 11, (stamp.time >> 5) & 63, (stamp.time & 31) * 2);
    return text;
}

const char *overwrite_text(uint8_t mode)
{
    // Any value but 0, 1 and 3 reads as "ask"; the listing adds the raw number.
    switch (mode) {
    case 0: return "skip";
    case 1: return "replace";
    case 3: return "newer";
    default: return "ask";
    }
}

std::string shown_name(const StoredEntry &entry)
{
    std::string name;
    // Without a terminator the name's end is unknown, so the full field is shown with field_text's
    // note.
    if (!stored_name(entry.header, &name))
        return field_text(entry.header.name, sizeof entry.header.name);
    return cp437_to_utf8(name.data(), name.size());
}

// A fresh directory for decoded output, removed with its files afterwards.
struct ScratchDirectory {
    // Empty when the directory could not be made, which the user of the object has to check before
    // decoding.
    std::string path;
    ScratchDirectory()
    {
        // A TMPDIR that is set but empty counts as unset; it would otherwise put the directory in
        // the root.
        const char *base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/mksfx-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminator
        // rather than the string's c_str().
        name.push_back(0);
        if (mkdtemp(name.data()))
            path = name.data();
    }
    // rmdir removes only an empty directory, so each decoded file must be unlinked before the
    // object goes out of scope.
    ~ScratchDirectory()
    {
        if (!path.empty())
            rmdir(path.c_str());
    }
};

// Starts the host platform on the installer, with drive C at directory.
int16_t open_archive(const std::string &installer, const std::string &directory)
{
    // The platform is started before the drive is mapped and the program's path is asked for.
    // After success the caller closes the handle and calls host_finish.
    host_start(installer.c_str());
    host_set_presenter(0);
    host_map_drive('C', directory.c_str());
    return open_read(program_path());
}

// Decodes one entry into C:\name; returns the CRC-16 of the bytes written.
uint16_t decode_entry(int16_t archive, const StoredEntry &entry, const std::string &name)
{
    // The decoder is given no offset and starts at the handle's position, so the seek comes first.
    // The cast relies on fits_decoder having accepted the image, as data offsets then fit 31 bits.
    seek_file(archive, (int32_t)entry.data_offset, SEEK_FROM_START);
    std::string target = "C:\\" + name;
    return extract_entry(archive, target.c_str(), entry.header.compressed_size);
}

bool fits_decoder(const InstallerImage &image, std::string *error)
{
    // 0x7FFFFFFF is the largest offset an int32_t holds. Testing and extracting ask this before
    // they open the archive.
    if (image.bytes.size() > 0x7FFFFFFF) {
        *error = "installers beyond 2 GiB cannot be decoded here";
        return false;
    }
    return true;
}

} // namespace

int list_installer(const std::string &path)
{
    InstallerImage image;
    std::string error;
    if (!read_installer(path, &image, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    const InstallConfig &config = image.config;
    printf("stub_bytes         %zu\n", image.marker_offset);
    printf("title              %s\n", FIELD_TEXT(config, title).c_str());
    printf("default_dir        %s\n", FIELD_TEXT(config, default_dir).c_str());
    printf("run_after          %s\n", FIELD_TEXT(config, run_after).c_str());
    printf("stop_on_crc_error  %s\n", config.stop_on_crc_error ? "true" : "false");
    printf("overwrite          %s (%u)\n", overwrite_text(config.overwrite_mode), config.overwrite_mode);
    printf("final_message      %s\n", FIELD_TEXT(config, final_message).c_str());
    printf("error_line1        %s\n", FIELD_TEXT(config, error_line1).c_str());
    printf("error_line2        %s\n", FIELD_TEXT(config, error_line2).c_str());
    printf("done_line1         %s\n", FIELD_TEXT(config, done_line1).c_str());
    printf("done_line2         %s\n", FIELD_TEXT(config, done_line2).c_str());
    printf("required_bytes     %u\n", config.required_bytes);
    printf("file_count         %d\n", config.file_count);
    // The first welcome line that holds more than blanks, as a hint of the screen.
    std::string welcome;
    // Takes the even bytes of a row, since each cell is a character followed by a second byte, and
    // stops at the first row that is not blank.
    for (int row = 0; row < SCREEN_ROWS && welcome.empty(); ++row) {
        char line[SCREEN_COLUMNS];
        for (int column = 0; column < SCREEN_COLUMNS; ++column)
            line[column] = (char)config.welcome_screen[row * SCREEN_COLUMNS * 2 + column * 2];
        std::string text = cp437_to_utf8(line, SCREEN_COLUMNS);
        size_t first = text.find_first_not_of(' ');
        // The length runs from the first to the last character that is no blank: positions 3 to 7
        // make 5.
        if (first != std::string::npos)
            welcome = text.substr(first, text.find_last_not_of(' ') - first + 1);
    }
    printf("welcome            %s\n\n", welcome.c_str());

    printf("%-12s  %-19s  %10s  %10s  %6s  %s\n", "Name", "Date and time", "Size", "Packed", "Ratio", "CRC-16");
    uint64_t total_size = 0, total_packed = 0;
    for (const StoredEntry &entry : image.entries) {
        const EntryHeader &header = entry.header;
        char ratio[16];
        // Guards the division: an entry with no unpacked bytes shows a dash instead of a ratio.
        if (header.unpacked_size)
            snprintf(ratio, sizeof ratio, "%5.1f%%", 100.0 * header.compressed_size / header.unpacked_size);
        else
            snprintf(ratio, sizeof ratio, "%6s", "-");
        printf("%-12s  %-19s  %10u  %10u  %6s  %04X%s%s\n", shown_name(entry).c_str(), stamp_text(header.stamp).c_str(),
               header.unpacked_size, header.compressed_size, ratio, header.crc, entry.problem.empty() ? "" : "  ! ",
               entry.problem.c_str());
        total_size += header.unpacked_size;
        total_packed += header.compressed_size;
    }
    printf("%zu entries, %llu bytes, %llu packed\n", image.entries.size(), (unsigned long long)total_size,
           (unsigned long long)total_packed);
    // Damage to the archive and a problem in a single entry lead to the same exit code, but only
    // the former gets a message of its own; entry problems already stand in their rows.
    bool damaged = !image.damage.empty();
    for (const StoredEntry &entry : image.entries)
        damaged = damaged || !entry.problem.empty();
    if (!image.damage.empty())
        fail(path + ": damaged: " + image.damage);
    return damaged ? EXIT_FAILED : EXIT_OK;
}

int test_installer(const std::string &path)
{
    InstallerImage image;
    std::string error;
    // The || order matters: fits_decoder looks at the image only once it has been read.
    if (!read_installer(path, &image, &error) || !fits_decoder(image, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    // Lives until the function returns, so the directory is still there for every decode and goes
    // on the early returns as well.
    ScratchDirectory scratch;
    if (scratch.path.empty()) {
        fail("no temporary directory for decoding");
        return EXIT_FAILED;
    }
    int16_t archive = open_archive(path, scratch.path);
    if (archive < 0) {
        fail(path + ": cannot be opened");
        return EXIT_FAILED;
    }
    size_t good = 0;
    ProgressBar bar;
    for (size_t i = 0; i < image.entries.size(); ++i) {
        const StoredEntry &entry = image.entries[i];
        std::string verdict;
        // A problem found while reading is the verdict itself, and the decoder is not started for
        // that entry.
        if (!entry.problem.empty()) {
            verdict = "FAILED: " + entry.problem;
        } else {
            bar.label = shown_name(entry);
            bar.update(i, image.entries.size());
            uint16_t crc = decode_entry(archive, entry, "ENTRY.TMP");
            bar.finish();
            std::string decoded = scratch.path + "/ENTRY.TMP";
            struct stat info;
            // info is filled only when stat succeeds, so written must be tested before st_size is
            // used below.
            bool written = stat(decoded.c_str(), &info) == 0;
            // Every entry decodes to the same name. A file left here could be taken for the output
            // of a later entry that wrote nothing, and it would keep the scratch directory from
            // being removed.
            unlink(decoded.c_str());
            char mismatch[64];
            snprintf(mismatch, sizeof mismatch, "FAILED: CRC-16 %04X, stored %04X", crc, entry.header.crc);
            // The size is judged before the CRC, so 990 bytes written for a header that says 1000
            // are reported as a size difference whatever the CRC is.
            if (!written || (uint64_t)info.st_size != entry.header.unpacked_size)
                verdict = "FAILED: decoded size differs";
            else
                verdict = crc == entry.header.crc ? "OK" : mismatch;
        }
        if (verdict == "OK")
            ++good;
        printf("%-12s  %s\n", shown_name(entry).c_str(), verdict.c_str());
    }
    close_file(archive);
    host_finish();
    // Each entry adds at most one to good, so the difference cannot go below zero.
    size_t failed = image.entries.size() - good;
    printf("%zu entries: %zu OK, %zu failed%s\n", image.entries.size(), good, failed,
           image.damage.empty() ? "" : (", damaged: " + image.damage).c_str());
    return failed == 0 && image.damage.empty() ? EXIT_OK : EXIT_FAILED;
}

int extract_installer(const std::string &path, const std::string &directory, bool force)
{
    InstallerImage image;
    std::string error;
    if (!read_installer(path, &image, &error) || !fits_decoder(image, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    struct stat info;
    // The folder must exist already; this command does not make it. A link to a folder passes, as
    // stat follows it.
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        fail("'" + directory + "' is not a directory");
        return EXIT_FAILED;
    }
    int16_t archive = open_archive(path, directory);
    if (archive < 0) {
        fail(path + ": cannot be opened");
        return EXIT_FAILED;
    }
    int result = EXIT_OK;
    for (const StoredEntry &entry : image.entries) {
        std::string stored;
        std::string name;
        std::string reason;
        if (!entry.problem.empty()) {
            fail(shown_name(entry) + ": skipped: " + entry.problem);
            result = EXIT_FAILED;
            continue;
        }
        // Names from foreign installers are taken only when they are plain
        // 8.3 names: nothing may land outside the directory.
        stored_name(entry.header, &stored);
        // A name that make_entry_name would change is refused rather than renamed, so below this
        // point name is exactly what the installer stores.
        if (!make_entry_name(stored, &name, &reason) || name != stored) {
            fail(shown_name(entry) + ": skipped: unsafe or not an upper-case 8.3 name");
            result = EXIT_FAILED;
            continue;
        }
        std::string host_path = directory + "/" + name;
        // A result of 0 from path_exists means the file is there. Without --force this has to be
        // asked before decoding, which writes straight to the target.
        if (!force && path_exists(("C:\\" + name).c_str()) == 0) {
            fail(name + ": skipped: exists (use --force to replace)");
            result = EXIT_FAILED;
            continue;
        }
        uint16_t crc = decode_entry(archive, entry, name);
        // Opening the file again shows whether decoding left one at all and gives the handle for
        // the stamp. The stamp is set after the data, because writing would change the file's
        // time.
        int16_t written = open_read(("C:\\" + name).c_str());
        if (written >= 0) {
            set_file_stamp(written, &entry.header.stamp);
            close_file(written);
        }
        // written is closed by now and serves only as a flag; a file that cannot be opened is
        // reported ahead of a CRC mismatch.
        if (written < 0 || crc != entry.header.crc) {
            fail(name + ": " + (written < 0 ? std::string("cannot be written") : "CRC-16 does not match"));
            result = EXIT_FAILED;
            continue;
        }
        printf("%s\n", name.c_str());
    }
    close_file(archive);
    host_finish();
    if (!image.damage.empty()) {
        fail(path + ": damaged: " + image.damage);
        result = EXIT_FAILED;
    }
    return result;
}
