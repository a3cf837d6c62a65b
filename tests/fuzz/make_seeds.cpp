// Writes the seed corpora: for the decoder target real archiver streams,
// hand-made streams of each block form and the malformed cases; for the
// installer target whole archives of those entries under each control form;
// for the description target descriptions of every kind of value and welcome
// file, the texts toml++ 3.3.0 mishandles, ANSI art and welcome text.
#include <stdio.h>
#include <string.h>

#include <string>

#include "installer/payload.h"
#include "tests/decoder/malformed_streams.h"
#include "tests/decoder/stream_writer.h"
#include "tests/lzh/host_tools.h"
#include "tests/lzh/lzh_archive.h"

namespace {

int written = 0;

void put_seed(const std::string &directory, const std::vector<uint8_t> &entry) {
    lzh::write_file(directory + "/seed" + std::to_string(written++), entry);
}

// Header and compressed data of one archive entry; a name of one byte 1 to 4
// stands for a fixture of the installer target.
void append_entry(std::vector<uint8_t> &archive, const char *name, const lzh::Member &m) {
    EntryHeader header;
    memset(&header, 0, sizeof header);
    strncpy(header.name, name, sizeof header.name - 1);
    header.stamp = {0, (1 << 5) | 1};
    header.unpacked_size = m.original_size;
    std::vector<uint8_t> data = lh5::entry_data(m.stream, m.original_size);
    header.compressed_size = uint32_t(data.size());
    header.crc = m.crc;
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(&header);
    archive.insert(archive.end(), raw, raw + sizeof header);
    archive.insert(archive.end(), data.begin(), data.end());
}

// The installer target's input: overwrite mode, stop flag (and the records'
// bits), key count, destination, write budget, the keys (Enter, Enter, Y,
// Enter), the archive (and a folder table behind it).
void put_installer_seeds(const std::string &directory, const std::vector<lzh::Member> &members) {
    std::vector<uint8_t> archive;
    const char *const names[] = {"A.TXT", "\x01", "\x02", "\x03", "\x04"};
    for (size_t i = 0; i < 5; ++i) append_entry(archive, names[i], members[i % 2]);
    for (uint8_t mode : {0, 1, 2, 3})
        for (uint8_t budget : {255, 2}) {
            std::vector<uint8_t> seed = {mode, 0, 4, 0, budget, 0, 0, 7, 0};
            seed.insert(seed.end(), archive.begin(), archive.end());
            put_seed(directory, seed);
        }
    // With records: three entries in the destination, one in A, one in A\B.
    std::vector<uint8_t> table = {2, 0, 3, 0, 0, 0};
    for (const char *path : {"A", "A\\B"}) {
        std::vector<uint8_t> folder(70, 0);
        memcpy(folder.data(), path, strlen(path));
        folder[66] = 1 << 5 | 1;   // 1980-01-01
        folder[68] = 1;
        table.insert(table.end(), folder.begin(), folder.end());
    }
    std::vector<uint8_t> seed = {1, 2 | 1 << 2, 4, 0, 255, 0, 0, 7, 0};
    seed.insert(seed.end(), archive.begin(), archive.end());
    seed.insert(seed.end(), table.begin(), table.end());
    put_seed(directory, seed);
}

// The description target's input: its mode byte, then the text.
void put_description_seeds(const std::string &directory) {
    const std::string description_fields =
        "title = \"Caf\u00e9 ⌂\"\ndefault_dir = '\\APP'\nrun_after = \"A.TXT\"\n"
        "stop_on_crc_error = true\noverwrite = \"newer\"\nrequired_bytes = 1234\n"
        "final_message = \"\"\"Done \\\n    with é\"\"\"\nfinal_message_ends_line = true\n# a comment é\n";
    const char *const descriptions[] = {
        "welcome = \"welcome.bin\"\nfiles = [\"A.TXT\", \"data\"]\n",
        "welcome = \"welcome.txt\"\nfiles = [\"*.TXT\", { src = \"A.TXT\", name = \"R.TXT\" }]\n",
        "welcome = 'welcome.ans'\nfiles = [\n  \"A.TXT\", # first\n]\n[[more]]\nx = 1979-05-27T07:32:00Z\n",
        ("files = [\"A.TXT\"]\nd = 1979-05-27 07:32:00.5\nf = [1, 2.5e3, -0x1F, 0o7, 0b1, inf, nan, true]\n"
         "t = { a = 1, b.c = 'x' }\n"),
    };
    for (const char *rest : descriptions) {
        std::string seed = std::string(1, '\0') + description_fields + rest;
        put_seed(directory, std::vector<uint8_t>(seed.begin(), seed.end()));
    }
    // Texts that reach undefined behaviour or an assertion in toml++ 3.3.0.
    const char *const faults[] = {"\xCF\x90", "[!", "[[ [", "[\n", "a = [}", "a = [1, }", "a = 1979-05-27T:",
                                  "a = 1979-05-27 1,", "a = 1979-05-27T_07:32:00",
                                  ("a = 1________________________________________________________________"
                                   "____________________________________________________979-05-27 12"), "a = \"\"\"\\\n  \xC3\xA9\"\"\"", "a = 1=\"\xC3\xA9\""};
    for (const char *text : faults) {
        std::string seed = std::string(1, '\0') + text;
        put_seed(directory, std::vector<uint8_t>(seed.begin(), seed.end()));
    }
    const std::string art = "\x01\x1b[44m\x1b[2J\x1b[1;37m\xC9\xCD\xBB\x1b[3;5H\x1b[5;31;47mHi\x1b[0m\x1b[s\x1b[2A"
                            "\x1b[u\x1b[K\x1b[=7l\x1b[?7h\x1b[6n\t\b\r\n\xDB\x1a" + std::string(128, 'S');
    const std::string text = "\x02\xEF\xBB\xBFWelcome \xE2\x98\xBA\r\n\tto \xC3\xB1\n";
    for (const std::string &seed : {art, text})
        put_seed(directory, std::vector<uint8_t>(seed.begin(), seed.end()));
}

std::vector<uint8_t> sample_text(size_t size, uint32_t seed) {
    static const char *words[] = {"copy", "window", "block", "of", "the", "entry", "code", "length"};
    std::string text;
    while (text.size() < size) {
        seed = seed * 1664525u + 1013904223u;
        text += words[seed >> 29];
        text += (seed & 0x700) ? " " : "\r\n";
    }
    return std::vector<uint8_t>(text.begin(), text.begin() + long(size));
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s decoder-corpus-directory installer-corpus-directory description-corpus-directory\n",
                argv[0]);
        return 2;
    }
    std::string corpus = argv[1];

    lzh::TempDir work;
    std::vector<std::string> names;
    const size_t sizes[] = {100, 3000, 20000, 60000};
    for (size_t i = 0; i < 4; ++i) {
        std::vector<uint8_t> bytes = sample_text(sizes[i], uint32_t(i + 1));
        if (i == 2)
            for (size_t j = 0; j < bytes.size(); j += 7) bytes[j] = uint8_t(j * 31);
        names.push_back("S" + std::to_string(i));
        lzh::write_file(work.file(names.back()), bytes);
    }
    std::vector<uint8_t> archive;
    std::vector<lzh::Member> members;
    std::string error;
    if (!lzh::archive_with_jlha(work.path, work.file("SEEDS.LZH"), names) ||
        !lzh::read_file(work.file("SEEDS.LZH"), &archive) || !lzh::read_archive(archive, &members, &error)) {
        fprintf(stderr, "cannot make archiver streams: %s\n", error.c_str());
        return 1;
    }
    for (const lzh::Member &m : members)
        if (m.method == "-lh5-") put_seed(corpus, lh5::entry_data(m.stream, m.original_size));

    lh5::Block literals;
    literals.tokens = lh5::literals(sample_text(500, 9));
    lh5::Block runs;
    runs.litlen = lh5::one_symbol(256 + 40 - 3);
    runs.tokens = {lh5::match(40, 0), lh5::match(40, 7), lh5::match(40, 400)};
    std::vector<uint8_t> expected;
    put_seed(corpus, lh5::entry_data({literals}, &expected));
    put_seed(corpus, lh5::entry_data({literals, runs}, &expected));

    for (const lh5::MalformedEntry &e : lh5::malformed_entries()) put_seed(corpus, e.data);
    put_installer_seeds(argv[2], members);
    put_description_seeds(argv[3]);
    printf("%d seeds\n", written);
    return 0;
}
