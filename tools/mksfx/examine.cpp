#include "tools/mksfx/examine.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "installer/entry.h"
#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tools/mksfx/console.h"
#include "tools/mksfx/cp437_text.h"
#include "tools/mksfx/installer_image.h"
#include "tools/mksfx/signature_files.h"
#include "tools/mksfx/stubs.h"

namespace {

std::string field_text(const char *field, size_t width)
{
    const void *end = memchr(field, 0, width);
    if (!end)
        return cp437_to_utf8(field, width) + " [no terminator]";
    if (end == field)
        return "(none)";
    // create ends final_message so when a program is chained.
    size_t length = (const char *)end - field;
    if (length >= 2 && memcmp(field + length - 2, "\r\n", 2) == 0)
        return cp437_to_utf8(field, length - 2) + " [CR LF]";
    return cp437_to_utf8(field, length);
}

#define FIELD_TEXT(config, name) field_text((config).name, sizeof (config).name)

std::string stamp_text(FileStamp stamp)
{
    char text[32];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (stamp.date >> 9), (stamp.date >> 5) & 15,
             stamp.date & 31, stamp.time >> 11, (stamp.time >> 5) & 63, (stamp.time & 31) * 2);
    return text;
}

// The policy by the name a description gives it; the stub asks on any
// other value, which a description cannot give.
std::string overwrite_text(uint8_t mode)
{
    switch (mode) {
    case 0: return "skip";
    case 1: return "replace";
    case 2: return "ask";
    case 3: return "newer";
    default: return "ask (an unknown setting, " + std::to_string(mode) + ")";
    }
}

std::string shown_name(const StoredEntry &entry)
{
    std::string name;
    if (!stored_name(entry.header, &name))
        return field_text(entry.header.name, sizeof entry.header.name);
    return cp437_to_utf8(name.data(), name.size());
}

// The text create leaves in the never-read aux_text2 field: "mksfx " and
// its version; empty when the field holds no such text.
std::string maker_text(const InstallConfig &config)
{
    const char *field = config.aux_text2;
    const char *end = (const char *)memchr(field, 0, sizeof config.aux_text2);
    static const char prefix[] = "mksfx ";
    if (!end || strncmp(field, prefix, sizeof prefix - 1) != 0)
        return "";
    for (const char *c = field; c < end; ++c)
        if (*c < ' ' || *c > '~')
            return "";
    return std::string(field, end);
}

// What the records say about the whole file, for list and test: the check's
// verdict, or why there is none.
std::string whole_file_text(const InstallerRecords &records)
{
    if (!records.present)
        return "no check (made before 0.3.0 or by another tool)";
    if (!records.damage.empty())
        return "damaged: " + records.damage;
    char text[96];
    snprintf(text, sizeof text, "sound (CRC-32 %08X, %s bytes)", records.stored_crc,
             grouped(records.total_length).c_str());
    return text;
}

// The archive's damage and the records', as one text; empty when sound.
std::string damage_of(const InstallerReader &reader)
{
    std::string text = reader.damage;
    if (!reader.records.damage.empty())
        text += (text.empty() ? "" : "; ") + reader.records.damage;
    return text;
}

// Starts the host platform on the installer, with drive C at directory
// (when given).
int16_t open_archive(const std::string &installer, const std::string &directory = "")
{
    host_start(installer.c_str());
    host_set_presenter(0);
    if (!directory.empty())
        host_map_drive('C', directory.c_str());
    return open_read(program_path());
}

// Puts the archive at the entry's data; why that cannot be, or empty.
std::string position_at_entry(int16_t archive, const StoredEntry &entry)
{
    if (!entry.problem.empty())
        return entry.problem;
    // The platform positions files with 32-bit offsets.
    if (entry.data_offset > 0x7FFFFFFF)
        return "lies beyond 2 GiB, out of the decoder's reach";
    if (seek_file(archive, (int32_t)entry.data_offset, SEEK_FROM_START) < 0)
        return std::string("cannot be positioned: ") + strerror(host_take_error());
    return "";
}

// Why the decoder found the entry's stream damaged: the reader has already
// refused a count that is not the header's size, so the stream ran out.
std::string stream_shortfall(const StoredEntry &entry)
{
    return "the stream runs out before its " + std::to_string(entry.header.unpacked_size) + " bytes";
}

// An entry's verdict, in the words of the stubs' check: "sound", or
// "damaged: " and why (the stubs' "wrong size" and "wrong CRC-16", with what
// was found); "not checked: " and why when this machine could not decode
// it, which tells nothing of the installer.
const char SOUND[] = "sound";
const char DAMAGED[] = "damaged: ";
const char NOT_CHECKED[] = "not checked: ";

