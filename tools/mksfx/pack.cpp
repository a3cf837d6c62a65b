#include "tools/mksfx/pack.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "encoder/lh5_encoder.h"
#include "tools/mksfx/console.h"

namespace {

// Stamps from SOURCE_DATE_EPOCH (UTC) when it is set, else the file's
// modification time in local time.
bool entry_stamp(const std::string &path, FileStamp *stamp, std::string *error)
{
    const char *epoch = getenv("SOURCE_DATE_EPOCH");
    if (epoch && *epoch) {
        char *end;
        long long seconds = strtoll(epoch, &end, 10);
        if (*end || seconds < 0) {
            *error = "SOURCE_DATE_EPOCH is not a number of seconds";
            return false;
        }
        *stamp = dos_stamp((time_t)seconds, true);
        return true;
    }
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        *error = "file '" + path + "' cannot be read";
        return false;
    }
    *stamp = dos_stamp(info.st_mtime, false);
    return true;
}

} // namespace

bool pack_entries(const std::vector<PlannedFile> &files, int level, std::vector<PackedEntry> *entries,
                  uint64_t *total_bytes, std::string *error)
{
    *total_bytes = 0;
    ProgressBar bar;
    for (const PlannedFile &file : files) {
        std::vector<uint8_t> bytes;
        PackedEntry entry;
        memset(&entry.header, 0, sizeof entry.header);
        if (!read_whole_file(file.path, &bytes) || !entry_stamp(file.path, &entry.header.stamp, error)) {
            if (error->empty())
                *error = "file '" + file.path + "' cannot be read";
            return false;
        }
        if (bytes.size() > 0xFFFFFFFFull - 4) {
            *error = "file '" + file.path + "' is larger than an entry can hold";
            return false;
        }
        bar.label = file.entry_name;
        std::vector<uint8_t> stream = lh5_encode(bytes.data(), bytes.size(), level,
                                                 [&](size_t done) { bar.update(done, bytes.size()); });
        bar.finish();
        if (stream.size() > 0xFFFFFFFFull - 4) {
            *error = "file '" + file.path + "' compresses to more than an entry can hold";
            return false;
        }
        uint32_t size = (uint32_t)bytes.size();
        memcpy(entry.header.name, file.entry_name.c_str(), file.entry_name.size() + 1);
        entry.header.unpacked_size = size;
        entry.header.compressed_size = (uint32_t)(stream.size() + 4);
        entry.header.crc = crc16_of(bytes.data(), bytes.size());
        uint8_t count[4] = {(uint8_t)size, (uint8_t)(size >> 8), (uint8_t)(size >> 16), (uint8_t)(size >> 24)};
        entry.data.assign(count, count + 4);
        entry.data.insert(entry.data.end(), stream.begin(), stream.end());
        entries->push_back(std::move(entry));
        *total_bytes += size;
    }
    return true;
}
