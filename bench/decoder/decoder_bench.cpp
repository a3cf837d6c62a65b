// Decodes a ~20 MB mixed-content -lh5- stream made by jlha with the core's
// extract_entry and with lhasa, in one run, and prints MB/s of output side
// by side. The archive is generated afresh and deterministically each run.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tests/decoder/stream_writer.h"
#include "tests/lzh/host_tools.h"
#include "tests/lzh/lzh_archive.h"

namespace {

const int ROUNDS = 5;

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Lcg {
    uint32_t state;
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
};

// Prose, program text, a binary table and incompressible stretches, in
// chunks that alternate, about size bytes in all.
std::vector<uint8_t> mixed_content(size_t size) {
    static const char *words[] = {"installer", "the",  "window",  "of",   "decode",  "file", "block", "and",
                                  "directory", "copy", "payload", "with", "entries", "a",    "drive", "to"};
    Lcg rng{2024};
    std::vector<uint8_t> out;
    out.reserve(size + 70000);
    int chunk = 0;
    while (out.size() < size) {
        size_t end = out.size() + 20000 + (rng.next() >> 16) % 40000;
        switch (chunk++ % 4) {
        case 0:
            while (out.size() < end) {
                const char *w = words[rng.next() >> 28];
                out.insert(out.end(), w, w + strlen(w));
                out.push_back((rng.next() >> 27) == 0 ? '\n' : ' ');
            }
            break;
        case 1:
            for (int i = 0; out.size() < end; ++i) {
                std::string line = "    total += table[" + std::to_string(i % 97) + "] * scale_" +
                                   std::to_string(rng.next() >> 29) + ";\n";
                out.insert(out.end(), line.begin(), line.end());
            }
            break;
        case 2:
            for (uint32_t i = 0; out.size() < end; ++i) {
                uint32_t fields[4] = {i, i * 3 + 7, rng.next() >> 24, 0x3F800000u};
                for (uint32_t f : fields)
                    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(f >> (8 * b)));
            }
            break;
        default:
            end = out.size() + (end - out.size()) / 4;
            while (out.size() < end) out.push_back(uint8_t(rng.next() >> 24));
        }
    }
    out.resize(size);
    return out;
}

double best_seconds(const std::string &command) {
    double best = 1e9;
    for (int i = 0; i < ROUNDS; ++i) {
        double start = now();
        if (lzh::run_command(command) != 0) {
            fprintf(stderr, "failed: %s\n", command.c_str());
            return -1;
        }
        best = std::min(best, now() - start);
    }
    return best;
}

} // namespace

int main() {
    lzh::TempDir dir;
    std::vector<uint8_t> content = mixed_content(20u << 20);
    if (!lzh::write_file(dir.file("MIXED.BIN"), content) ||
        !lzh::archive_with_jlha(dir.path, dir.file("MIXED.LZH"), {"MIXED.BIN"})) {
        fprintf(stderr, "cannot make the archive\n");
        return 1;
    }
    std::vector<uint8_t> archive;
    std::vector<lzh::Member> members;
    std::string error;
    if (!lzh::read_file(dir.file("MIXED.LZH"), &archive) || !lzh::read_archive(archive, &members, &error) ||
        members.size() != 1 || members[0].method != "-lh5-") {
        fprintf(stderr, "unexpected archive: %s\n", error.c_str());
        return 1;
    }
    const lzh::Member &m = members[0];
    std::vector<uint8_t> entry = lh5::entry_data(m.stream, m.original_size);
    lzh::write_file(dir.file("ENTRY.BIN"), entry);

    host_start("C:\\SFX.EXE");
    host_set_presenter(0);
    host_map_drive('C', dir.path.c_str());
    double ours = 1e9;
    for (int i = 0; i < ROUNDS; ++i) {
        int16_t handle = open_read("C:\\ENTRY.BIN");
        double start = now();
        uint16_t crc = extract_entry(handle, "C:\\OUT.BIN", uint32_t(entry.size()), m.original_size);
        ours = std::min(ours, now() - start);
        close_file(handle);
        if (crc != m.crc || extract_failed() || extract_damaged()) {
            fprintf(stderr, "decoded CRC %04X, expected %04X\n", crc, m.crc);
            return 1;
        }
    }
    std::vector<uint8_t> out;
    if (!lzh::read_file(dir.file("OUT.BIN"), &out) || out != content) {
        fprintf(stderr, "decoded bytes differ\n");
        return 1;
    }
    double lhasa_test = best_seconds("lhasa tq '" + dir.file("MIXED.LZH") + "' >/dev/null");
    double lhasa_print = best_seconds("lhasa pq '" + dir.file("MIXED.LZH") + "' >/dev/null");
    if (lhasa_test < 0 || lhasa_print < 0) return 1;

    double mb = double(content.size()) / 1e6;
    printf("stream: %.1f MB of mixed content in %.1f MB of -lh5- (jlha), best of %d\n", mb,
           double(m.stream.size()) / 1e6, ROUNDS);
    printf("%-36s %8.1f MB/s\n", "extract_entry (to a file)", mb / ours);
    printf("%-36s %8.1f MB/s\n", "lhasa t (test, no output)", mb / lhasa_test);
    printf("%-36s %8.1f MB/s\n", "lhasa p (to /dev/null)", mb / lhasa_print);
    printf("ratio extract_entry / lhasa t: %.2f, / lhasa p: %.2f\n", lhasa_test / ours, lhasa_print / ours);
    return 0;
}
