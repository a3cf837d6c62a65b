// The records behind an installer's entries, as mksfx writes and reads them:
// installers made by 0.2.0 (without them) read as before, a flat installer
// made now keeps 0.2.0's bytes in front of them, and test names the damage
// of one cut, extended or altered.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include <zlib.h>

#include "installer/payload.h"
#include "tests/lzh/host_tools.h"
#include "tests/support/installer_records.h"
#include "tests/mksfx/mksfx_command.h"

namespace {

using installer_records::Bytes;
using lzh::shell_quoted;
using mksfx_command::CommandResult;
using mksfx_command::mksfx;

const std::string FIXTURES = SFX_SOURCE_DIR "/tests/fixtures/0.2.0";
const char *const FIXTURE_INSTALLERS[] = {"DEMO.EXE", "demo-linux"};
const char *const FIXTURE_FILES[] = {"README.TXT", "NOTES.TXT", "DATA.BIN"};
// Their entries' stamp: they were made with this SOURCE_DATE_EPOCH.
const char *const FIXTURE_EPOCH = "SOURCE_DATE_EPOCH=1700000000";

// A failed read is recorded with EXPECT_TRUE, since gtest's ASSERT macros return without a value
// and cannot stand in a function that returns bytes. The test then goes on with what was read.
Bytes file_bytes(const std::string &path)
{
    Bytes bytes;
    EXPECT_TRUE(lzh::read_file(path, &bytes)) << path;
    return bytes;
}

TEST(MksfxRecords, InstallersMadeBy020ListTestAndExtractAsBefore)
{
    for (const char *name : FIXTURE_INSTALLERS) {
        SCOPED_TRACE(name);
        lzh::TempDir dir;
        std::string installer = shell_quoted(FIXTURES + "/" + name);
        CommandResult listed = mksfx(dir, "list " + installer);
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_NE(listed.out.find("made_by            mksfx 0.2.0\n"), std::string::npos) << listed.out;
        // Missing records are reported as an absent check and not as damage: the status stays 0
        // here, where a failed check gives 1 in TestAndListNameTheDamage.
        EXPECT_NE(listed.out.find("whole_file         no check (made before 0.3.0 or by another tool)\n"),
                  std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("signature          none\n"), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("3 entries, 9,536 bytes"), std::string::npos) << listed.out;

        CommandResult tested = mksfx(dir, "test " + installer);
        EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
        EXPECT_NE(tested.out.find("3 entries: 3 sound, 0 damaged\n"), std::string::npos) << tested.out;

        CommandResult extracted = mksfx(dir, "extract " + installer + " -d " + shell_quoted(dir.file("out")));
        EXPECT_EQ(extracted.status, 0) << extracted.err;
        for (const char *file : FIXTURE_FILES)
            EXPECT_TRUE(file_bytes(dir.file("out/") + file) == file_bytes(FIXTURES + "/input/" + file)) << file;
    }
}

// The fixture's own stub, given to create by path, with the fixture's inputs.
Bytes rebuild(const lzh::TempDir &dir, const Bytes &fixture, const std::string &options = "")
{
    // The preamble follows the configuration, which follows the marker, so taking both lengths
    // from its offset gives the end of the stub. The arithmetic is unsigned and needs a fixture in
    // which the preamble is found.
    size_t stub_bytes = installer_records::preamble_offset(fixture) - CONFIG_BYTES - MARKER_LENGTH;
    EXPECT_TRUE(lzh::write_file(dir.file("stub"), Bytes(fixture.begin(), fixture.begin() + (long)stub_bytes)));
    // FIXTURE_EPOCH is set for the command so that the new entries get the fixture's stamps; with
    // others the entry headers would differ and the byte comparison in the next test would fail.
    // Options are appended as they stand and must begin with a blank.
    CommandResult created = mksfx(dir,
                                  "create -q --stub " + shell_quoted(dir.file("stub")) + " -c " +
                                      shell_quoted(FIXTURES + "/input/setup.toml") + " -o " +
                                      shell_quoted(dir.file("NEW.EXE")) + options,
                                  FIXTURE_EPOCH);
    EXPECT_EQ(created.status, 0) << created.err;
    return file_bytes(dir.file("NEW.EXE"));
}

TEST(MksfxRecords, AFlatInstallerKeepsTheBytesOf020AndAddsTheRecords)
{
    for (const char *name : FIXTURE_INSTALLERS) {
        SCOPED_TRACE(name);
        lzh::TempDir dir;
        const Bytes old = file_bytes(FIXTURES + "/" + name);
        const Bytes made = rebuild(dir, old);
        const size_t preamble_at = installer_records::preamble_offset(old);
        ASSERT_NE(preamble_at, 0u);
        // The growth is one guard header, one record head and the four-byte CRC. This has to hold
        // before the comparisons and copies below, which take offsets from the old file and apply
        // them to the new one.
        ASSERT_EQ(made.size(), old.size() + ENTRY_HEADER_BYTES + RECORD_HEAD_BYTES + SUM4_BODY_BYTES);
        // Stub, marker and configuration, but for the version of mksfx that
        // the never-read aux_text2 names; then the entries.
        const size_t version_at = preamble_at - CONFIG_BYTES + offsetof(InstallConfig, aux_text2);
        const size_t version_end = version_at + sizeof(InstallConfig::aux_text2);
        EXPECT_TRUE(std::equal(old.begin(), old.begin() + (long)version_at, made.begin()));
        EXPECT_TRUE(std::equal(old.begin() + (long)version_end, old.begin() + (long)preamble_at,
                               made.begin() + (long)version_end));
        EXPECT_TRUE(std::equal(old.begin() + (long)(preamble_at + PREAMBLE_BYTES), old.end(),
                               made.begin() + (long)(preamble_at + PREAMBLE_BYTES)));
        // The preamble's bytes were already there in 0.2.0, filled with zeros. Writing to them in
        // place moves no entry, which is why the same offsets serve for both files above.
        EXPECT_TRUE(std::all_of(old.begin() + (long)preamble_at, old.begin() + (long)(preamble_at + PREAMBLE_BYTES),
                                [](uint8_t byte) { return byte == 0; }));

        Preamble preamble = installer_records::preamble_of(made);
        EXPECT_EQ(memcmp(preamble.tag, "SX", 2), 0);
        // Packed fields are copied out: a reference to one may be misaligned.
        const unsigned version = preamble.version, flags = preamble.flags;
        // total_length takes in the records as well, while records_offset is where they begin, at
        // the guard; here that is the length of the 0.2.0 file.
        const size_t total_length = preamble.total_length, records_offset = preamble.records_offset;
        EXPECT_EQ(version, 1u);
        EXPECT_EQ(flags, 0u);
        EXPECT_EQ(total_length, made.size());
        EXPECT_EQ(records_offset, old.size());

        EntryHeader guard;
        memcpy(&guard, &made[old.size()], sizeof guard);
        // The guard has the form of an entry header, with a name of eight characters and five
        // zeros. The length 13 is passed because a string made from the literal alone would end at
        // the first zero.
        EXPECT_EQ(std::string(guard.name, sizeof guard.name), std::string("*RECORDS\0\0\0\0\0", 13));
        const uint32_t records_bytes = guard.compressed_size;
        EXPECT_EQ(records_bytes, RECORD_HEAD_BYTES + SUM4_BODY_BYTES);
        // Joined with OR, the four fields give zero only when none has a bit set; the result is a
        // temporary, so no reference to a header field is bound.
        EXPECT_EQ(guard.unpacked_size | guard.crc | guard.stamp.date | guard.stamp.time, 0u);
        EXPECT_TRUE(std::all_of(guard.reserved, guard.reserved + sizeof guard.reserved,
                                [](uint8_t byte) { return byte == 0; }));

        const size_t check_at = old.size() + ENTRY_HEADER_BYTES;
        RecordHead head;
        uint32_t stored;
        memcpy(&head, &made[check_at], sizeof head);
        memcpy(&stored, &made[check_at + RECORD_HEAD_BYTES], sizeof stored);
        EXPECT_EQ(std::string((const char *)&made[check_at], 4), "SUM4");
        const uint32_t body_length = head.length;
        EXPECT_EQ(body_length, 4u);
        // The CRC runs from the first byte up to the SUM4 record, so it covers the stub, the
        // preamble and the guard but neither the record's head nor the CRC itself. What stands
        // before check_at has to be final when it is computed.
        EXPECT_EQ(stored, (uint32_t)crc32(0, made.data(), (uInt)check_at));

        CommandResult listed = mksfx(dir, "list " + shell_quoted(dir.file("NEW.EXE")));
        EXPECT_EQ(listed.status, 0) << listed.err;
        char sound[80];
        snprintf(sound, sizeof sound, "whole_file         sound (CRC-32 %08X, ", stored);
        EXPECT_NE(listed.out.find(sound), std::string::npos) << listed.out;
    }
}

TEST(MksfxRecords, TestAndListNameTheDamage)
{
    lzh::TempDir dir;
    const Bytes sound = rebuild(dir, file_bytes(FIXTURES + "/DEMO.EXE"));
    const Preamble preamble = installer_records::preamble_of(sound);
    const size_t preamble_at = installer_records::preamble_offset(sound);
    const size_t check_at = installer_records::record_at(sound, RECORD_SUM4);
    ASSERT_NE(check_at, 0u);
    const size_t entries_end = preamble.records_offset;
    auto set32 = [](Bytes &bytes, size_t at, uint32_t value) { memcpy(&bytes[at], &value, sizeof value); };
    // The CRC is not refreshed after a change, so a wrong version, guard or offset must be named
    // although the CRC no longer matches either. For the record running past the end, the length
    // of SUM4 goes from 4 to 5 while the file keeps its size, so the record would end one byte
    // behind the file.
    struct Case {
        const char *what;
        std::function<void(Bytes &)> change;
        // cut and extended stand for a file shorter or longer than the preamble's total_length;
        // altered stands for a change that keeps the length.
        const char *cause;
        const char *detail;
    } cases[] = {
        {"cut inside the entries", [&](Bytes &b) { b.erase(b.begin() + (long)entries_end - 5, b.end()); }, "cut", "the file has"},
        {"cut inside the records", [&](Bytes &b) { b.pop_back(); }, "cut", "the file has"},
        {"extended", [&](Bytes &b) { b.push_back(0); }, "extended", "1 bytes stand behind the installer's end"},
        {"a byte of the stub", [&](Bytes &b) { b[200] ^= 1; }, "altered", "the whole file's CRC-32"},
        {"a byte of an entry", [&](Bytes &b) { b[entries_end - 3] ^= 1; }, "altered", "the whole file's CRC-32"},
        {"the check itself", [&](Bytes &b) { b[check_at + RECORD_HEAD_BYTES] ^= 1; }, "altered",
         "the whole file's CRC-32"},
        {"a record of no known kind", [&](Bytes &b) { b[check_at] = 'X'; }, "altered", "XUM4 at byte"},
        {"a record running past the end", [&](Bytes &b) { set32(b, check_at + 4, 5); }, "altered",
         "runs past the installer's end"},
        {"the guard", [&](Bytes &b) { set32(b, entries_end + offsetof(EntryHeader, compressed_size), 11); },
         "altered", "the guard"},
        {"another version", [&](Bytes &b) { b[preamble_at + 2] = 2; }, "altered", "version 2 of the records"},
        {"records behind the end", [&](Bytes &b) { set32(b, preamble_at + 8, preamble.total_length); }, "altered",
         "offsets do not hold"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = sound;
        c.change(damaged);
        ASSERT_TRUE(lzh::write_file(dir.file("BAD.EXE"), damaged));
        std::string installer = shell_quoted(dir.file("BAD.EXE"));
        CommandResult tested = mksfx(dir, "test " + installer);
        std::string verdict = "damaged: " + std::string(c.cause) + ": ";
        EXPECT_EQ(tested.status, 1);
        EXPECT_NE(tested.out.find("(whole file)  " + verdict), std::string::npos) << tested.out;
        EXPECT_NE(tested.out.find(c.detail), std::string::npos) << tested.out;
        CommandResult listed = mksfx(dir, "list " + installer);
        EXPECT_EQ(listed.status, 1);
        EXPECT_NE(listed.out.find("whole_file         " + verdict), std::string::npos) << listed.out;
        // list gives its verdict on standard output and the detail on standard error, whereas the
        // detail from test is looked for on standard output.
        EXPECT_NE(listed.err.find(c.detail), std::string::npos) << listed.err;
    }
}

} // namespace
