// The decoder in process, beside libdeflate and zlib on the same bytes: each
// class folder of a corpus (bench/corpus/make_corpus.py: TEXT, SRC, BIN, GZ,
// MIXED, files of 1 MiB) and SMALL, 2,000 slices of 1 to 8 KB taken from the
// text, source and binary classes, each file an entry of its own.
//   decoder_bench CORPUS_DIR STREAMS_DIR [ROUNDS]
// Our streams are made by this tree's encoder at its default level and kept
// in STREAMS_DIR (made there when missing), so that a build of another
// commit's decoder (decoder_bench_base) decodes the very same streams. Ours
// reads them from a file through the host platform, entry by entry as
// `mksfx test` does (seek, extract_entry_to for the CRC alone); the peers
// decompress zlib streams from memory into memory, checksum included, each
// its own stream of its default level, 6. Every round decodes each class
// once with each decoder in turn; the best round of each is printed as ns per
// output byte, and each line once more for bench/decoder/corpus_bench.py as
// "figures CLASS BYTES OURS LIBDEFLATE ZLIB". Last, the set-up of an entry:
// the SMALL entries with their output count cut to 1 byte, which costs the
// entry's reads, its block header and code tables, and one symbol; ours
// alone, in microseconds an entry ("setup ENTRIES MICROSECONDS").
#include <dirent.h>
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "encoder/lh5_encoder.h"
#include "platform/linux/host.h"
#include "platform/platform.h"
#include "tests/lzh/host_tools.h"
#include "tests/lzh/lzh_archive.h"

