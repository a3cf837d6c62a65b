// libFuzzer target: arbitrary bytes as one entry's compressed data (4-byte
// output count, then the bit stream), in an archive file read through the
// host platform, extracted by extract_entry. One process runs many inputs,
// so each entry also meets the window and tables the previous ones left.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "decoder/decoder.h"
#include "platform/platform.h"
#include "platform/linux/host.h"

namespace {

// Output counts are taken modulo this, so that one input decodes in
// milliseconds. Two blocks still wrap the 8,192-byte window, and every
// limit of the code tables lies in the block headers, not in the length.
const uint32_t OUTPUT_COUNT_LIMIT = 1u << 14;

std::string directory;

void set_up() {
    // Under $TMPDIR, which the fuzzing script removes: a worker stopped at
    // the time limit never reaches tear_down.
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sfx-fuzz-XXXXXX";
    if (!mkdtemp(&pattern[0])) abort();
    directory = pattern;
    host_start("C:\\SFX.EXE");
    host_set_presenter(0);
    host_map_drive('C', directory.c_str());
}

void tear_down() {
    remove((directory + "/ARCHIVE.BIN").c_str());
    remove((directory + "/OUT.BIN").c_str());
    remove(directory.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (directory.empty()) {
        set_up();
        atexit(tear_down);
    }
    std::string bytes(reinterpret_cast<const char *>(data), size);
    uint32_t count = 0;
    if (size >= 4) {
        count = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        count %= OUTPUT_COUNT_LIMIT;
        for (int i = 0; i < 4; ++i) bytes[size_t(i)] = char(count >> (8 * i));
    }
    FILE *f = fopen((directory + "/ARCHIVE.BIN").c_str(), "wb");
    if (!f) abort();
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);

    int16_t archive = open_read("C:\\ARCHIVE.BIN");
    if (archive < 0) abort();
    // The header's size is the count: only an input too short for one, or a
    // stream that runs out, is damaged.
    extract_entry(archive, "C:\\OUT.BIN", uint32_t(size), count);
    close_file(archive);
    if (extract_failed()) abort();  // the target is always writable here
    struct stat written;
    if (stat((directory + "/OUT.BIN").c_str(), &written) != 0) abort();
    // A sound stream gives its count of bytes; a damaged one only the blocks
    // before the damage, if any.
    uint64_t got = uint64_t(written.st_size);
    if (extract_damaged() ? got != 0 && got >= count : got != count) abort();
    return 0;
}
