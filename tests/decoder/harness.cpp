/*
 * Joins the entries into one archive, extracts them in turn through a single open handle, and
 * reads each output back from the host directory behind drive C. Screen checks bypass the decoder
 * and read the host's video page directly.
 */
#include "tests/decoder/harness.h"

#include "decoder/decoder.h"
#include "platform/platform.h"
#include "platform/linux/host.h"

DecoderHarness::DecoderHarness() {
    host_start("C:\\SFX.EXE");
    host_set_presenter(0);
    host_map_drive('C', dir_.path.c_str());
}

// Runs before dir_ is destroyed, so the mapped directory still exists here.
DecoderHarness::~DecoderHarness() { host_start("C:\\SFX.EXE"); }

std::vector<Extraction> DecoderHarness::extract_all(const std::vector<std::vector<uint8_t>> &entries,
                                                    const std::vector<uint8_t> &prefix,
                                                    const std::vector<std::string> &names,
                                                    const std::vector<uint32_t> &unpacked_sizes) {
    std::vector<uint8_t> archive = prefix;
    std::vector<uint32_t> offsets;
    for (const std::vector<uint8_t> &e : entries) {
        // Taken before the append: a 10-byte prefix and a 7-byte first entry give offsets 10 and
        // 17.
        offsets.push_back(uint32_t(archive.size()));
        archive.insert(archive.end(), e.begin(), e.end());
    }
    lzh::write_file(dir_.file("ARCHIVE.BIN"), archive);
    int16_t handle = open_read("C:\\ARCHIVE.BIN");
    std::vector<Extraction> results;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string name = i < names.size() ? names[i] : "OUT" + std::to_string(i) + ".BIN";
        seek_file(handle, int32_t(offsets[i]), SEEK_FROM_START);
        const std::vector<uint8_t> &e = entries[i];
        // Little-endian, so 10 00 00 00 gives 16; the cast keeps a high e[3] out of int's sign
        // bit.
        uint32_t count = e.size() < 4 ? 0 : uint32_t(e[0] | e[1] << 8 | e[2] << 16 | uint32_t(e[3]) << 24);
        Extraction r;
        r.crc = extract_entry(handle, ("C:\\" + name).c_str(), uint32_t(e.size()),
                              i < unpacked_sizes.size() ? unpacked_sizes[i] : count);
        r.failed = extract_failed();
        r.damaged = extract_damaged();
        r.created = lzh::read_file(dir_.file(name), &r.output);
        results.push_back(r);
    }
    close_file(handle);
    return results;
}

std::string screen_text(int column, int row, int length) {
    const uint8_t *page = host_video_page();
    std::string text;
    // Cells are two bytes, 80 to a row, counted from 1: column 45, row 12 is byte 1848.
    for (int c = column; c < column + length; ++c) text += char(page[(row - 1) * 160 + (c - 1) * 2]);
    return text;
}
