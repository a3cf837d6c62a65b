// The DOS stub in DOSBox: installers run under RUNNER.COM (scripted keys,
// screen dumps at every key wait, recorded AX=5701h calls), and every screen
// is compared cell by cell with the host stub's run of the same installer
// file with the same keys.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/installer/installer_harness.h"
#include "tests/lzh/host_tools.h"
#include "tests/lzh/lzh_archive.h"
#include "tests/support/payload_builder.h"

using harness::KEY_ENTER;
using harness::KEY_ESC;
using harness::typed;
using harness::operator+;

namespace {

enum { DUMP_BYTES = SCREEN_BYTES + 4, STAMP_RECORD_BYTES = 132, NAME_FIELD_BYTES = 128 };

struct DosScreen {
    std::vector<uint8_t> cells;
    uint8_t column, row, start_line, end_line;
};

struct StampCall {
    std::string name;
    FileStamp stamp;
};

// What one DOSBox run left behind (see runner.asm).
struct DosRun {
    lzh::TempDir temp;
    std::string c_root = temp.file("c");
    std::string console;
    bool started = false, keys_used_up = false;
    int exit_code = -1;
    std::vector<DosScreen> screens;
    std::vector<StampCall> stamps;

    DosRun() { mkdir(c_root.c_str(), 0755); }
    std::string host(const std::string &relative) const { return c_root + "/" + relative; }

