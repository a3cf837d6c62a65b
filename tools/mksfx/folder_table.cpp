#include "tools/mksfx/folder_table.h"

#include <algorithm>

namespace {

enum { PATH_FIELD_BYTES = MAX_FOLDER_PATH + 1 };

void put16(std::vector<uint8_t> *bytes, size_t at, uint16_t value)
{
    (*bytes)[at] = (uint8_t)value;
    (*bytes)[at + 1] = (uint8_t)(value >> 8);
}

} // namespace

TreeDepth tree_depth(const std::vector<PlannedFolder> &folders, const std::vector<PlannedFile> &files)
{
    TreeDepth depth;
    for (const PlannedFolder &folder : folders)
        depth.deepest_folder = std::max(depth.deepest_folder, folder.path.size());
    for (const PlannedFile &file : files)
        depth.longest_path = std::max(depth.longest_path, entry_path(file, folders).size());
    return depth;
}

std::vector<uint8_t> folder_table_body(const std::vector<PlannedFolder> &folders, const std::vector<PlannedFile> &files)
{
    if (folders.empty())
        return {};
    std::vector<uint16_t> entries(folders.size() + 1, 0);   // [0]: the destination's own
    for (const PlannedFile &file : files)
        ++entries[(size_t)(file.folder + 1)];
    TreeDepth depth = tree_depth(folders, files);
    std::vector<uint8_t> body(FOLDER_TABLE_HEAD_BYTES + FOLDER_RECORD_BYTES * folders.size(), 0);
    put16(&body, 0, (uint16_t)folders.size());
    put16(&body, 2, entries[0]);
    body[4] = (uint8_t)depth.deepest_folder;
    body[5] = (uint8_t)depth.longest_path;
    for (size_t i = 0; i < folders.size(); ++i) {
        size_t at = FOLDER_TABLE_HEAD_BYTES + FOLDER_RECORD_BYTES * i;
        std::copy(folders[i].path.begin(), folders[i].path.end(), body.begin() + (long)at);
        put16(&body, at + PATH_FIELD_BYTES, folders[i].stamp.time);
        put16(&body, at + PATH_FIELD_BYTES + 2, folders[i].stamp.date);
        put16(&body, at + PATH_FIELD_BYTES + 4, entries[i + 1]);
    }
    return body;
}
