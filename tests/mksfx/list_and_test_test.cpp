// mksfx list and mksfx test: a round trip from create to the installed
// files, installers that mksfx did not make (entries packed by jlha) or that
// are damaged, and installers larger than memory, read one header at a time.
#include <gtest/gtest.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "installer/payload.h"
#include "tests/lzh/host_tools.h"
#include "tests/mksfx/foreign_installer.h"
#include "tests/mksfx/mksfx_command.h"
#include "tests/support/payload_builder.h"

using namespace mksfx_command;
using lzh::shell_quoted;

// Follows one project through create, list, test and extract, and then runs the installer itself.
// Extract and the stub are both compared with project.contents, so mksfx's decoder and the stub's
// must each give the original bytes.
TEST(MksfxRoundTrip, CreateListTestExtractAndInstall)
{
    Project project;
    // HOST_STUB picks a stub that runs on this machine, which the last part of the test needs.
    CommandResult created = mksfx(project.dir, project.create_arguments() + HOST_STUB);
    ASSERT_EQ(created.status, 0) << created.err;
    std::string installer = project.dir.file("SETUP.EXE");
    EXPECT_TRUE(mtime_of(installer) != (time_t)-1);
    struct stat info;
    ASSERT_EQ(stat(installer.c_str(), &info), 0);
    // The shell starts the installer directly further down, so create has to set the execute bit.
    EXPECT_TRUE(info.st_mode & S_IXUSR);

    CommandResult listed = mksfx(project.dir, "list " + shell_quoted(installer));
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("Test Application"), std::string::npos);
    // In words: the policy without its code, an empty text as none.
    EXPECT_NE(listed.out.find("overwrite          newer\n"), std::string::npos);
    EXPECT_NE(listed.out.find("run_after          (none)\n"), std::string::npos);
    EXPECT_NE(listed.out.find("stop_on_crc_error  true"), std::string::npos);
    // required_bytes "auto" is the sum of the sizes; file_count the entries.
    size_t total = 0;
    for (const Bytes &content : project.contents)
        total += content.size();
    size_t required_at = listed.out.find("required_bytes     ");
    ASSERT_NE(required_at, std::string::npos) << listed.out;
    // The label and its padding take 19 characters, 14 for the name and 5 spaces; the value runs
    // from there to the end of the line. Its thousands separators are then removed, since
    // to_string writes none.
    std::string required = listed.out.substr(required_at + 19, listed.out.find('\n', required_at) - required_at - 19);
    required.erase(std::remove(required.begin(), required.end(), ','), required.end());
    EXPECT_EQ(required, std::to_string(total)) << listed.out;
    EXPECT_NE(listed.out.find("file_count         4\n"), std::string::npos);
    EXPECT_NE(listed.out.find("README.TXT    2001-02-03 04:05:06"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("EMPTY.TXT     1999-12-31 23:59:58"), std::string::npos) << listed.out;

    CommandResult tested = mksfx(project.dir, "test " + shell_quoted(installer));
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find("4 entries: 4 sound, 0 damaged\n"), std::string::npos) << tested.out;

    std::string out = project.dir.file("out");
    mkdir(out.c_str(), 0755);
    CommandResult extracted = mksfx(project.dir, "extract " + shell_quoted(installer) + " -d " + shell_quoted(out));
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    // Where each file lay before packing, in the order of project.names. The two lists are read
    // with one index, so a file added to the project needs a line here too.
    const char *sources[] = {"README.TXT", "EMPTY.TXT", "data/A.DAT", "data/B.DAT"};
    for (size_t i = 0; i < project.names.size(); ++i) {
        SCOPED_TRACE(project.names[i]);
        Bytes bytes;
        ASSERT_TRUE(lzh::read_file(out + "/" + project.names[i], &bytes));
        EXPECT_TRUE(bytes == project.contents[i]);
        // Extract has to restore the time stored for the entry; without that the file would carry
        // the time of this run.
        EXPECT_EQ(mtime_of(out + "/" + project.names[i]), mtime_of(project.dir.file(sources[i])));
    }

    // The stub itself installs the same files (keys: welcome, destination Enter).
    std::string run_dir = project.dir.file("run");
    mkdir(run_dir.c_str(), 0755);
    // Its exit status carries no meaning; the files tell. The braces keep
    // run_command's own input redirection off the installer.
    lzh::run_command("{ cd " + shell_quoted(run_dir) + " && printf '\\r\\r\\r\\r' | timeout 20 " + shell_quoted(installer) +
                     " >" + shell_quoted(project.dir.file("install.log")) + " 2>&1; }");
    for (size_t i = 0; i < project.names.size(); ++i) {
        Bytes bytes;
        Bytes log;
        // The log is read just for the failure message, so that a missing file can be explained by
        // what the stub printed; whether reading it worked does not matter.
        lzh::read_file(project.dir.file("install.log"), &log);
        ASSERT_TRUE(lzh::read_file(run_dir + "/TESTAPP/" + project.names[i], &bytes))
            << project.names[i] << ": " << std::string(log.begin(), log.end());
        EXPECT_TRUE(bytes == project.contents[i]) << project.names[i];
    }
}

