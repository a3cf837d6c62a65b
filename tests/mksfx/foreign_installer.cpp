/*
 * Builds installer images byte by byte for the tests that read them. jlha_entries packs two
 * generated files with jlha and keeps their streams, times and CRCs; assemble_installer puts a
 * stub, marker, configuration and preamble in front of such entries. four_gib_installer reuses
 * that layout and then patches the sizes in place. The fixture runs the first two in SetUp, so its
 * tests start with the entries and an installer on disk.
 */
#include "tests/mksfx/foreign_installer.h"

#include <ctype.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "installer/payload.h"
#include "tests/decoder/stream_writer.h"
#include "tests/lzh/lzh_archive.h"

namespace mksfx_command {

Bytes stub_bytes()
{
    Bytes stub;
    lzh::read_file(build_dir() + "/sfx-stub", &stub);
    return stub;
}

Bytes assemble_installer(const std::vector<ForeignEntry> &entries)
{
    Bytes out = stub_bytes();
    std::string marker = std::string("___EXE") + "___CONFIG";
    out.insert(out.end(), marker.begin(), marker.end());
    InstallConfig config;
    memset(&config, 0, sizeof config);
    strcpy(config.title, "Foreign");
    strcpy(config.default_dir, "\\FOREIGN");
    // The count is a signed 16-bit field, so more than 32767 entries would not fit.
    config.file_count = (int16_t)entries.size();
    const uint8_t *raw = (const uint8_t *)&config;
    out.insert(out.end(), raw, raw + sizeof config);
    out.insert(out.end(), PREAMBLE_BYTES, 0);
    for (const ForeignEntry &entry : entries) {
        EntryHeader header;
        memset(&header, 0, sizeof header);
        // A shorter name is padded by the zeros of the memset; one that fills the field has no
        // terminator.
        memcpy(header.name, entry.name.data(), std::min(entry.name.size(), sizeof header.name));
        header.stamp.time = entry.time;
        header.stamp.date = entry.date;
        uint32_t size = (uint32_t)entry.original.size();
        header.unpacked_size = size;
        // The compressed size covers the 4-byte count in front of the stream as well: a 271-byte
        // stream is entered as 275.
        header.compressed_size = (uint32_t)entry.stream.size() + 4;
        header.crc = entry.crc;
        const uint8_t *head = (const uint8_t *)&header;
        out.insert(out.end(), head, head + sizeof header);
        // The count is written low byte first, whatever the host's byte order, while the header is
        // copied as the host holds it.
        uint8_t count[4] = {(uint8_t)size, (uint8_t)(size >> 8), (uint8_t)(size >> 16), (uint8_t)(size >> 24)};
        out.insert(out.end(), count, count + 4);
        out.insert(out.end(), entry.stream.begin(), entry.stream.end());
    }
    return out;
}

std::vector<ForeignEntry> jlha_entries(const lzh::TempDir &dir)
{
    std::vector<std::string> names{"notes.txt", "table.bin"};
    std::vector<Bytes> contents(2);
    for (int i = 0; i < 500; ++i) {
        std::string line = "note " + std::to_string(i % 41) + ": the archive was made elsewhere\n";
        contents[0].insert(contents[0].end(), line.begin(), line.end());
    }
    for (uint32_t i = 0; i < 30000; ++i)
        contents[1].push_back((uint8_t)((i / 3) % 17 * 13));
    std::string source = dir.file("jlha");
    mkdir(source.c_str(), 0755);
    for (size_t i = 0; i < names.size(); ++i)
        lzh::write_file(source + "/" + names[i], contents[i]);
    std::string archive = dir.file("jlha.lzh");
    std::vector<ForeignEntry> entries;
    Bytes bytes;
    std::vector<lzh::Member> members;
    std::string error;
    if (!lzh::archive_with_jlha(source, archive, names) || !lzh::read_file(archive, &bytes) ||
        !lzh::read_archive(bytes, &members, &error))
        return entries;
    // Contents are paired with members by position, so the archive has to keep the order of names.
    // An empty result stands for failure; callers check for two entries.
    for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].method != "-lh5-")
            return {};
        std::string upper = members[i].name;
        for (char &c : upper)
            c = (char)toupper((unsigned char)c);
        entries.push_back({upper, members[i].dos_time, members[i].dos_date, contents[i], members[i].stream, members[i].crc});
    }
    return entries;
}

Bytes four_gib_installer(uint16_t stored_crc)
{
    Bytes data = lh5::four_gib_of_zeros();
    // The first 4 bytes are dropped because assemble_installer writes its own count. The date is 1
    // January 1980, the first a DOS date can hold.
    Bytes bytes = assemble_installer({{"HUGE.DAT", 0, (1 << 5) | 1, {}, Bytes(data.begin() + 4, data.end()), stored_crc}});
    size_t header_at = stub_bytes().size() + MARKER_LENGTH + CONFIG_BYTES + PREAMBLE_BYTES;
    // The empty original gave a size of 0 in both places; header and count must change together,
    // or they would disagree.
    memset(&bytes[header_at + offsetof(EntryHeader, unpacked_size)], 0xFF, 4);
    memset(&bytes[header_at + ENTRY_HEADER_BYTES], 0xFF, 4);
    return bytes;
}

void ForeignInstaller::SetUp()
{
    entries = jlha_entries(dir);
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_TRUE(lzh::write_file(installer, assemble_installer(entries)));
}

} // namespace mksfx_command