// The entry decoded into the CRC sink alone.
std::string check_entry(int16_t archive, const StoredEntry &entry)
{
    std::string unusable = position_at_entry(archive, entry);
    if (!unusable.empty())
        return DAMAGED + unusable;
    uint16_t crc = extract_entry_to(archive, CRC_ONLY_OUTPUT, entry.header.compressed_size, entry.header.unpacked_size);
    if (extract_failed())
        return NOT_CHECKED + std::string("no memory for the decoder");
    if (extract_damaged())
        return DAMAGED + std::string("wrong size (") + stream_shortfall(entry) + ")";
    if (crc == entry.header.crc)
        return SOUND;
    char mismatch[64];
    snprintf(mismatch, sizeof mismatch, "wrong CRC-16 (%04X, stored %04X)", crc, entry.header.crc);
    return DAMAGED + std::string(mismatch);
}

// Creates directory and its missing parents, as mkdir -p does.
bool make_directories(const std::string &directory, std::string *error)
{
    for (size_t end = directory.find('/', 1);; end = directory.find('/', end + 1)) {
        std::string part = directory.substr(0, end);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = part + ": cannot be created: " + strerror(errno);
            return false;
        }
        if (end == std::string::npos)
            break;
    }
    struct stat info;
    int failure = stat(directory.c_str(), &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (failure) {
        *error = directory + ": cannot be extracted into: " + strerror(failure);
        return false;
    }
    return true;
}

// Why install_entry could not write name into drive C: the target's own
// state when it is what refused, else the system's report of the failure.
std::string write_failure(const std::string &name, int failure)
{
    int16_t attributes = get_attributes(("C:\\" + name).c_str());
    if (attributes >= 0 && (attributes & ATTRIBUTE_DIRECTORY))
        failure = EISDIR;
    else if (attributes >= 0 && (attributes & ATTRIBUTE_READ_ONLY))
        return "is read-only; left as it was";
    return failure ? strerror(failure) : "writing failed";
}

} // namespace