namespace {

const char *const CLASSES[] = {"TEXT", "SRC", "BIN", "GZ", "MIXED"};
const int SMALL_FILES = 2000;

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::vector<std::string> sorted_files(const std::string &path)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(path.c_str())) {
        while (dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.' && entry->d_type == DT_REG)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Entry {
    std::vector<uint8_t> bytes;     // the file
    uint16_t crc = 0;               // its CRC-16
    uint32_t offset = 0;            // of its entry data (count, stream) in the class's stream file
    uint32_t compressed_size = 0;   // of the entry data
    std::vector<uint8_t> deflated;  // its zlib stream by libdeflate
    std::vector<uint8_t> zlibbed;   // and by zlib
};

struct Class {
    std::string name;
    std::vector<Entry> entries;
    uint64_t bytes = 0;
    double best[3] = {1e30, 1e30, 1e30};  // seconds of the best round: ours, libdeflate, zlib
};

// 1 to 8 KB slices of the text, source and binary classes in turn.
std::vector<Entry> small_slices(const std::vector<Class> &classes)
{
    std::vector<const std::vector<uint8_t> *> sources;
    for (const Class &c : classes)
        if (c.name == "TEXT" || c.name == "SRC" || c.name == "BIN")
            sources.push_back(&c.entries[0].bytes);
    std::vector<Entry> slices;
    if (sources.empty())
        return slices;
    for (int i = 0; i < SMALL_FILES; ++i) {
        const std::vector<uint8_t> &source = *sources[i % sources.size()];
        size_t size = 1024 + size_t(i) * 7919 % 7169;
        if (source.size() <= size)
            continue;
        size_t start = size_t(i) * 3001 % (source.size() - size);
        Entry e;
        e.bytes.assign(source.begin() + start, source.begin() + start + size);
        slices.push_back(std::move(e));
    }
    return slices;
}

// The class's entry data back to back in STREAMS_DIR/NAME.ENT, encoded
// there first when the file is missing; sets each entry's offset and size.
bool prepare_streams(Class *c, const std::string &streams_dir)
{
    std::string path = streams_dir + "/" + c->name + ".ENT";
    std::vector<uint8_t> file;
    if (!lzh::read_file(path, &file)) {
        for (const Entry &e : c->entries) {
            std::vector<uint8_t> stream = lh5_encode(e.bytes.data(), e.bytes.size(), LH5_DEFAULT_LEVEL);
            uint32_t count = uint32_t(e.bytes.size());
            for (int i = 0; i < 4; ++i)
                file.push_back(uint8_t(count >> (8 * i)));
            uint32_t length = uint32_t(stream.size());
            for (int i = 0; i < 4; ++i)
                file.push_back(uint8_t(length >> (8 * i)));
            file.insert(file.end(), stream.begin(), stream.end());
        }
        // Written whole under another name first: a second process never
        // reads a part.
        if (!lzh::write_file(path + ".part", file) || rename((path + ".part").c_str(), path.c_str()) != 0)
            return false;
    }
    // Each entry: its output count, the stream's length (which the decoder
    // is given as the header would give it, not read), then the stream.
    // Rewritten without the lengths, as a payload has it.
    std::vector<uint8_t> payload;
    size_t at = 0;
    for (Entry &e : c->entries) {
        if (at + 8 > file.size())
            return false;
        uint32_t length = uint32_t(file[at + 4]) | uint32_t(file[at + 5]) << 8 | uint32_t(file[at + 6]) << 16 |
                          uint32_t(file[at + 7]) << 24;
        if (at + 8 + length > file.size())
            return false;
        e.offset = uint32_t(payload.size());
        e.compressed_size = 4 + length;
        payload.insert(payload.end(), file.begin() + at, file.begin() + at + 4);
        payload.insert(payload.end(), file.begin() + at + 8, file.begin() + at + 8 + length);
        at += 8 + length;
    }
    if (!lzh::write_file(streams_dir + "/" + c->name + ".PAY", payload))
        return false;
    // The same entries, each with an output count of 1.
    for (const Entry &e : c->entries) {
        payload[e.offset] = 1;
        payload[e.offset + 1] = payload[e.offset + 2] = payload[e.offset + 3] = 0;
    }
    return lzh::write_file(streams_dir + "/" + c->name + ".ONE", payload);
}

// Each entry in full, or (first_byte_only) the same entries from the file
// whose output counts are 1.
bool decode_ours(const Class &c, bool first_byte_only = false)
{
    std::string path = "C:\\" + c.name + (first_byte_only ? ".ONE" : ".PAY");
    int16_t handle = open_read(path.c_str());
    if (handle < 0)
        return false;
    bool ok = true;
    for (const Entry &e : c.entries) {
        seek_file(handle, int32_t(e.offset), SEEK_FROM_START);
        uint32_t size = first_byte_only ? 1 : uint32_t(e.bytes.size());
        uint16_t crc = extract_entry_to(handle, CRC_ONLY_OUTPUT, e.compressed_size, size);
        uint16_t expected = first_byte_only ? lzh::reference_crc16(e.bytes.data(), 1) : e.crc;
        ok = ok && crc == expected && !extract_failed() && !extract_damaged();
    }
    close_file(handle);
    return ok;
}

bool decode_libdeflate(const Class &c, libdeflate_decompressor *d, std::vector<uint8_t> *out)
{
    for (const Entry &e : c.entries) {
        size_t got = 0;
        if (libdeflate_zlib_decompress(d, e.deflated.data(), e.deflated.size(), out->data(), e.bytes.size(),
                                       &got) != LIBDEFLATE_SUCCESS ||
            got != e.bytes.size())
            return false;
    }
    return true;
}

bool decode_zlib(const Class &c, std::vector<uint8_t> *out)
{
    for (const Entry &e : c.entries) {
        uLongf got = uLongf(e.bytes.size());
        if (uncompress(out->data(), &got, e.zlibbed.data(), uLong(e.zlibbed.size())) != Z_OK ||
            got != e.bytes.size())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: decoder_bench CORPUS_DIR STREAMS_DIR [ROUNDS]\n");
        return 2;
    }
    std::string corpus = argv[1], streams_dir = argv[2];
    int rounds = argc == 4 ? atoi(argv[3]) : 5;
    std::vector<Class> classes;
    for (const char *name : CLASSES) {
        Class c;
        c.name = name;
        for (const std::string &file : sorted_files(corpus + "/" + name)) {
            Entry e;
            if (!lzh::read_file(corpus + "/" + name + "/" + file, &e.bytes))
                return 1;
            c.entries.push_back(std::move(e));
        }
        if (!c.entries.empty())
            classes.push_back(std::move(c));
    }
    Class small;
    small.name = "SMALL";
    small.entries = small_slices(classes);
    if (!small.entries.empty())
        classes.push_back(std::move(small));
    if (classes.empty()) {
        fprintf(stderr, "no class folders in %s\n", corpus.c_str());
        return 1;
    }

    libdeflate_compressor *compressor = libdeflate_alloc_compressor(6);
    libdeflate_decompressor *decompressor = libdeflate_alloc_decompressor();
    size_t largest = 0;
    for (Class &c : classes) {
        if (!prepare_streams(&c, streams_dir)) {
            fprintf(stderr, "cannot make or read the streams of %s in %s\n", c.name.c_str(), streams_dir.c_str());
            return 1;
        }
        for (Entry &e : c.entries) {
            e.crc = lzh::reference_crc16(e.bytes.data(), e.bytes.size());
            e.deflated.resize(libdeflate_zlib_compress_bound(compressor, e.bytes.size()));
            e.deflated.resize(
                libdeflate_zlib_compress(compressor, e.bytes.data(), e.bytes.size(), e.deflated.data(), e.deflated.size()));
            uLongf zlib_size = compressBound(uLong(e.bytes.size()));
            e.zlibbed.resize(zlib_size);
            if (compress2(e.zlibbed.data(), &zlib_size, e.bytes.data(), uLong(e.bytes.size()), 6) != Z_OK)
                return 1;
            e.zlibbed.resize(zlib_size);
            c.bytes += e.bytes.size();
            largest = std::max(largest, e.bytes.size());
        }
    }
    std::vector<uint8_t> out(largest);

    host_start("C:\\BENCH.EXE");
    host_set_presenter(0);
    host_map_drive('C', streams_dir.c_str());
    for (int round = 0; round < rounds; ++round)
        for (Class &c : classes)
            for (int decoder = 0; decoder < 3; ++decoder) {
                double start = now();
                bool ok = decoder == 0   ? decode_ours(c)
                          : decoder == 1 ? decode_libdeflate(c, decompressor, &out)
                                         : decode_zlib(c, &out);
                double seconds = now() - start;
                if (!ok) {
                    fprintf(stderr, "%s: decoder %d got other bytes\n", c.name.c_str(), decoder);
                    return 1;
                }
                c.best[decoder] = std::min(c.best[decoder], seconds);
            }
    double setup = 1e30;
    const Class &small_class = classes.back();
    if (small_class.name == "SMALL")
        for (int round = 0; round < rounds; ++round) {
            double start = now();
            if (!decode_ours(small_class, true)) {
                fprintf(stderr, "SMALL: the first bytes differ\n");
                return 1;
            }
            setup = std::min(setup, now() - start);
        }
    libdeflate_free_compressor(compressor);
    libdeflate_free_decompressor(decompressor);

    printf("ns per output byte, best of %d rounds\n", rounds);
    printf("%-6s %6s %10s %8s %10s %8s %11s %8s\n", "class", "files", "bytes", "ours", "libdeflate", "zlib",
           "/libdeflate", "/zlib");
    for (const Class &c : classes) {
        double ns[3];
        for (int i = 0; i < 3; ++i)
            ns[i] = c.best[i] * 1e9 / double(c.bytes);
        printf("%-6s %6zu %10llu %8.3f %10.3f %8.3f %10.2fx %7.2fx\n", c.name.c_str(), c.entries.size(),
               (unsigned long long)c.bytes, ns[0], ns[1], ns[2], ns[0] / ns[1], ns[0] / ns[2]);
    }
    if (setup < 1e30)
        printf("set-up of a SMALL entry (its first byte alone): %.2f us\n",
               setup * 1e6 / double(small_class.entries.size()));
    for (const Class &c : classes)
        printf("figures %s %llu %.4f %.4f %.4f\n", c.name.c_str(), (unsigned long long)c.bytes,
               c.best[0] * 1e9 / double(c.bytes), c.best[1] * 1e9 / double(c.bytes),
               c.best[2] * 1e9 / double(c.bytes));
    if (setup < 1e30)
        printf("setup %zu %.4f\n", small_class.entries.size(), setup * 1e6 / double(small_class.entries.size()));
    return 0;
}