// The streams come from another packer than mksfx's own, so a decoder that agrees with nothing but
// its own encoder would fail here.
TEST(MksfxForeign, EntriesPackedByJlhaListTestAndExtract)
{
    lzh::TempDir dir;
    std::vector<ForeignEntry> entries = jlha_entries(dir);
    ASSERT_EQ(entries.size(), 2u);
    std::string installer = dir.file("FOREIGN.EXE");
    ASSERT_TRUE(lzh::write_file(installer, assemble_installer(entries)));

    CommandResult listed = mksfx(dir, "list " + shell_quoted(installer));
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("NOTES.TXT"), std::string::npos);
    EXPECT_NE(listed.out.find("2 entries"), std::string::npos);
    CommandResult tested = mksfx(dir, "test " + shell_quoted(installer));
    EXPECT_EQ(tested.status, 0) << tested.out;
    std::string out = dir.file("out");
    mkdir(out.c_str(), 0755);
    CommandResult extracted = mksfx(dir, "extract " + shell_quoted(installer) + " -d " + shell_quoted(out));
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    for (const ForeignEntry &entry : entries) {
        Bytes bytes;
        ASSERT_TRUE(lzh::read_file(out + "/" + entry.name, &bytes));
        // The original is what jlha_entries generated before packing, not something read back from
        // the archive.
        EXPECT_TRUE(bytes == entry.original) << entry.name;
    }
}

