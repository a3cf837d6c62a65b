#include "tools/mksfx/opened_installer.h"

#include <string.h>

#include "installer/payload.h"
#include "installer/records.h"
#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tools/mksfx/console.h"
#include "tools/mksfx/cp437_text.h"

namespace {

// Holds the folder table the reader found to the stubs' own rule
// (installer/records.cpp); its damage joins the records'.
void check_folder_table(OpenedInstaller *opened)
{
    InstallerRecords &records = opened->reader.records;
    if (!records.folder_table_at)
        return;
    if (records.folders.empty()) {
        opened->tree_unusable = true;   // the reader has named why
        return;
    }
    std::string damage;
    if (records.folder_table_at + records.folder_table_length > 0x7FFFFFFF) {
        damage = "altered: the folder table lies beyond 2 GiB, out of the stubs' reach";
    } else {
        folder_table.head = records.folder_head;
        folder_table.folders_at = (int32_t)(records.folder_table_at + FOLDER_TABLE_HEAD_BYTES);
        install_config.file_count = opened->reader.config.file_count;
        int16_t holds = folder_table_holds(opened->archive);
        if (holds < 0)
            damage = "the folder table is not checked: no memory for it";
        else if (!holds)
            damage = "altered: the folder table does not hold (every level a DOS 8.3 name and no device, each "
                     "folder's parent earlier, no path twice in either case, the entries' counts adding up to "
                     "file_count, the depths as the paths make them)";
    }
    if (damage.empty())
        return;
    opened->tree_unusable = true;
    records.damage += (records.damage.empty() ? "" : "; ") + damage;
}

} // namespace

OpenedInstaller::~OpenedInstaller()
{
    if (archive >= 0)
        close_file(archive);
    host_finish();
}

bool open_for_reading(const std::string &path, OpenedInstaller *opened)
{
    std::string error;
    if (!open_installer(path, &opened->reader, &error)) {
        fail(error);
        return false;
    }
    host_start(path.c_str());
    host_set_presenter(0);
    opened->archive = open_read(program_path());
    if (opened->archive < 0) {
        fail(path + ": cannot be opened: " + strerror(host_take_error()));
        return false;
    }
    check_folder_table(opened);
    return true;
}

std::string damage_of(const InstallerReader &reader)
{
    std::string text = reader.damage;
    if (!reader.records.damage.empty())
        text += (text.empty() ? "" : "; ") + reader.records.damage;
    return text;
}

std::string shown_name(const StoredEntry &entry)
{
    std::string name;
    if (!stored_name(entry.header, &name))
        return cp437_to_utf8(entry.header.name, sizeof entry.header.name) + " [no terminator]";
    return cp437_to_utf8(name.data(), name.size());
}

std::string shown_folder(const StoredFolder &folder)
{
    return cp437_to_utf8(folder.path.data(), folder.path.size()) + "\\";
}

std::string shown_path(const InstallerReader &reader, const StoredEntry &entry)
{
    std::string folder = folder_prefix(reader, entry);
    return cp437_to_utf8(folder.data(), folder.size()) + shown_name(entry);
}

std::string position_at_entry(int16_t archive, const StoredEntry &entry)
{
    if (!entry.problem.empty())
        return entry.problem;
    // The platform positions files with 32-bit offsets.
    if (entry.data_offset > 0x7FFFFFFF)
        return "lies beyond 2 GiB, out of the decoder's reach";
    if (seek_file(archive, (int32_t)entry.data_offset, SEEK_FROM_START) < 0)
        return std::string("cannot be positioned: ") + strerror(host_take_error());
    return "";
}

std::string stream_shortfall(const StoredEntry &entry)
{
    return "the stream runs out before its " + std::to_string(entry.header.unpacked_size) + " bytes";
}

