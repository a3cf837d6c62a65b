/*
 * Builds installers by running mksfx over a temporary project directory, alters them on disk, and
 * checks what a DOSBox run recorded. add() writes and stamps the files, build() then lists them in
 * setup.toml and runs the maker, and damage_first_entry() rewrites the finished installer in
 * place. The host comparison replays the same installer and keys through the harness, one key wait
 * at a time. A fatal assertion in a void helper leaves just that helper; the calling test goes on.
 */
#include "tests/dos/dos_installers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>

#include "installer/payload.h"
#include "tests/installer/installer_harness.h"
#include "tests/support/installer_records.h"
#include "tests/support/payload_builder.h"

namespace dos_installers {

using dosbox::DosRun;
using dosbox::DosScreen;
using dosbox::StampCall;
using dosbox::file_of;

// The running number keeps the lines distinct: "a" with 2 repeats gives "a 0" and "a 1", each
// ended by CR LF.
std::vector<uint8_t> text_content(const std::string &line, int repeats)
{
    std::string text;
    for (int i = 0; i < repeats; ++i)
        text += line + " " + std::to_string(i) + "\r\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> big_content()
{
    std::vector<uint8_t> bytes;
    // A fixed seed gives the same bytes on each run; uint32_t wraps modulo 2^32 by definition.
    uint32_t state = 12345;
    while (bytes.size() < 300000) {
        state = state * 1103515245u + 12345u;
        // Digits come from bits 20 to 23, since the low bits of such a generator repeat in short
        // cycles. Offsets 63, 127 and so on take the newline, so the last 32 bytes form a line
        // without one.
        bytes.push_back(bytes.size() % 64 == 63 ? '\n' : "0123456789abcdef"[state >> 20 & 15]);
    }
    return bytes;
}

void Project::add(const std::string &name, const std::vector<uint8_t> &content, FileStamp when)
{
    ASSERT_TRUE(lzh::write_file(dir.file(name), content));
    time_t moment = harness::utc_time(when);
    struct timeval times[2] = {{moment, 0}, {moment, 0}};
    ASSERT_EQ(utimes(dir.file(name).c_str(), times), 0);
    // Reached only when the write and the stamp both worked; the order of add() calls becomes the
    // order of the files list.
    names.push_back(name);
}

std::string Project::build()
{
    std::string files;
    for (const std::string &name : names)
        files += (files.empty() ? "\"" : ", \"") + name + "\"";
    // required_bytes is pasted in without quotes, so it can be a bare number or, like the default,
    // a string that brings its own.
    std::string toml = "title = \"Test Product\"\n"
                       "default_dir = '\\APP'\n"
                       "run_after = \"" + run_after + "\"\n"
                       "overwrite = \"" + overwrite + "\"\n"
                       "final_message = \"Installation finished.\"\n"
                       "error_line1 = \"A file failed its check.\"\n"
                       "error_line2 = \"Please try again.\"\n"
                       "done_line1 = \"All files are installed.\"\n"
                       "done_line2 = \"Press a key.\"\n"
                       "required_bytes = " + required_bytes + "\n"
                       "welcome = \"welcome.txt\"\n"
                       "files = [" + files + "]\n";
    std::string welcome = "\n\n   Welcome to the Test Product.\n\n   Press a key to go on, Esc to leave.\n";
    lzh::write_file(dir.file("setup.toml"), std::vector<uint8_t>(toml.begin(), toml.end()));
    lzh::write_file(dir.file("welcome.txt"), std::vector<uint8_t>(welcome.begin(), welcome.end()));
    std::string installer = dir.file("SETUP.EXE");
    // Stamps come from local time: UTC here, as in add().
    std::string command = std::string("TZ=UTC0 ") + SFX_MKSFX + " create --stub dos -c " + dir.file("setup.toml") +
                          " -o " + installer + " >/dev/null";
    return lzh::run_command(command) == 0 ? installer : "";
}

// Seconds are even because DOS file times count in two-second steps.
const FileStamp FIRST_STAMP = harness::stamp(1994, 3, 15, 10, 30, 20);
const FileStamp SECOND_STAMP = harness::stamp(2001, 12, 31, 23, 59, 58);

TwoFiles::TwoFiles()
{
    add("README.TXT", readme, FIRST_STAMP);
    add("DATA.DAT", data, SECOND_STAMP);
}

// Config and preamble lie between the marker and the first header, so a hit is never 0. The offset
// is not held against the file's end; callers do that.
size_t first_header_at(const std::vector<uint8_t> &bytes)
{
    std::string marker = support::marker();
    auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
    return at == bytes.end() ? 0 : (size_t)(at - bytes.begin()) + MARKER_LENGTH + CONFIG_BYTES + PREAMBLE_BYTES;
}

void damage_first_entry(const std::string &installer)
{
    std::vector<uint8_t> bytes = file_of(installer);
    size_t first = first_header_at(bytes);
    ASSERT_NE(first, 0u);
    size_t crc_at = first + offsetof(EntryHeader, crc);
    ASSERT_LT(crc_at, bytes.size());
    // XOR with a nonzero value is certain to change the byte (0x00 becomes 0x5A), and a second
    // call would restore it. The packed data stays intact, so the entry fails on its CRC-16 and
    // not on its size.
    bytes[crc_at] ^= 0x5A;
    installer_records::refresh_whole_file_check(&bytes);
    ASSERT_TRUE(lzh::write_file(installer, bytes));
}

std::vector<std::string> directories_in(const std::string &path)
{
    std::vector<std::string> found;
    for (const std::string &name : harness::directory_names(path))
        if (harness::is_directory(path + "/" + name))
            found.push_back(name);
    return found;
}

void expect_host_screens(const std::string &installer, const std::vector<uint16_t> &keys, const DosRun &dos,
                         const HostStart &start)
{
    harness::HostRun host;
    host.installer_path = installer;
    if (!start.file.empty()) {
        ASSERT_EQ(mkdir(host.host(start.directory).c_str(), 0755), 0);
        ASSERT_TRUE(lzh::write_file(host.host(start.directory + "/" + start.file), start.bytes));
    }
    host.start(keys, start.free_space);
    host.execute();
    const std::vector<harness::Screen> &screens = harness::screens_at_key_reads();
    // The host may have more screens than the DOS run; those are not compared. Fewer would make
    // screens[n] below read past the end.
    ASSERT_GE(screens.size(), dos.screens.size());
    for (size_t n = 0; n < dos.screens.size(); ++n) {
        const DosScreen &d = dos.screens[n];
        const harness::Screen &h = screens[n];
        for (size_t cell = 0; cell < SCREEN_BYTES; ++cell) {
            // Byte 165 is reported as column 3, row 2, attribute. Stopping at the first difference
            // keeps a shifted screen from printing thousands of failures.
            ASSERT_EQ(d.cells[cell], h.cells[cell])
                << "key wait " << n << ", column " << cell % 160 / 2 + 1 << ", row " << cell / 160 + 1
                << (cell % 2 ? " (attribute)" : " (character)");
        }
        EXPECT_EQ(d.start_line, h.cursor_start) << "key wait " << n;
        EXPECT_EQ(d.end_line, h.cursor_end) << "key wait " << n;
    }
}

// Order counts, and an empty expected list means no file may have been stamped. The size check
// guards the indexing.
void expect_stamp_calls(const DosRun &dos, const std::vector<StampCall> &expected)
{
    ASSERT_EQ(dos.stamps.size(), expected.size());
    for (size_t n = 0; n < expected.size(); ++n) {
        EXPECT_EQ(dos.stamps[n].name, expected[n].name);
        EXPECT_EQ(dos.stamps[n].stamp.time, expected[n].stamp.time) << expected[n].name;
        EXPECT_EQ(dos.stamps[n].stamp.date, expected[n].stamp.date) << expected[n].name;
    }
}

} // namespace dos_installers
