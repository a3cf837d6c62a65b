/*
 * Turns archive members into payload entries without compressing anything again, then joins stub
 * and payload into one installer image. Each stream is copied unchanged behind a 4-byte size, and
 * the member's stamp, size and CRC go into the entry's fields. The output is assigned only after
 * every member has passed the method check, so a refused member leaves *installer untouched.
 */
#include "bench/install/lzh_installer.h"

#include <string.h>

#include <algorithm>

#include "tests/support/payload_builder.h"

namespace bench {

bool installer_from_members(const std::vector<uint8_t> &stub, const std::vector<lzh::Member> &members,
                            std::vector<uint8_t> *installer, std::string *error)
{
    std::vector<support::PayloadEntry> entries;
    for (const lzh::Member &member : members) {
        if (member.method != "-lh5-") {
            *error = member.name + " was stored as " + member.method;
            return false;
        }
        // An entry's data is the 4-byte output count, then the stream.
        std::vector<uint8_t> data(4 + member.stream.size());
        // The count goes low byte first, as the decoder reads it: 70,000 is stored as 70 11 01 00.
        for (int b = 0; b < 4; ++b)
            data[b] = (uint8_t)(member.original_size >> (8 * b));
        std::copy(member.stream.begin(), member.stream.end(), data.begin() + 4);
        support::PayloadEntry entry = support::entry(member.name.c_str(), data);
        entry.stamp = {member.dos_time, member.dos_date};
        entry.unpacked_size = member.original_size;
        entry.crc = member.crc;
        entries.push_back(entry);
    }
    InstallConfig config = support::default_config();
    strcpy(config.default_dir, "\\OUT");
    config.file_count = (int16_t)entries.size();
    std::vector<uint8_t> payload = support::payload_file(0, config, entries);
    *installer = stub;
    installer->insert(installer->end(), payload.begin(), payload.end());
    return true;
}

} // namespace bench
