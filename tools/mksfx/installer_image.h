// An installer file as mksfx writes and reads it: stub, marker, InstallConfig,
// preamble, then each EntryHeader with its compressed data.
#ifndef TOOLS_MKSFX_INSTALLER_IMAGE_H
#define TOOLS_MKSFX_INSTALLER_IMAGE_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

#include "installer/payload.h"

// The payload marker, assembled so that no source holds it whole.
std::string payload_marker();

// A stub the installer can work with: small enough for the marker to follow
// within the searched bytes, and free of the marker itself.
bool check_stub(const std::vector<uint8_t> &stub, std::string *error);

struct PackedEntry {
    EntryHeader header;
    std::vector<uint8_t> data;   // 4-byte output count, then the bit stream
};

// Writes stub + payload to a temporary file beside path and renames it into
// place with the execute bits set, so a failure leaves nothing behind.
bool write_installer(const std::string &path, const std::vector<uint8_t> &stub, const InstallConfig &config,
                     const std::vector<PackedEntry> &entries, std::string *error);

struct StoredEntry {
    EntryHeader header;
    uint64_t data_offset;    // file offset of the 4-byte output count
    uint32_t output_count;   // that count
    std::string problem;     // what is wrong with the entry's structure, or empty
};

// An installer opened for reading: the payload found and the configuration
// read; the entries are then walked one at a time, so that no more than one
// header is held whatever the file's size.
struct InstallerReader {
    std::string path;
    int descriptor = -1;
    uint64_t file_size = 0;
    size_t marker_offset = 0;
    InstallConfig config;
    uint64_t next_header = 0;   // file offset of the next header
    size_t entries_read = 0;
    std::string damage;         // what ended the archive early, or empty

    InstallerReader() = default;
    InstallerReader(const InstallerReader &) = delete;
    InstallerReader &operator=(const InstallerReader &) = delete;
    ~InstallerReader();
};

// Opens an installer, finds its payload the way the stub does and reads the
// configuration. False (with *error naming the file and the reason) when
// there is no payload to show at all.
bool open_installer(const std::string &path, InstallerReader *reader, std::string *error);

// The next entry, its sizes checked against the file; false at the end of
// the archive, and also where damage ends it (then in reader->damage). An
// entry that is cut short is still given, with its problem, and ends the walk.
bool next_entry(InstallerReader *reader, StoredEntry *entry);

// Entry name as stored up to its terminator; false when there is none.
bool stored_name(const EntryHeader &header, std::string *name);

// DOS stamp of a moment, in local time (or UTC), clamped to 1980-2107.
FileStamp dos_stamp(time_t moment, bool utc);

// CRC-16/ARC of bytes.
uint16_t crc16_of(const uint8_t *bytes, size_t length);

bool read_whole_file(const std::string &path, std::vector<uint8_t> *bytes);

#endif
