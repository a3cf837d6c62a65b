#include "tools/mksfx/examine.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "installer/entry.h"
#include "platform/platform.h"
#include "tools/mksfx/console.h"
#include "tools/mksfx/cp437_text.h"
#include "tools/mksfx/installer_image.h"
#include "tools/mksfx/opened_installer.h"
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

// Unpacks the DOS bit fields: 7 bits of years since 1980, 4 of month, 5 of day, then 5 of hour, 6
// of minute and 5 of two-second units. Date 0x5A21 with time 0x6C20 gives 2025-01-01 13:33:00.
// Values out of range are printed as they are: a zero date reads 1980-00-00.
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

// The Name column's width: the longest entry path the folder table
// announces, and every folder's, but no wider than an 8.3 name behind the
// longest folder path can be (a damaged table may announce more).
int name_width(const InstallerRecords &records)
{
    size_t width = 12, folders = 0;
    for (const StoredFolder &folder : records.folders)
        folders = std::max(folders, shown_folder(folder).size());
    if (!records.folders.empty())
        width = std::max({width, folders, std::min<size_t>(records.folder_head.longest_path, folders + 12)});
    return (int)width;
}

// The text create leaves in the never-read aux_text2 field: "mksfx " and
// its version; empty when the field holds no such text.
std::string maker_text(const InstallConfig &config)
{
    const char *field = config.aux_text2;
    const char *end = (const char *)memchr(field, 0, sizeof config.aux_text2);
    static const char prefix[] = "mksfx ";
    // The 1 taken off leaves out the literal's own terminator, so six characters are compared and
    // the version may follow them.
    if (!end || strncmp(field, prefix, sizeof prefix - 1) != 0)
        return "";
    // One byte outside printable ASCII rejects the whole text. Bytes above 127 fail whether char
    // is signed (below the blank) or unsigned (above the tilde).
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
    size_t folders = records.folders.size();
    snprintf(text, sizeof text, "sound (CRC-32 %08X, %s bytes%s)", records.stored_crc,
             grouped(records.total_length).c_str(),
             folders ? (", " + grouped(folders) + (folders == 1 ? " folder" : " folders")).c_str() : "");
    return text;
}

// An entry's verdict, in the words of the stubs' check: "sound", or
// "damaged: " and why (the stubs' "wrong size" and "wrong CRC-16", with what
// was found); "not checked: " and why when this machine could not decode
// it, which tells nothing of the installer.
const char SOUND[] = "sound";
const char DAMAGED[] = "damaged: ";
const char NOT_CHECKED[] = "not checked: ";

// The entry held to the stubs' rule (installer/entry.cpp) where the reader
// has not found it damaged in more words, then decoded into the CRC sink
// alone.
std::string check_entry(const OpenedInstaller &opened, const StoredEntry &entry)
{
    const InstallerReader &reader = opened.reader;
    const uint32_t reach = 0x7FFFFFFF;   // a signed 32-bit file position
    uint8_t longest_path = reader.records.folders.empty() ? 0 : reader.records.folder_head.longest_path;
    const char *fault = entry_fault(&entry.header, (uint32_t)std::min<uint64_t>(entry.data_offset, UINT32_MAX),
                                    (uint32_t)std::min<uint64_t>(reader.records.entries_end, reach),
                                    folder_prefix(reader, entry).size(), longest_path);
    if (fault && entry.problem.empty())
        return DAMAGED + std::string(fault);
    int16_t archive = opened.archive;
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

} // namespace

int list_installer(const std::string &path)
{
    OpenedInstaller opened;
    InstallerReader &reader = opened.reader;
    if (!open_for_reading(path, &opened))
        return EXIT_FAILED;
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

    // Each folder stands in the table in front of its entries, with its date.
    const std::vector<StoredFolder> &folders = reader.records.folders;
    const int width = name_width(reader.records);
    size_t folders_shown = 0;
    auto show_folders = [&](size_t up_to) {
        for (; folders_shown < up_to; ++folders_shown)
            printf("%-*s  %-19s  %13s\n", width, shown_folder(folders[folders_shown]).c_str(),
                   stamp_text(folders[folders_shown].stamp).c_str(), "folder");
    };
    printf("%-*s  %-19s  %13s  %13s  %6s  %s\n", width, "Name", "Date and time", "Size", "Packed", "Ratio", "CRC-16");
    uint64_t total_size = 0, total_packed = 0;
    bool damaged = false;
    StoredEntry entry;
    while (next_entry(&reader, &entry)) {
        show_folders((size_t)(entry.folder + 1));
        const EntryHeader &header = entry.header;
        char ratio[16];
        if (header.unpacked_size)
            snprintf(ratio, sizeof ratio, "%5.1f%%", 100.0 * header.compressed_size / header.unpacked_size);
        else
            snprintf(ratio, sizeof ratio, "%6s", "-");
        printf("%-*s  %-19s  %13s  %13s  %6s  %04X%s%s\n", width, shown_path(reader, entry).c_str(),
               stamp_text(header.stamp).c_str(), grouped(header.unpacked_size).c_str(),
               grouped(header.compressed_size).c_str(), ratio, header.crc, entry.problem.empty() ? "" : "  damaged: ",
               entry.problem.c_str());
        total_size += header.unpacked_size;
        total_packed += header.compressed_size;
        damaged = damaged || !entry.problem.empty();
    }
    show_folders(folders.size());
    printf("%s entries%s, %s bytes, %s packed\n", grouped(reader.entries_read).c_str(),
           folders.empty() ? "" : (" and " + grouped(folders.size()) + (folders.size() == 1 ? " folder" : " folders")).c_str(),
           grouped(total_size).c_str(), grouped(total_packed).c_str());
    std::string damage = damage_of(reader);
    if (!damage.empty())
        fail(path + ": damaged: " + damage);
    return damaged || !damage.empty() ? EXIT_FAILED : EXIT_OK;
}

int test_installer(const std::string &path)
{
    OpenedInstaller opened;
    InstallerReader &reader = opened.reader;
    if (!open_for_reading(path, &opened))
        return EXIT_FAILED;
    const int width = name_width(reader.records);
    printf("%-*s  %s\n", width, "(whole file)", whole_file_text(reader.records).c_str());
    size_t sound = 0, not_checked = 0;
    ProgressBar bar;
    StoredEntry entry;
    while (next_entry(&reader, &entry)) {
        std::string shown = shown_path(reader, entry);
        bar.label = shown;
        bar.update(entry.data_offset, reader.file_size);
        std::string verdict = check_entry(opened, entry);
        bar.finish();
        sound += verdict == SOUND;
        not_checked += verdict.compare(0, strlen(NOT_CHECKED), NOT_CHECKED) == 0;
        printf("%-*s  %s\n", width, shown.c_str(), verdict.c_str());
    }
    size_t damaged = reader.entries_read - sound - not_checked;
    std::string damage = damage_of(reader);
    printf("%zu entries: %zu sound, %zu damaged%s%s\n", reader.entries_read, sound, damaged,
           not_checked ? (", " + std::to_string(not_checked) + " not checked").c_str() : "",
           damage.empty() ? "" : ("; the installer is damaged: " + damage).c_str());
    return sound == reader.entries_read && damage.empty() ? EXIT_OK : EXIT_FAILED;
}

