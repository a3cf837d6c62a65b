// Installers laid out by hand, not by mksfx: a stub, the marker, a
// configuration record and entries whose streams jlha packed.
#ifndef TESTS_MKSFX_FOREIGN_INSTALLER_H
#define TESTS_MKSFX_FOREIGN_INSTALLER_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tests/lzh/host_tools.h"
#include "tests/mksfx/mksfx_command.h"

namespace mksfx_command {

struct ForeignEntry {
    std::string name;    // stored in the 13-byte field as it is
    uint16_t time, date;
    Bytes original;
    Bytes stream;        // -lh5- bit stream
    uint16_t crc;
};

// The host stub as it was built.
Bytes stub_bytes();

// stub + marker + InstallConfig + preamble + entries, laid out by hand.
Bytes assemble_installer(const std::vector<ForeignEntry> &entries);

// Files packed by jlha, their streams taken from its archive.
std::vector<ForeignEntry> jlha_entries(const lzh::TempDir &dir);

// An installer of one entry that declares 4 GiB - 1 bytes, in its header and
// in its stream's count.
Bytes four_gib_installer(uint16_t stored_crc);

// The jlha entries as an installer, FOREIGN.EXE in a fresh directory.
struct ForeignInstaller : ::testing::Test {
    lzh::TempDir dir;
    std::vector<ForeignEntry> entries;
    std::string installer = dir.file("FOREIGN.EXE");
    void SetUp() override;
};

} // namespace mksfx_command

#endif
