/*
 * Builds installer payloads in memory. A test starts from default_config, makes entries from a
 * name and data it has already compressed, changes the fields its case needs and hands both to
 * payload_file, which lays them out behind a fake executable. Structs are copied as raw memory, so
 * their layout in installer/payload.h is the file layout. file_count is not derived from the
 * entries: the caller sets it in the configuration.
 */
#include "tests/support/payload_builder.h"

#include <string.h>

namespace support {

std::string marker()
{
    return std::string("___") + "EXE" + "___" + "CONFIG";
}

static void set_text(char *field, size_t width, const char *text)
{
    memset(field, 0, width);
    // strncpy stops one byte short of the width, so the last byte keeps the NUL from memset.
    // Longer text is cut: a 13-byte name field takes 12 characters.
    strncpy(field, text, width - 1);
}

InstallConfig default_config()
{
    InstallConfig config;
    memset(&config, 0, sizeof config);
    set_text(config.title, sizeof config.title, "Test Product");
    set_text(config.default_dir, sizeof config.default_dir, "\\APP");
    config.overwrite_mode = 1;
    set_text(config.final_message, sizeof config.final_message, "Installation finished.");
    set_text(config.error_line1, sizeof config.error_line1, "A file failed its check.");
    set_text(config.error_line2, sizeof config.error_line2, "Please try again.");
    set_text(config.done_line1, sizeof config.done_line1, "All files are installed.");
    set_text(config.done_line2, sizeof config.done_line2, "Press a key.");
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
    // A negative size stands for the real size of the data. Zero or more goes out as given, so a
    // test can state a size that disagrees with the bytes; the 64-bit field leaves room for
    // 0xFFFFFFFF beside the negative default.
    header.compressed_size = entry.compressed_size < 0 ? (uint32_t)entry.data.size() : (uint32_t)entry.compressed_size;
    header.crc = entry.crc;
    const uint8_t *bytes = (const uint8_t *)&header;
    return std::vector<uint8_t>(bytes, bytes + sizeof header);
}

std::vector<uint8_t> payload_file(size_t stub_bytes, const InstallConfig &config,
                                  const std::vector<PayloadEntry> &entries)
{
    std::vector<uint8_t> file(stub_bytes);
    // An executable header in front, then a pattern that cannot form the marker.
    for (size_t i = 0; i < stub_bytes; ++i)
        file[i] = i == 0 ? 'M' : i == 1 ? 'Z' : (uint8_t)(i * 7 % 251 + 1);
    std::string text = marker();
    file.insert(file.end(), text.begin(), text.end());
    const uint8_t *record = (const uint8_t *)&config;
    file.insert(file.end(), record, record + sizeof config);
    file.insert(file.end(), PREAMBLE_BYTES, 0);
    // Entries follow one another without padding, each header directly before its own data.
    for (const PayloadEntry &each : entries) {
        std::vector<uint8_t> header = header_bytes(each);
        file.insert(file.end(), header.begin(), header.end());
        file.insert(file.end(), each.data.begin(), each.data.end());
    }
    return file;
}

} // namespace support