int list_installer(const std::string &path)
{
    InstallerReader reader;
    std::string error;
    if (!open_installer(path, &reader, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    const InstallConfig &config = reader.config;
    std::string maker = maker_text(config);
    uint8_t head[20] = {0};
    size_t head_length = pread(reader.descriptor, head, sizeof head, 0) == (ssize_t)sizeof head ? sizeof head : 0;
    printf("stub               %s\n", stub_kind(head, head_length).c_str());
    printf("stub_bytes         %s\n", grouped(reader.marker_offset).c_str());
    printf("made_by            %s\n", maker.empty() ? "unknown" : maker.c_str());
    printf("title              %s\n", FIELD_TEXT(config, title).c_str());
    printf("default_dir        %s\n", FIELD_TEXT(config, default_dir).c_str());
    printf("run_after          %s\n", FIELD_TEXT(config, run_after).c_str());
    printf("stop_on_crc_error  %s\n", config.stop_on_crc_error ? "true" : "false");
    printf("overwrite          %s\n", overwrite_text(config.overwrite_mode).c_str());
    printf("final_message      %s\n", FIELD_TEXT(config, final_message).c_str());
    printf("error_line1        %s\n", FIELD_TEXT(config, error_line1).c_str());
    printf("error_line2        %s\n", FIELD_TEXT(config, error_line2).c_str());
    printf("done_line1         %s\n", FIELD_TEXT(config, done_line1).c_str());
    printf("done_line2         %s\n", FIELD_TEXT(config, done_line2).c_str());
    printf("required_bytes     %s\n", grouped(config.required_bytes).c_str());
    printf("file_count         %s\n",
           config.file_count < 0 ? std::to_string(config.file_count).c_str() : grouped(config.file_count).c_str());
    printf("whole_file         %s\n", whole_file_text(reader.records).c_str());
    printf("signature          %s\n",
           reader.records.signature_at
               ? ("key " + key_id_text(reader.records.signature.key_id) + " (mksfx verify checks it)").c_str()
               : "none");
    // The first welcome line that holds more than blanks, as a hint of the screen.
    std::string welcome;
    for (int row = 0; row < SCREEN_ROWS && welcome.empty(); ++row) {
        char line[SCREEN_COLUMNS];
        for (int column = 0; column < SCREEN_COLUMNS; ++column)
            line[column] = (char)config.welcome_screen[row * SCREEN_COLUMNS * 2 + column * 2];
        std::string text = cp437_to_utf8(line, SCREEN_COLUMNS);
        size_t first = text.find_first_not_of(' ');
        if (first != std::string::npos)
            welcome = text.substr(first, text.find_last_not_of(' ') - first + 1);
    }
    printf("welcome            %s\n\n", welcome.empty() ? "(none)" : welcome.c_str());

    printf("%-12s  %-19s  %13s  %13s  %6s  %s\n", "Name", "Date and time", "Size", "Packed", "Ratio", "CRC-16");
    uint64_t total_size = 0, total_packed = 0;
    bool damaged = false;
    StoredEntry entry;
    while (next_entry(&reader, &entry)) {
        const EntryHeader &header = entry.header;
        char ratio[16];
        if (header.unpacked_size)
            snprintf(ratio, sizeof ratio, "%5.1f%%", 100.0 * header.compressed_size / header.unpacked_size);
        else
            snprintf(ratio, sizeof ratio, "%6s", "-");
        printf("%-12s  %-19s  %13s  %13s  %6s  %04X%s%s\n", shown_name(entry).c_str(), stamp_text(header.stamp).c_str(),
               grouped(header.unpacked_size).c_str(), grouped(header.compressed_size).c_str(), ratio, header.crc,
               entry.problem.empty() ? "" : "  damaged: ", entry.problem.c_str());
        total_size += header.unpacked_size;
        total_packed += header.compressed_size;
        damaged = damaged || !entry.problem.empty();
    }
    printf("%s entries, %s bytes, %s packed\n", grouped(reader.entries_read).c_str(), grouped(total_size).c_str(),
           grouped(total_packed).c_str());
    std::string damage = damage_of(reader);
    if (!damage.empty())
        fail(path + ": damaged: " + damage);
    return damaged || !damage.empty() ? EXIT_FAILED : EXIT_OK;
}

int test_installer(const std::string &path)
{
    InstallerReader reader;
    std::string error;
    if (!open_installer(path, &reader, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    int16_t archive = open_archive(path);
    if (archive < 0) {
        fail(path + ": cannot be opened: " + strerror(host_take_error()));
        return EXIT_FAILED;
    }
    printf("%-12s  %s\n", "(whole file)", whole_file_text(reader.records).c_str());
    size_t sound = 0, not_checked = 0;
    ProgressBar bar;
    StoredEntry entry;
    while (next_entry(&reader, &entry)) {
        bar.label = shown_name(entry);
        bar.update(entry.data_offset, reader.file_size);
        std::string verdict = check_entry(archive, entry);
        bar.finish();
        sound += verdict == SOUND;
        not_checked += verdict.compare(0, strlen(NOT_CHECKED), NOT_CHECKED) == 0;
        printf("%-12s  %s\n", shown_name(entry).c_str(), verdict.c_str());
    }
    close_file(archive);
    host_finish();
    size_t damaged = reader.entries_read - sound - not_checked;
    std::string damage = damage_of(reader);
    printf("%zu entries: %zu sound, %zu damaged%s%s\n", reader.entries_read, sound, damaged,
           not_checked ? (", " + std::to_string(not_checked) + " not checked").c_str() : "",
           damage.empty() ? "" : ("; the installer is damaged: " + damage).c_str());
    return sound == reader.entries_read && damage.empty() ? EXIT_OK : EXIT_FAILED;
}

int extract_installer(const std::string &path, const std::string &directory, bool force,
                      const std::vector<std::string> &members)
{
    InstallerReader reader;
    std::string error;
    if (!open_installer(path, &reader, &error) || !make_directories(directory, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    int16_t archive = open_archive(path, directory);
    if (archive < 0) {
        fail(path + ": cannot be opened: " + strerror(host_take_error()));
        return EXIT_FAILED;
    }
    // Existing files are kept (mode 0) unless --force replaces them (mode 1).
    install_config.overwrite_mode = force ? 1 : 0;
    std::vector<bool> found(members.size(), false);
    int result = EXIT_OK;
    // An interrupt removes the temporary file of the entry being written.
    catch_interrupts(abandon_entry);
    StoredEntry entry;
    while (next_entry(&reader, &entry)) {
        std::string name = shown_name(entry);
        if (!members.empty()) {
            bool wanted = false;
            for (size_t i = 0; i < members.size(); ++i)
                if (strcasecmp(members[i].c_str(), name.c_str()) == 0)
                    wanted = found[i] = true;
            if (!wanted)
                continue;
        }
        std::string verdict = position_at_entry(archive, entry);
        if (!verdict.empty()) {
            fail(name + ": skipped: " + verdict);
            result = EXIT_FAILED;
            continue;
        }
        host_take_error();
        switch (install_entry(archive, &entry.header, "C:\\", (int16_t)reader.entries_read)) {
        case ENTRY_WRITTEN:
            printf("%s\n", name.c_str());
            continue;
        case ENTRY_KEPT: verdict = "skipped: exists (use --force to replace)"; break;
        case ENTRY_DAMAGED:
            verdict = extract_damaged() ? stream_shortfall(entry) + " (nothing written)"
                                        : "CRC-16 does not match (an existing file is left as it was, a new one unstamped)";
            break;
        case ENTRY_WRITE_FAILED: verdict = "cannot be written: " + write_failure(name, host_take_error()); break;
        case ENTRY_BAD_NAME: verdict = "skipped: unsafe, not a file name DOS accepts"; break;
        }
        fail(name + ": " + verdict);
        result = EXIT_FAILED;
    }
    catch_interrupts(0);
    close_file(archive);
    host_finish();
    std::string damage = damage_of(reader);
    if (!damage.empty()) {
        fail(path + ": damaged: " + damage);
        result = EXIT_FAILED;
    }
    for (size_t i = 0; i < members.size(); ++i) {
        if (!found[i]) {
            fail(members[i] + ": not in " + path);
            result = EXIT_FAILED;
        }
    }
    return result;
}
