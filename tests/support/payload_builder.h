// Test support: payload files as the stub expects them, for a core run on
// any platform (tests/support/core_run.h runs one on the host platform).
//
//   InstallConfig config = support::default_config();
//   support::PayloadEntry entry = support::entry("A.TXT", compressed_bytes);
//   lzh::write_file(dir.file("setup"), support::payload_file(1000, config, {entry}));
//   lzh::write_file(dir.file("tree"), support::payload_file_with_records(
//       support::fake_stub(1000), config, {entry}, 0, {{"SAVES", 1}}));
#ifndef TESTS_SUPPORT_PAYLOAD_BUILDER_H
#define TESTS_SUPPORT_PAYLOAD_BUILDER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "installer/payload.h"
#include "tests/lzh/host_tools.h"

namespace support {

// The marker, assembled at run time so no test binary holds it as one literal.
std::string marker();

// An InstallConfig with a title, "\\APP" as default directory, overwrite mode
// 1 (replace), required_bytes 0, a welcome screen of blanks on blue, every
// message filled in, and file_count 0.
InstallConfig default_config();

// One archive entry: its header fields and the bytes behind it (the 4-byte
// output count and the stream). compressed_size < 0 means data.size().
struct PayloadEntry {
    char name[13] = {};
    FileStamp stamp = {0, (1 << 5) | 1};
    uint32_t unpacked_size = 0;
    uint16_t crc = 0;
    int64_t compressed_size = -1;
    std::vector<uint8_t> data;
};
PayloadEntry entry(const char *name, const std::vector<uint8_t> &data);

// Two entries whose streams cannot give the size their headers state, CRC
// 0 each: NODATA.TXT says 6 bytes and has no compressed data at all (not
// even the 4-byte count, which would then be read from whatever follows),
// and NOSTREAM.BIN has the count 0xFFFFFFFF of its header and no stream.
std::vector<PayloadEntry> entries_without_their_bytes();

// The 39 header bytes of an entry, exactly as the file holds them.
std::vector<uint8_t> header_bytes(const PayloadEntry &entry);

// stub_bytes bytes of a fake executable image: "MZ", then a pattern that
// cannot form the marker.
std::vector<uint8_t> fake_stub(size_t stub_bytes);

// stub_bytes bytes of a fake executable image, then the marker, the
// configuration, the 12-byte preamble and each entry.
std::vector<uint8_t> payload_file(size_t stub_bytes, const InstallConfig &config,
                                  const std::vector<PayloadEntry> &entries);

// The installer with stub in place of the bytes in front of its marker
// (itself when it has none); a payload with the extension then fails its
// whole-file check, which covers the stub.
std::vector<uint8_t> restubbed(const std::vector<uint8_t> &stub, const std::vector<uint8_t> &installer);

// A folder of the folder table: its path beneath the destination ("DOC\PKG"),
// its date and the number of entries, in turn, that go into it.
struct PayloadFolder {
    std::string path;
    uint16_t entries = 0;
    FileStamp stamp = {0, (1 << 5) | 1};
};

// The stub, then the payload with the extension: the marker, the
// configuration, the preamble that announces the records, each entry, and
// behind them the guard, the folder table when folders are given (the first
// root_entries entries go into the destination, the rest into the folders
// in turn; deepest_folder and longest_path as the paths and the names make
// them) and the whole-file check.
std::vector<uint8_t> payload_file_with_records(const std::vector<uint8_t> &stub, const InstallConfig &config,
                                               const std::vector<PayloadEntry> &entries, uint16_t root_entries = 0,
                                               const std::vector<PayloadFolder> &folders = {});

} // namespace support

#endif
