// Runs extract_entry on payload-like archive files in a fresh directory
// mapped as drive C of the host platform.
#ifndef TESTS_DECODER_HARNESS_H
#define TESTS_DECODER_HARNESS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/lzh/host_tools.h"

struct Extraction {
    uint16_t crc = 0;
    int16_t failed = 0;
    int16_t damaged = 0;
    bool created = false;
    std::vector<uint8_t> output;
};

class DecoderHarness {
public:
    DecoderHarness();
    ~DecoderHarness();

    // Writes C:\ARCHIVE.BIN: prefix, then the entries' compressed data back
    // to back. Extracts entry i into C:\<names[i]> (default OUT<i>.BIN) one
    // after another, seeking to each entry as the installer flow does, with
    // the header's size unpacked_sizes[i] (default: the entry's own count).
    std::vector<Extraction> extract_all(const std::vector<std::vector<uint8_t>> &entries,
                                        const std::vector<uint8_t> &prefix = {},
                                        const std::vector<std::string> &names = {},
                                        const std::vector<uint32_t> &unpacked_sizes = {});
    Extraction extract(const std::vector<uint8_t> &entry) { return extract_all({entry})[0]; }

    std::string host_file(const std::string &name) const { return dir_.file(name); }

private:
    lzh::TempDir dir_;
};

// The cells' characters of row, columns column to column + length - 1.
std::string screen_text(int column, int row, int length);

#endif
