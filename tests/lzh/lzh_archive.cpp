/*
 * Turns archive bytes into Member values and back. read_archive steps from header to header, holds
 * header and data sizes against the input, and lets read_extensions follow the chain of extended
 * headers at levels 1 and 2; all three levels end in the same kind of Member. write_archive emits
 * level 0 only, with the header checksum that read_archive verifies. The CRC-16 of the contents is
 * carried along but not compared with the data here.
 */
#include "tests/lzh/lzh_archive.h"

#include <time.h>

namespace lzh {
namespace {

// Low byte first, as the archive stores it. Nothing is checked here: the caller makes sure that
// the bytes exist.
uint16_t get16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t *p) { return uint32_t(get16(p)) | uint32_t(get16(p + 2)) << 16; }

void put16(std::vector<uint8_t> &out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t> &out, uint32_t v) {
    put16(out, uint16_t(v));
    put16(out, uint16_t(v >> 16));
}

// Directory names in extended headers separate their levels with 0xFF.
std::string directory_text(const uint8_t *p, size_t length) {
    std::string text(reinterpret_cast<const char *>(p), length);
    for (char &c : text)
        if (uint8_t(c) == 0xFF) c = '/';
    // The closing slash lets the caller put the result straight before the name: a, 0xFF, b gives
    // a/b/. An empty directory stays empty, so no leading slash appears.
    if (!text.empty() && text.back() != '/') text += '/';
    return text;
}

void unix_to_dos(uint32_t seconds, Member *m) {
    time_t t = time_t(seconds);
    struct tm parts;
    gmtime_r(&t, &parts);
    // Seconds are halved to fit five bits, so an odd second is lost: 09:30:21 gives 10 | 30 << 5 |
    // 9 << 11, which is 0x4BCA.
    m->dos_time = uint16_t(parts.tm_sec / 2 | parts.tm_min << 5 | parts.tm_hour << 11);
    // tm_mon counts from 0 and tm_year from 1900, DOS months from 1 and DOS years from 1980: 15
    // June 2024 gives 44 << 9 | 6 << 5 | 15.
    m->dos_date = uint16_t(parts.tm_mday | (parts.tm_mon + 1) << 5 | (parts.tm_year - 80) << 9);
}

// Walks the extended headers from `at`, whose first size field is `size`.
// Levels 1 and 2 share the layout: type byte, data, 2-byte size of the next.
bool read_extensions(const std::vector<uint8_t> &bytes, size_t at, uint16_t size, Member *m,
                     std::string *directory, size_t *end, std::string *error) {
    while (size != 0) {
        // The size counts the type byte, the data and the next size field, so 3 is the least. This
        // also makes each round advance, so the walk ends.
        if (size < 3 || at + size > bytes.size()) {
            *error = "extended header runs past the end";
            return false;
        }
        const uint8_t *p = &bytes[at];
        size_t data_length = size - 3u;
        // A name found here replaces the one from the base header. Types other than name and
        // directory are stepped over.
        if (p[0] == 0x01) m->name.assign(reinterpret_cast<const char *>(p + 1), data_length);
        if (p[0] == 0x02) *directory = directory_text(p + 1, data_length);
        // The position must move before size is overwritten. The next size sits in the last two
        // bytes of the header just read, to which p still points.
        at += size;
        size = get16(p + size - 2);
    }
    *end = at;
    return true;
}

} // namespace

