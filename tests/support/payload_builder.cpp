/*
 * Assembles installer files in memory for tests: a stub, the marker, the configuration, room for a
 * preamble, then the entries with their headers. payload_file() leaves the preamble zeroed and
 * adds no records; payload_file_with_records() starts from its result, fills the preamble in and
 * appends a guard entry, an optional folder table and a closing CRC. Structures are copied as they
 * lie in memory, so their layout is the file format.
 */
#include "tests/support/payload_builder.h"

#include <string.h>

#include <algorithm>

#include <zlib.h>

namespace support {

std::string marker()
{
    return std::string("___") + "EXE" + "___" + "CONFIG";
}

// Clears the whole field first and copies at most width - 1 characters, so the field always ends
// in a zero and longer text is cut.
static void set_text(char *field, size_t width, const char *text)
{
    memset(field, 0, width);
    strncpy(field, text, width - 1);
}

InstallConfig default_config()
{
    InstallConfig config;
    // The configuration is written to the file byte for byte, so clearing it keeps stray memory
    // out of unset fields and padding.
    memset(&config, 0, sizeof config);
    set_text(config.title, sizeof config.title, "Test Product");
    set_text(config.default_dir, sizeof config.default_dir, "\\APP");
    config.overwrite_mode = 1;
    set_text(config.final_message, sizeof config.final_message, "Installation finished.");
    set_text(config.error_line1, sizeof config.error_line1, "A file failed its check.");
    set_text(config.error_line2, sizeof config.error_line2, "Please try again.");
    set_text(config.done_line1, sizeof config.done_line1, "All files are installed.");
    set_text(config.done_line2, sizeof config.done_line2, "Press a key.");
    // Each cell is a character byte followed by its attribute byte, hence the step of two.
    for (size_t cell = 0; cell < sizeof config.welcome_screen; cell += 2) {
        config.welcome_screen[cell] = ' ';
        config.welcome_screen[cell + 1] = 0x1F;
    }
    return config;
}

PayloadEntry entry(const char *name, const std::vector<uint8_t> &data)
{
    PayloadEntry result;
    set_text(result.name, sizeof result.name, name);
    result.data = data;
    return result;
}

// Entries whose headers promise more than their data holds: the first claims 6 unpacked bytes and
// has none, the second claims 0xFFFFFFFF and has four.
std::vector<PayloadEntry> entries_without_their_bytes()
{
    PayloadEntry no_data = entry("NODATA.TXT", {});
    no_data.unpacked_size = 6;
    PayloadEntry no_stream = entry("NOSTREAM.BIN", {0xFF, 0xFF, 0xFF, 0xFF});
    no_stream.unpacked_size = 0xFFFFFFFF;
    return {no_data, no_stream};
}

std::vector<uint8_t> header_bytes(const PayloadEntry &entry)
{
    EntryHeader header;
    memset(&header, 0, sizeof header);
    memcpy(header.name, entry.name, sizeof header.name);
    header.stamp = entry.stamp;
    header.unpacked_size = entry.unpacked_size;
    // A negative compressed_size means the real size of the data; any other value is written as
    // given, so a test can make the header disagree with the data.
    header.compressed_size = entry.compressed_size < 0 ? (uint32_t)entry.data.size() : (uint32_t)entry.compressed_size;
    header.crc = entry.crc;
    const uint8_t *bytes = (const uint8_t *)&header;
    return std::vector<uint8_t>(bytes, bytes + sizeof header);
}

std::vector<uint8_t> fake_stub(size_t stub_bytes)
{
    std::vector<uint8_t> stub(stub_bytes);
    // After 'M' and 'Z' the values run from 1 to 251, so none is zero: byte 2 is 2 * 7 % 251 + 1 =
    // 15. Neighbours in the pattern always differ, so the marker, which starts with three equal
    // characters, cannot turn up inside the stub.
    for (size_t i = 0; i < stub_bytes; ++i)
        stub[i] = i == 0 ? 'M' : i == 1 ? 'Z' : (uint8_t)(i * 7 % 251 + 1);
    return stub;
}

std::vector<uint8_t> payload_file(size_t stub_bytes, const InstallConfig &config,
                                  const std::vector<PayloadEntry> &entries)
{
    std::vector<uint8_t> file = fake_stub(stub_bytes);
    std::string text = marker();
    file.insert(file.end(), text.begin(), text.end());
    const uint8_t *record = (const uint8_t *)&config;
    file.insert(file.end(), record, record + sizeof config);
    file.insert(file.end(), PREAMBLE_BYTES, 0);
    for (const PayloadEntry &each : entries) {
        std::vector<uint8_t> header = header_bytes(each);
        file.insert(file.end(), header.begin(), header.end());
        file.insert(file.end(), each.data.begin(), each.data.end());
    }
    return file;
}

// Swaps whatever stands before the marker for another stub. The bytes from the marker on are
// copied unaltered, the preamble's offsets and the CRC included; an installer without a marker
// comes back unchanged.
std::vector<uint8_t> restubbed(const std::vector<uint8_t> &stub, const std::vector<uint8_t> &installer)
{
    std::string text = marker();
    // The search begins at the second byte, as in preamble_offset(), and the check for empty input
    // keeps the start iterator within range.
    auto at = std::search(installer.begin() + (installer.empty() ? 0 : 1), installer.end(), text.begin(), text.end());
    if (at == installer.end())
        return installer;
    std::vector<uint8_t> file = stub;
    file.insert(file.end(), at, installer.end());
    return file;
}

template <typename T> static void append(std::vector<uint8_t> *file, const T &value)
{
    const uint8_t *bytes = (const uint8_t *)&value;
    file->insert(file->end(), bytes, bytes + sizeof value);
}

std::vector<uint8_t> payload_file_with_records(const std::vector<uint8_t> &stub, const InstallConfig &config,
                                               const std::vector<PayloadEntry> &entries, uint16_t root_entries,
                                               const std::vector<PayloadFolder> &folders)
{
    std::vector<uint8_t> file = payload_file(stub.size(), config, entries);
    // payload_file() made a fake stub of the same length, so the real one fits over it without
    // moving anything.
    std::copy(stub.begin(), stub.end(), file.begin());
    const size_t preamble_at = stub.size() + MARKER_LENGTH + CONFIG_BYTES;
    const size_t records_offset = file.size();

    std::vector<uint8_t> table;
    if (!folders.empty()) {
        FolderTableHead head = {(uint16_t)folders.size(), root_entries, 0, 0};
        size_t entry = 0;
        // Entries belong to folders by position alone: the root takes the first root_entries, then
        // each folder takes the next ones in turn, with entry carrying on between calls. SLOT1.DAT
        // in SAVES counts 5 + 1 + 9 = 15 towards longest_path. Counts that exceed the list simply
        // stop at its end.
        auto take_entries = [&](const std::string &folder, size_t count) {
            for (size_t end = entry + count; entry < end && entry < entries.size(); ++entry) {
                size_t length = (folder.empty() ? 0 : folder.size() + 1) + strnlen(entries[entry].name, 13);
                head.longest_path = (uint8_t)std::max<size_t>(head.longest_path, length);
            }
        };
        take_entries("", root_entries);
        for (const PayloadFolder &folder : folders) {
            head.deepest_folder = (uint8_t)std::max<size_t>(head.deepest_folder, folder.path.size());
            take_entries(folder.path, folder.entries);
        }
        append(&table, head);
        for (const PayloadFolder &folder : folders) {
            FolderRecord record;
            memset(&record, 0, sizeof record);
            strncpy(record.path, folder.path.c_str(), sizeof record.path - 1);
            record.stamp = folder.stamp;
            record.entries = folder.entries;
            append(&table, record);
        }
    }
    // The size is needed before any record is written, because both the preamble and the guard
    // header state it. With no folders the table and its head are left out, and only the SUM4
    // record counts.
    const size_t records_bytes = (table.empty() ? 0 : RECORD_HEAD_BYTES + table.size()) + RECORD_HEAD_BYTES + SUM4_BODY_BYTES;
    // total_length is the length of the finished file: everything up to the guard, the guard's
    // header and the records behind it.
    Preamble preamble = {{PREAMBLE_TAG[0], PREAMBLE_TAG[1]}, PREAMBLE_VERSION, 0,
                         (uint32_t)(records_offset + ENTRY_HEADER_BYTES + records_bytes), (uint32_t)records_offset};
    memcpy(&file[preamble_at], &preamble, sizeof preamble);
    EntryHeader guard;
    memset(&guard, 0, sizeof guard);
    memcpy(guard.name, GUARD_NAME, sizeof GUARD_NAME);
    guard.compressed_size = (uint32_t)records_bytes;
    append(&file, guard);
    if (!table.empty()) {
        append(&file, RecordHead{RECORD_DIRS, (uint32_t)table.size()});
        file.insert(file.end(), table.begin(), table.end());
    }
    // Taken once the preamble is filled in and before the SUM4 head is added, so it covers the
    // same bytes as refresh_whole_file_check().
    uint32_t crc = (uint32_t)crc32(0, file.data(), (uInt)file.size());
    append(&file, RecordHead{RECORD_SUM4, SUM4_BODY_BYTES});
    append(&file, crc);
    return file;
}

} // namespace support
