// Writes the fuzzing seed corpus into a directory: real archiver streams,
// hand-made streams of each block form, and the malformed cases.
#include <stdio.h>

#include <string>

#include "tests/decoder/malformed_streams.h"
#include "tests/decoder/stream_writer.h"
#include "tests/lzh/host_tools.h"
#include "tests/lzh/lzh_archive.h"

namespace {

int written = 0;

void put_seed(const std::string &directory, const std::vector<uint8_t> &entry) {
    lzh::write_file(directory + "/seed" + std::to_string(written++), entry);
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
    if (argc != 2) {
        fprintf(stderr, "usage: %s corpus-directory\n", argv[0]);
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
    printf("%d seeds\n", written);
    return 0;
}
