#include "tools/mksfx/installer_image.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

bool write_all(FILE *file, const void *bytes, size_t length)
{
    return length == 0 || fwrite(bytes, 1, length, file) == length;
}

uint32_t little_endian32(const uint8_t *bytes)
{
    return bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

} // namespace

std::string payload_marker()
{
    return std::string("___") + "EXE" + "___" + "CONFIG";
}

bool check_stub(const std::vector<uint8_t> &stub, std::string *error)
{
    if (stub.size() > MAX_STUB_BYTES) {
        *error = "the stub has " + std::to_string(stub.size()) + " bytes; at most " +
                 std::to_string((int)MAX_STUB_BYTES) + " leave room for the marker in the searched bytes";
        return false;
    }
    std::string marker = payload_marker();
    std::string image(stub.begin(), stub.end());
    if (image.find(marker) != std::string::npos) {
        *error = "the stub contains the payload marker itself, so the installer would find the wrong payload";
        return false;
    }
    return true;
}

bool read_whole_file(const std::string &path, std::vector<uint8_t> *bytes)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bytes->clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + got);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

bool write_installer(const std::string &path, const std::vector<uint8_t> &stub, const InstallConfig &config,
                     const std::vector<PackedEntry> &entries, std::string *error)
{
    std::string temporary = path + ".partial";
    FILE *file = fopen(temporary.c_str(), "wb");
    if (!file) {
        *error = path + ": cannot be written";
        return false;
    }
    std::string marker = payload_marker();
    uint8_t preamble[PREAMBLE_BYTES] = {};
    bool ok = write_all(file, stub.data(), stub.size()) && write_all(file, marker.data(), marker.size()) &&
              write_all(file, &config, sizeof config) && write_all(file, preamble, sizeof preamble);
    for (size_t i = 0; ok && i < entries.size(); ++i)
        ok = write_all(file, &entries[i].header, sizeof entries[i].header) &&
             write_all(file, entries[i].data.data(), entries[i].data.size());
    ok = fclose(file) == 0 && ok;
    ok = ok && chmod(temporary.c_str(), 0755) == 0 && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        *error = path + ": writing failed";
    }
    return ok;
}

bool stored_name(const EntryHeader &header, std::string *name)
{
    const void *end = memchr(header.name, 0, sizeof header.name);
    if (!end)
        return false;
    name->assign(header.name, (const char *)end - header.name);
    return true;
}

bool read_installer(const std::string &path, InstallerImage *image, std::string *error)
{
    if (!read_whole_file(path, &image->bytes)) {
        *error = path + ": cannot be read";
        return false;
    }
    const std::vector<uint8_t> &bytes = image->bytes;
    std::string marker = payload_marker();
    // The stub searches only the first SEARCH_LENGTH bytes, and a match at
    // offset 0 counts as none.
    size_t searched = std::min<size_t>(bytes.size(), SEARCH_LENGTH);
    std::string head(bytes.begin(), bytes.begin() + searched);
    size_t offset = head.find(marker, 1);
    if (offset == std::string::npos) {
        *error = path + ": no installer payload (no marker in the first " + std::to_string((int)SEARCH_LENGTH) +
                 " bytes)";
        return false;
    }
    image->marker_offset = offset;
    size_t config_at = offset + MARKER_LENGTH;
    if (bytes.size() < config_at + CONFIG_BYTES + PREAMBLE_BYTES) {
        *error = path + ": the configuration record is cut short (file ends at byte " + std::to_string(bytes.size()) + ")";
        return false;
    }
    memcpy(&image->config, &bytes[config_at], CONFIG_BYTES);
    image->entries.clear();
    image->damage.clear();
    size_t at = config_at + CONFIG_BYTES + PREAMBLE_BYTES;
    while (at < bytes.size()) {
        if (bytes.size() - at < ENTRY_HEADER_BYTES) {
            image->damage = std::to_string(bytes.size() - at) + " bytes after entry " +
                            std::to_string(image->entries.size()) + " are too few for a header (file cut short?)";
            break;
        }
        StoredEntry entry;
        memcpy(&entry.header, &bytes[at], ENTRY_HEADER_BYTES);
        entry.data_offset = at + ENTRY_HEADER_BYTES;
        entry.output_count = 0;
        std::string name;
        uint32_t packed = entry.header.compressed_size;
        if (!stored_name(entry.header, &name))
            entry.problem = "name has no terminator";
        if (packed < 4 || packed > bytes.size() - entry.data_offset) {
            entry.problem = "compressed data (" + std::to_string(packed) + " bytes) runs past the end of the file";
            image->entries.push_back(entry);
            image->damage = "entry " + std::to_string(image->entries.size()) + " is cut short";
            break;
        }
        entry.output_count = little_endian32(&bytes[entry.data_offset]);
        if (entry.problem.empty() && entry.output_count != entry.header.unpacked_size)
            entry.problem = "stream announces " + std::to_string(entry.output_count) + " bytes, header " +
                            std::to_string(entry.header.unpacked_size);
        image->entries.push_back(entry);
        at = entry.data_offset + packed;
    }
    return true;
}

FileStamp dos_stamp(time_t moment, bool utc)
{
    struct tm parts;
    if (utc)
        gmtime_r(&moment, &parts);
    else
        localtime_r(&moment, &parts);
    FileStamp stamp;
    int year = parts.tm_year + 1900;
    if (year < 1980) {
        stamp.date = (1 << 5) | 1;   // 1980-01-01 00:00:00
        stamp.time = 0;
        return stamp;
    }
    if (year > 2107) {
        stamp.date = (uint16_t)(127 << 9 | 12 << 5 | 31);
        stamp.time = (uint16_t)(23 << 11 | 59 << 5 | 29);
        return stamp;
    }
    stamp.date = (uint16_t)((year - 1980) << 9 | (parts.tm_mon + 1) << 5 | parts.tm_mday);
    int seconds = parts.tm_sec > 59 ? 59 : parts.tm_sec;   // leap second
    stamp.time = (uint16_t)(parts.tm_hour << 11 | parts.tm_min << 5 | seconds / 2);
    return stamp;
}

uint16_t crc16_of(const uint8_t *bytes, size_t length)
{
    // CRC-16/ARC: reflected polynomial 0xA001, initial value 0.
    static uint16_t table[256];
    if (!table[1]) {
        for (int i = 0; i < 256; ++i) {
            uint16_t value = (uint16_t)i;
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 1) ? (uint16_t)(value >> 1 ^ 0xA001) : (uint16_t)(value >> 1);
            table[i] = value;
        }
    }
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i)
        crc = (uint16_t)(table[(crc ^ bytes[i]) & 0xFF] ^ crc >> 8);
    return crc;
}