TEST(MksfxForeign, DamagedInstallersFailClearly)
{
    lzh::TempDir dir;
    std::vector<ForeignEntry> entries = jlha_entries(dir);
    ASSERT_EQ(entries.size(), 2u);
    Bytes good = assemble_installer(entries);
    // The offsets follow the layout of assemble_installer: the payload begins right behind the
    // stub, each header is followed by a 4-byte count and then the stream, and the second header
    // starts where the first stream ends. A change to that layout has to be made here as well.
    size_t payload = stub_bytes().size();
    size_t first_header = payload + MARKER_LENGTH + CONFIG_BYTES + PREAMBLE_BYTES;
    size_t first_stream = first_header + ENTRY_HEADER_BYTES + 4;
    size_t second_header = first_stream + entries[0].stream.size();

    struct Case {
        const char *name;
        std::function<void(Bytes &)> damage;
        int list_status;       // test and extract always fail
        const char *message;   // in the output of test (or of list when test finds no payload)
    };
    // The flipped byte is the one case that list accepts, as it shows in the decoded data and not
    // in a header. The cuts shorten the file at a chosen place: 10 bytes behind the second header
    // leave its count and 6 bytes of stream. The count case alters the lowest byte: NOTES.TXT has
    // 19,872 bytes, hex 4DA0, so the stream announces 4DA1, or 19,873, against the header's
    // 19,872.
    const Case cases[] = {
        {"flipped stream byte", [&](Bytes &b) { b[first_stream + entries[0].stream.size() / 2] ^= 0x5A; }, 0, "damaged: wrong CRC-16"},
        {"cut inside the second entry", [&](Bytes &b) { b.resize(second_header + ENTRY_HEADER_BYTES + 10); }, 1,
         "runs past the end of the file"},
        {"cut inside a header", [&](Bytes &b) { b.resize(second_header + 20); }, 1, "too few for a header"},
        {"cut before the second entry", [&](Bytes &b) { b.resize(second_header); }, 1,
         "the archive ends after 1 entries, and the configuration counts 2"},
        {"count differs from the header", [&](Bytes &b) { b[first_stream - 4] ^= 1; }, 1, "stream announces"},
        {"huge compressed size", [&](Bytes &b) { memset(&b[first_header + offsetof(EntryHeader, compressed_size)], 0xFF, 4); }, 1, "runs past the end"},
        {"cut inside the configuration", [&](Bytes &b) { b.resize(payload + MARKER_LENGTH + 100); }, 1, "cut short"},
        {"no marker", [&](Bytes &b) { b.resize(payload); }, 1, "no installer payload"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a fresh copy, so no damage carries over to the next.
        Bytes bytes = good;
        c.damage(bytes);
        std::string installer = dir.file("DAMAGED.EXE");
        ASSERT_TRUE(lzh::write_file(installer, bytes));
        CommandResult listed = mksfx(dir, "list " + shell_quoted(installer));
        EXPECT_EQ(listed.status, c.list_status) << listed.err;
        CommandResult tested = mksfx(dir, "test " + shell_quoted(installer));
        EXPECT_EQ(tested.status, 1);
        // Both outputs are searched, because a verdict on an entry and an error about the whole
        // file need not go to the same one.
        EXPECT_NE((tested.out + tested.err).find(c.message), std::string::npos) << tested.out << tested.err;
        // The index comes from the address of c within cases, which works because c is a
        // reference; a copy would give a meaningless number. A directory for each case keeps the
        // files of one extraction away from the next.
        std::string out = dir.file(std::string("out-") + std::to_string(&c - cases));
        mkdir(out.c_str(), 0755);
        EXPECT_EQ(mksfx(dir, "extract " + shell_quoted(installer) + " -d " + shell_quoted(out)).status, 1);
    }
}

// Tests an entry that unpacks to 4 GiB - 1 bytes from an installer below 64 KiB. The stored CRC is
// wrong on purpose: the computed one is then printed, which shows that the decoder came to the
// end.
TEST(MksfxTest, FourGiBEntryIsCheckedWithoutWritingInBoundedMemory)
{
    lzh::TempDir dir;
    Bytes installer_bytes = four_gib_installer(0x1234);
    std::string installer = dir.file("HUGE.EXE");
    ASSERT_TRUE(lzh::write_file(installer, installer_bytes));
    ASSERT_LT(installer_bytes.size(), 64u * 1024);
    std::string scratch = dir.file("tmp");
    mkdir(scratch.c_str(), 0755);

    // TMPDIR points to an empty directory, so a temporary file left behind would be counted there.
    CommandResult tested = mksfx(dir, "test " + shell_quoted(installer), "TMPDIR=" + shell_quoted(scratch));
    EXPECT_EQ(tested.status, 1);
    // Every byte was decoded: 4 GiB of zeros have the CRC-16 0000.
    EXPECT_NE(tested.out.find("HUGE.DAT      damaged: wrong CRC-16 (0000, stored 1234)"), std::string::npos) << tested.out;
    EXPECT_EQ(lzh::entry_count(scratch), 0u);
    struct rusage usage;
    // RUSAGE_CHILDREN gives the peak of the largest child waited for since this process began, not
    // of the last command alone. The limit of 64 MiB, in kilobytes as Linux counts them, therefore
    // holds for the earlier children too.
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "kilobytes";

    CommandResult listed = mksfx(dir, "list " + shell_quoted(installer));
    // List succeeds on the same file because it reports what the header says and does not check
    // the CRC. The size is 2 to the power of 32 minus 1, the largest the field holds, so it must
    // be printed as unsigned.
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("4,294,967,295"), std::string::npos) << listed.out;
}

