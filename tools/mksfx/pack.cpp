#include "tools/mksfx/pack.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "encoder/lh5_encoder.h"
#include "tools/mksfx/console.h"
#include "tools/mksfx/input_file.h"

namespace {

// Entries hold sizes in 32 bits, and the output count adds 4 bytes.
constexpr uint64_t LARGEST_ENTRY = 0xFFFFFFFFull - 4;

// Reads length bytes at offset; at the end of the file, also makes sure that
// nothing follows, so a file that grew or shrank since it was measured fails.
bool read_section(const SourceFile &source, uint64_t offset, uint8_t *buffer, size_t length, std::string *error)
{
    if (source.planned.contents) {
        memcpy(buffer, source.planned.contents->data() + offset, length);
        return true;
    }
    // Opened again for each section: a FIFO or device put in the file's place
    // since it was measured is refused, never waited for.
    uint64_t size;
    std::string reason;
    int file = open_input_file(source.planned.path, &size, &reason);
    if (file < 0) {
        *error = "file '" + source.planned.path + "' cannot be read: " + reason;
        return false;
    }
    size_t got = 0;
    ssize_t step = 1;
    while (got < length && (step = pread(file, buffer + got, length - got, (off_t)(offset + got))) > 0)
        got += (size_t)step;
    uint8_t beyond;
    bool at_end = offset + length == source.size;
    bool grew = got == length && at_end && pread(file, &beyond, 1, (off_t)(offset + length)) == 1;
    int read_errno = step < 0 ? errno : 0;
    close(file);
    if (read_errno) {
        *error = "file '" + source.planned.path + "' cannot be read: " + strerror(read_errno);
        return false;
    }
    if (got < length || grew) {
        *error = "file '" + source.planned.path + "' changed while it was packed";
        return false;
    }
    return true;
}

} // namespace

bool find_sources(const std::vector<PlannedFile> &files, std::vector<SourceFile> *sources, uint64_t *total_bytes,
                  std::string *error)
{
    *total_bytes = 0;
    sources->clear();
    for (const PlannedFile &file : files) {
        SourceFile source;
        source.planned = file;
        source.stamp = file.stamp;
        if (file.contents) {
            // A ZIP member's bytes, held since it was read.
            source.size = (uint32_t)file.contents->size();
            sources->push_back(source);
            *total_bytes += source.size;
            continue;
        }
        struct stat info;
        if (stat(file.path.c_str(), &info) != 0) {
            *error = "file '" + file.path + "' cannot be read: " + strerror(errno);
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            *error = "file '" + file.path + "' is not a regular file";
            return false;
        }
        if ((uint64_t)info.st_size > LARGEST_ENTRY) {
            *error = "file '" + file.path + "' is larger than an entry can hold";
            return false;
        }
        source.size = (uint32_t)info.st_size;
        sources->push_back(source);
        *total_bytes += source.size;
    }
    return true;
}

bool pack_entries(const std::vector<SourceFile> &sources, int level, int threads, InstallerWriter &installer,
                  PackProgress &progress, std::string *error)
{
    std::mutex read_error_lock;
    std::string read_error;
    std::vector<Lh5Input> inputs;
    // Each reader refers to its element of sources, which must therefore stay in place until the
    // encoding is over.
    for (const SourceFile &source : sources)
        inputs.push_back({source.size, [&](uint64_t offset, uint8_t *buffer, size_t length) {
                              std::string problem;
                              if (read_section(source, offset, buffer, length, &problem))
                                  return true;
                              // The lock lets readers fail on several threads at once; the first
                              // problem is kept and later ones are dropped.
                              std::lock_guard<std::mutex> hold(read_error_lock);
                              if (read_error.empty())
                                  read_error = problem;
                              return false;
                          }});

    // Each entry goes to the installer as its stream comes; its header, with
    // the stream's size and the input's CRC, is filled in at the end.
    uint64_t stream_bytes = 0;
    uint16_t crc = 0;
    auto start_entry = [&](size_t input) {
        if (input >= sources.size())
            return true;
        uint32_t size = sources[input].size;
        // Least significant byte first: a size of 70000 (0x00011170) is stored as 70 11 01 00.
        uint8_t count[OUTPUT_COUNT_BYTES] = {(uint8_t)size, (uint8_t)(size >> 8), (uint8_t)(size >> 16),
                                             (uint8_t)(size >> 24)};
        stream_bytes = 0;
        crc = 0;
        return begin_entry(installer, error) && write_entry_data(installer, count, sizeof count, error);
    };
    Lh5Sink sink;
    sink.consumed = [&](size_t, const uint8_t *bytes, size_t length) {
        crc = crc16_of(bytes, length, crc);
        progress.advance(length);
    };
    sink.write = [&](size_t, const uint8_t *bytes, size_t length) {
        stream_bytes += length;
        return write_entry_data(installer, bytes, length, error);
    };
    sink.finish = [&](size_t input, const Lh5Stats &) {
        progress.file_done();
        const SourceFile &source = sources[input];
        // The limit keeps the sum below from wrapping in 32 bits: at most 0xFFFFFFFB + 4 =
        // 0xFFFFFFFF.
        if (stream_bytes > LARGEST_ENTRY) {
            *error = "file '" + source.planned.path + "' compresses to more than an entry can hold";
            return false;
        }
        EntryHeader header;
        memset(&header, 0, sizeof header);
        // The + 1 copies the terminator that stored_name looks for, so the name must be shorter
        // than the field.
        memcpy(header.name, source.planned.entry_name.c_str(), source.planned.entry_name.size() + 1);
        header.stamp = source.stamp;
        header.unpacked_size = source.size;
        header.compressed_size = (uint32_t)(stream_bytes + OUTPUT_COUNT_BYTES);
        header.crc = crc;
        // Closing an entry opens the next at once, ready for its data; after the last input
        // start_entry has nothing to open and returns true.
        return end_entry(installer, header, error) && start_entry(input + 1);
    };
    if (!start_entry(0))
        return false;
    switch (lh5_encode_inputs(inputs, level, threads, sink)) {
    case Lh5Result::OK:
        return true;
    case Lh5Result::READ_FAILED:
        *error = read_error;
        return false;
    case Lh5Result::WRITE_FAILED:
        return false;   // the sink has said why
    }
    return false;
}