bool read_archive(const std::vector<uint8_t> &bytes, std::vector<Member> *members, std::string *error) {
    // After a failure the vector holds the members that came before the damaged one.
    members->clear();
    size_t at = 0;
    // A zero byte where a header would begin is the end mark, and what follows it is ignored.
    // Input that simply stops after a member is accepted too.
    while (at < bytes.size() && bytes[at] != 0) {
        // 22 bytes reach up to h[21], enough for the fields read before the level is known and for
        // the name length of levels 0 and 1.
        if (at + 22 > bytes.size()) {
            *error = "header runs past the end";
            return false;
        }
        const uint8_t *h = &bytes[at];
        Member m;
        m.level = h[20];
        m.method.assign(reinterpret_cast<const char *>(h + 2), 5);
        uint32_t packed = get32(h + 7);
        m.original_size = get32(h + 11);
        std::string directory;
        size_t data_start = 0;
        if (m.level == 0 || m.level == 1) {
            size_t header_size = size_t(h[0]) + 2;
            // The 24 is the 22 bytes before the name plus the 2-byte CRC behind it, so a long name
            // cannot push the CRC out of the header.
            if (at + header_size > bytes.size() || size_t(h[21]) + 24 > header_size) {
                *error = "header runs past the end";
                return false;
            }
            uint8_t sum = 0;
            for (size_t i = 2; i < header_size; ++i) sum = uint8_t(sum + h[i]);
            if (sum != h[1]) {
                *error = "header checksum does not match";
                return false;
            }
            m.dos_time = get16(h + 15);
            m.dos_date = get16(h + 17);
            m.name.assign(reinterpret_cast<const char *>(h + 22), h[21]);
            m.crc = get16(h + 22 + h[21]);
            data_start = at + header_size;
            if (m.level == 1) {
                // The extended headers are counted in the packed size.
                size_t extensions_at = data_start;
                // The last two bytes of the base header give the size of the first extended
                // header, 0 when there is none; data_start then moves behind the last one.
                if (!read_extensions(bytes, extensions_at, get16(h + header_size - 2), &m, &directory,
                                     &data_start, error))
                    return false;
                // Checked before the subtraction, which would wrap around. With a packed size of
                // 120 and 20 bytes of extended headers, 100 bytes of stream remain.
                if (data_start - extensions_at > packed) {
                    *error = "extended headers exceed the packed size";
                    return false;
                }
                packed -= uint32_t(data_start - extensions_at);
            }
        } else if (m.level == 2) {
            size_t header_size = get16(h);
            if (at + header_size > bytes.size() || header_size < 26) {
                *error = "header runs past the end";
                return false;
            }
            unix_to_dos(get32(h + 15), &m);
            m.crc = get16(h + 21);
            size_t end = 0;
            if (!read_extensions(bytes, at + 26, get16(h + 24), &m, &directory, &end, error)) return false;
            // At level 2 the header size covers the extended headers as well, so it decides where
            // the data begins, not the end of the chain.
            data_start = at + header_size;
        } else {
            *error = "unknown header level " + std::to_string(m.level);
            return false;
        }
        if (data_start + packed > bytes.size()) {
            *error = "member data runs past the end";
            return false;
        }
        m.name = directory + m.name;
        m.stream.assign(bytes.begin() + long(data_start), bytes.begin() + long(data_start + packed));
        at = data_start + packed;
        members->push_back(std::move(m));
    }
    return true;
}

std::vector<uint8_t> write_archive(const std::vector<Member> &members) {
    std::vector<uint8_t> out;
    for (const Member &m : members) {
        // Level 0: size and checksum of the header bytes behind them, then
        // method, packed and original size, DOS stamp, attribute, level,
        // name and CRC-16.
        size_t start = out.size();
        uint8_t name_length = uint8_t(m.name.size());
        // The size leaves out its own byte and the checksum: 20 fixed bytes, the name and 2 bytes
        // of CRC. A.TXT gives 27, and the reader adds the 2 back.
        out.push_back(uint8_t(22 + name_length));
        out.push_back(0);
        for (size_t i = 0; i < 5; ++i) out.push_back(i < m.method.size() ? uint8_t(m.method[i]) : ' ');
        put32(out, uint32_t(m.stream.size()));
        put32(out, m.original_size);
        put16(out, m.dos_time);
        put16(out, m.dos_date);
        out.push_back(0x20);
        out.push_back(0);
        out.push_back(name_length);
        out.insert(out.end(), m.name.begin(), m.name.begin() + name_length);
        put16(out, m.crc);
        uint8_t sum = 0;
        for (size_t i = start + 2; i < out.size(); ++i) sum = uint8_t(sum + out[i]);
        // The checksum can be filled in only now that the header is complete. The stream is
        // appended afterwards because the sum must not cover it.
        out[start + 1] = sum;
        out.insert(out.end(), m.stream.begin(), m.stream.end());
    }
    out.push_back(0);
    return out;
}

// The register is returned without a final inversion, so the result for one piece can be passed as
// crc to go on with the next.
uint16_t reference_crc16(const uint8_t *bytes, size_t length, uint16_t crc) {
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

} // namespace lzh