// Each entry whose stream cannot give its stated size, in front of a sound
// one: test fails it at once, and extract writes nothing of it but goes on.
TEST(MksfxTest, EntriesWithoutTheirBytesFailTestAndExtract)
{
    struct Case {
        support::PayloadEntry entry;
        const char *verdict;   // test's, behind the name
        const char *refusal;   // extract's, behind the name
    };
    std::vector<support::PayloadEntry> crafted = support::entries_without_their_bytes();
    // The rows take the crafted entries by position, so their order in entries_without_their_bytes
    // matters. The wording for test and extract differs in the second row, where extract adds that
    // nothing was written.
    const Case cases[] = {
        {crafted[0], "damaged: compressed data (0 bytes) cannot hold the 4-byte output count",
         "skipped: compressed data (0 bytes) cannot hold the 4-byte output count"},
        {crafted[1], "damaged: wrong size (the stream runs out before its 4294967295 bytes)",
         "the stream runs out before its 4294967295 bytes (nothing written)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry.name);
        lzh::TempDir dir;
        support::PayloadEntry sound = support::entry("SOUND.TXT", {0, 0, 0, 0});
        InstallConfig config = support::default_config();
        // The count has to match the two entries, or the installer would be refused for that and
        // not for the entry under test.
        config.file_count = 2;
        Bytes stub = stub_bytes();
        Bytes bytes = support::payload_file(stub.size(), config, {c.entry, sound});
        // payload_file is given the stub's length to leave room in front of the payload; the real
        // stub is copied over that room, so the payload's offset stays as it was.
        std::copy(stub.begin(), stub.end(), bytes.begin());
        std::string installer = dir.file("CRAFTED.EXE");
        ASSERT_TRUE(lzh::write_file(installer, bytes));
        CommandResult tested = mksfx(dir, "test " + shell_quoted(installer));
        EXPECT_EQ(tested.status, 1);
        std::string name = c.entry.name;
        // Test prints names in a column of 14, so the verdict is searched for behind the padded
        // name. A name longer than 14 would make the unsigned subtraction wrap.
        EXPECT_NE(tested.out.find(name + std::string(14 - name.size(), ' ') + c.verdict), std::string::npos) << tested.out;
        std::string out = dir.file("out");
        // The output directory is not made beforehand, unlike in the tests above; extract has to
        // create it for SOUND.TXT to appear.
        CommandResult extracted = mksfx(dir, "extract " + shell_quoted(installer) + " -d " + shell_quoted(out));
        EXPECT_EQ(extracted.status, 1);
        EXPECT_NE(extracted.err.find(name + ": " + c.refusal), std::string::npos) << extracted.err;
        EXPECT_FALSE(exists(out + "/" + c.entry.name));
        // The walk goes on behind it, as the installer's does.
        EXPECT_TRUE(exists(out + "/SOUND.TXT")) << extracted.err;
    }
}

TEST_F(ForeignInstaller, ListShowsTheMakerWhenTheFieldHoldsIt)
{
    // The maker is kept in aux_text2, a field of the configuration, so its place is counted from
    // the end of the marker.
    size_t field_at = stub_bytes().size() + MARKER_LENGTH + offsetof(InstallConfig, aux_text2);
    // A maker is shown when the field holds a terminated text that starts with mksfx in lower case
    // and has no control characters. The last row is exactly 25 characters long and fills the
    // field, so no terminator is left.
    const struct {
        const char *field;   // 25 bytes at most, with its terminator
        const char *shown;
    } cases[] = {
        {"mksfx 0.2.0", "made_by            mksfx 0.2.0\n"},
        {"", "made_by            unknown\n"},
        {"MKSFX 0.2.0", "made_by            unknown\n"},
        {"mksfx \x1b]0;x", "made_by            unknown\n"},
        {"mksfx 0.2.0 and no end...", "made_by            unknown\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        Bytes bytes = assemble_installer(entries);
        // The field is cleared first because the copy below brings no terminator; the zeros behind
        // the text serve as one.
        memset(&bytes[field_at], 0, sizeof(InstallConfig::aux_text2));
        memcpy(&bytes[field_at], c.field, strlen(c.field));
        std::string made = dir.file("MADE.EXE");
        ASSERT_TRUE(lzh::write_file(made, bytes));
        CommandResult listed = mksfx(dir, "list " + shell_quoted(made));
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_NE(listed.out.find(c.shown), std::string::npos) << listed.out;
    }
}

// A sparse 3 GiB installer: an empty entry whose data spans the hole, then
// one beyond 2 GiB, which the decoder's 32-bit positions cannot reach. Both
// run past what a stub reaches: damaged, as the stubs find them.
TEST_F(ForeignInstaller, ThreeGiBInstallerIsReadOneHeaderAtATime)
{
    Bytes head = assemble_installer({});
    // Sets the low byte of the 16-bit count, which comes first on a little-endian host; the high
    // byte is already 0, since the installer was assembled without entries.
    head[stub_bytes().size() + MARKER_LENGTH + offsetof(InstallConfig, file_count)] = 2;
    EntryHeader gap;
    memset(&gap, 0, sizeof gap);
    strcpy(gap.name, "GAP.DAT");
    // The 3 is unsigned because 3 << 30 is 3,221,225,472, more than a signed int can hold. The
    // unpacked size stays 0, which agrees with the count read from the hole, as a hole reads as
    // zeros.
    gap.compressed_size = 3u << 30;
    const uint8_t *raw = (const uint8_t *)&gap;
    head.insert(head.end(), raw, raw + sizeof gap);
    Bytes late = assemble_installer({entries[0]});
    // Leaves just the header, count and stream of NOTES.TXT. By now head also holds the gap's
    // header, so the part in front of the entries is head's size less one header.
    late.erase(late.begin(), late.begin() + (long)head.size() - ENTRY_HEADER_BYTES);
    FILE *file = fopen(installer.c_str(), "wb");
    ASSERT_TRUE(file);
    EXPECT_EQ(fwrite(head.data(), 1, head.size(), file), head.size());
    // Seeking over the gap and writing behind it leaves a hole, so the file is 3 GiB long without
    // its data being written.
    EXPECT_EQ(fseeko(file, (off_t)head.size() + gap.compressed_size, SEEK_SET), 0);
    EXPECT_EQ(fwrite(late.data(), 1, late.size(), file), late.size());
    // Closing writes out what is still buffered; mksfx must not run before that.
    ASSERT_EQ(fclose(file), 0);

    CommandResult listed = mksfx(dir, "list " + shell_quoted(installer));
    EXPECT_EQ(listed.status, 0) << listed.err;
    // The sums come from the headers: 0 and 19,872 bytes unpacked, and 3,221,225,472 and 275
    // packed, the latter being a 271-byte stream with its 4-byte count. Another result from jlha
    // or a change to the generated notes would alter these numbers.
    EXPECT_NE(listed.out.find("2 entries, 19,872 bytes, 3,221,225,747 packed"), std::string::npos) << listed.out;
    CommandResult tested = mksfx(dir, "test " + shell_quoted(installer));
    EXPECT_EQ(tested.status, 1);
    // List accepts the file and test does not: both entries are named, so the walk has to go on
    // past the first damaged one.
    EXPECT_NE(tested.out.find("GAP.DAT       damaged: runs past the archive\nNOTES.TXT     damaged: runs past the archive"),
              std::string::npos)
        << tested.out;
    struct rusage usage;
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "kilobytes";
}

TEST(MksfxList, ShowsTheVersionThatMadeTheInstaller)
{
    Project project;
    // No stub is chosen here, as the installer is listed and never run.
    ASSERT_EQ(mksfx(project.dir, project.create_arguments()).status, 0);
    std::string version = mksfx(project.dir, "--version").out;
    // An empty version would let the search below match the bare label, whatever maker is shown,
    // so the output is checked first.
    ASSERT_EQ(version.compare(0, 6, "mksfx "), 0) << version;
    CommandResult listed = mksfx(project.dir, "list " + shell_quoted(project.dir.file("SETUP.EXE")));
    EXPECT_NE(listed.out.find("made_by            " + version), std::string::npos) << listed.out;
}
