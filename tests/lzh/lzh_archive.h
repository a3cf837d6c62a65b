// Host-side reader and writer of .lzh archives, for tests and benchmarks that
// exchange -lh5- streams with real archivers.
#ifndef TESTS_LZH_LZH_ARCHIVE_H
#define TESTS_LZH_LZH_ARCHIVE_H

#include <stdint.h>

#include <string>
#include <vector>

namespace lzh {

struct Member {
    std::string name;            // as stored; a directory part is joined with '/'
    std::string method;          // "-lh5-", "-lh0-", ...
    uint32_t original_size = 0;
    uint16_t crc = 0;            // CRC-16/ARC of the original bytes
    uint16_t dos_time = 0;       // DOS packed time and date (levels 0 and 1;
    uint16_t dos_date = 0;       // level 2 stores Unix time, converted as UTC)
    int level = 0;               // header level the member was read with
    std::vector<uint8_t> stream; // the compressed bytes, nothing else
};

// Parses every member of a level 0, 1 or 2 archive. Returns false with a
// reason in *error when a header is damaged or runs past the end.
bool read_archive(const std::vector<uint8_t> &bytes, std::vector<Member> *members, std::string *error);

// Writes a level-0 archive of the members (level and directory are ignored;
// names must fit in 255 bytes) followed by the end mark.
std::vector<uint8_t> write_archive(const std::vector<Member> &members);

// CRC-16/ARC, bit by bit: an oracle independent of the decoder's table.
uint16_t reference_crc16(const uint8_t *bytes, size_t length, uint16_t crc = 0);

} // namespace lzh

#endif