    // Copies the installer in as C:\SETUP.EXE, runs it with the keys and
    // reads the results; false when DOSBox or the runner failed.
    bool run(const std::string &installer, const std::vector<uint16_t> &keys)
    {
        std::vector<uint8_t> bytes, key_bytes;
        if (!lzh::read_file(installer, &bytes) || !lzh::write_file(host("SETUP.EXE"), bytes))
            return false;
        for (uint16_t code : keys) {
            key_bytes.push_back((uint8_t)code);
            key_bytes.push_back((uint8_t)(code >> 8));
        }
        lzh::write_file(host("KEYS.BIN"), key_bytes);
        std::string command = std::string("bash ") + SFX_DOSBOX_SCRIPT + " " + SFX_DOS_RUNNER + " " + temp.path;
        if (lzh::run_command(command) != 0)
            return false;
        std::vector<uint8_t> status, dumps, records, out;
        lzh::read_file(host("STATUS.BIN"), &status);
        lzh::read_file(host("SCREENS.BIN"), &dumps);
        lzh::read_file(host("STAMPS.BIN"), &records);
        lzh::read_file(host("CONSOLE.BIN"), &out);
        if (status.size() != 4)
            return false;
        started = status[0] == 1;
        exit_code = status[1];
        keys_used_up = status[3] == 1;
        console.assign(out.begin(), out.end());
        for (size_t at = 0; at + DUMP_BYTES <= dumps.size(); at += DUMP_BYTES) {
            const uint8_t *dump = dumps.data() + at;
            screens.push_back({std::vector<uint8_t>(dump, dump + SCREEN_BYTES), dump[4000], dump[4001],
                               dump[4002], dump[4003]});
        }
        for (size_t at = 0; at + STAMP_RECORD_BYTES <= records.size(); at += STAMP_RECORD_BYTES) {
            const uint8_t *record = records.data() + at;
            StampCall call;
            call.name.assign((const char *)record, strnlen((const char *)record, NAME_FIELD_BYTES));
            call.stamp.time = (uint16_t)(record[128] | record[129] << 8);
            call.stamp.date = (uint16_t)(record[130] | record[131] << 8);
            stamps.push_back(call);
        }
        return true;
    }
};

bool dosbox_missing()
{
    return lzh::run_command("command -v dosbox >/dev/null") != 0;
}

#define SKIP_WITHOUT_DOSBOX()                                                   \
    do {                                                                        \
        if (dosbox_missing())                                                   \
            GTEST_SKIP() << "dosbox is not installed (scripts/setup.sh installs it)"; \
    } while (0)

// An entry of the payload holding content, compressed by jlha with -lh5-.
support::PayloadEntry compressed_entry(const std::string &name, const std::vector<uint8_t> &content,
                                       FileStamp when)
{
    lzh::TempDir work;
    EXPECT_TRUE(lzh::write_file(work.file(name), content));
    EXPECT_TRUE(lzh::archive_with_jlha(work.path, work.file("A.LZH"), {name}));
    std::vector<uint8_t> archive;
    std::vector<lzh::Member> members;
    std::string error;
    EXPECT_TRUE(lzh::read_file(work.file("A.LZH"), &archive));
    EXPECT_TRUE(lzh::read_archive(archive, &members, &error)) << error;
    support::PayloadEntry entry = support::entry(name.c_str(), {});
    if (members.size() != 1 || members[0].method != "-lh5-") {
        ADD_FAILURE() << "jlha did not store " << name << " with -lh5-";
        return entry;
    }
    entry.stamp = when;
    entry.unpacked_size = (uint32_t)content.size();
    entry.crc = members[0].crc;
    for (int i = 0; i < 4; ++i)
        entry.data.push_back((uint8_t)(content.size() >> (8 * i)));
    entry.data.insert(entry.data.end(), members[0].stream.begin(), members[0].stream.end());
    return entry;
}

std::vector<uint8_t> text_content(const std::string &line, int repeats)
{
    std::string text;
    for (int i = 0; i < repeats; ++i)
        text += line + " " + std::to_string(i) + "\r\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The DOS stub followed by the payload, as the installer file.
std::string make_installer(const lzh::TempDir &dir, const InstallConfig &config,
                           const std::vector<support::PayloadEntry> &entries)
{
    std::vector<uint8_t> stub;
    EXPECT_TRUE(lzh::read_file(SFX_DOS_STUB, &stub));
    std::vector<uint8_t> payload = support::payload_file(0, config, entries);
    stub.insert(stub.end(), payload.begin(), payload.end());
    std::string path = dir.file("SETUP.EXE");
    EXPECT_TRUE(lzh::write_file(path, stub));
    return path;
}

// Runs the same installer file on the host with the same keys and expects
// every DOS screen to match the host screen of the same key wait.
void expect_host_screens(const std::string &installer, const std::vector<uint16_t> &keys, const DosRun &dos,
                         const std::vector<std::string> &host_files = {})
{
    harness::HostRun host;
    host.installer_path = installer;
    for (const std::string &name : host_files) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(lzh::read_file(dos.host(name), &bytes));
        ASSERT_TRUE(lzh::write_file(host.host(name), bytes));
    }
    host.start(keys);
    host.execute();
    const std::vector<harness::Screen> &screens = harness::screens_at_key_reads();
    ASSERT_GE(screens.size(), dos.screens.size());
    for (size_t n = 0; n < dos.screens.size(); ++n) {
        const DosScreen &d = dos.screens[n];
        const harness::Screen &h = screens[n];
        for (size_t cell = 0; cell < SCREEN_BYTES; ++cell) {
            ASSERT_EQ(d.cells[cell], h.cells[cell])
                << "key wait " << n << ", column " << cell % 160 / 2 + 1 << ", row " << cell / 160 + 1
                << (cell % 2 ? " (attribute)" : " (character)");
        }
        EXPECT_EQ(d.start_line, h.cursor_start) << "key wait " << n;
        EXPECT_EQ(d.end_line, h.cursor_end) << "key wait " << n;
    }
}

std::vector<uint8_t> file_of(const std::string &path)
{
    std::vector<uint8_t> bytes;
    lzh::read_file(path, &bytes);
    return bytes;
}

bool shows(const DosScreen &screen, const std::string &needle)
{
    std::string text;
    for (size_t cell = 0; cell < SCREEN_BYTES; cell += 2)
        text += (char)screen.cells[cell];
    for (size_t row = 0; row < SCREEN_ROWS; ++row) {
        if (text.substr(row * SCREEN_COLUMNS, SCREEN_COLUMNS).find(needle) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

TEST(DosStub, WithoutPayloadPrintsTheMessageAndTouchesNoScreen)
{
    SKIP_WITHOUT_DOSBOX();
    DosRun dos;
    ASSERT_TRUE(dos.run(SFX_DOS_STUB, {}));
    EXPECT_TRUE(dos.started);
    EXPECT_EQ(dos.console, "Error: SFX has no data!\n");
    EXPECT_TRUE(dos.screens.empty());
    EXPECT_FALSE(dos.keys_used_up);
}
