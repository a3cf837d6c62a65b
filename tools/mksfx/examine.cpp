#include "tools/mksfx/examine.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "installer/destination.h"
#include "installer/entry.h"
#include "installer/records.h"
#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tools/mksfx/console.h"
#include "tools/mksfx/cp437_text.h"
#include "tools/mksfx/installer_image.h"
#include "tools/mksfx/signature_files.h"
#include "tools/mksfx/stubs.h"

namespace {

std::string field_text(const char *field, size_t width)
{
    const void *end = memchr(field, 0, width);
    if (!end)
        return cp437_to_utf8(field, width) + " [no terminator]";
    if (end == field)
        return "(none)";
    return cp437_to_utf8(field, (const char *)end - field);
}

#define FIELD_TEXT(config, name) field_text((config).name, sizeof (config).name)

std::string stamp_text(FileStamp stamp)
{
    char text[32];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (stamp.date >> 9), (stamp.date >> 5) & 15,
             stamp.date & 31, stamp.time >> 11, (stamp.time >> 5) & 63, (stamp.time & 31) * 2);
    return text;
}

// The policy by the name a description gives it; the stub asks on any
// other value, which a description cannot give.
std::string overwrite_text(uint8_t mode)
{
    switch (mode) {
    case 0: return "skip";
    case 1: return "replace";
    case 2: return "ask";
    case 3: return "newer";
    default: return "ask (an unknown setting, " + std::to_string(mode) + ")";
    }
}

std::string shown_name(const StoredEntry &entry)
{
    std::string name;
    if (!stored_name(entry.header, &name))
        return field_text(entry.header.name, sizeof entry.header.name);
    return cp437_to_utf8(name.data(), name.size());
}

std::string shown_folder(const StoredFolder &folder)
{
    return cp437_to_utf8(folder.path.data(), folder.path.size()) + "\\";
}

// "SAVES\SLOT1.DAT": the entry's path beneath the destination.
std::string shown_path(const InstallerReader &reader, const StoredEntry &entry)
{
    std::string folder = folder_prefix(reader, entry);
    return cp437_to_utf8(folder.data(), folder.size()) + shown_name(entry);
}

// The Name column's width: the longest entry path the folder table
// announces, and every folder's, but no wider than an 8.3 name behind the
// longest folder path can be (a damaged table may announce more).
int name_width(const InstallerRecords &records)
{
    size_t width = 12, folders = 0;
    for (const StoredFolder &folder : records.folders)
        folders = std::max(folders, shown_folder(folder).size());
    if (!records.folders.empty())
        width = std::max({width, folders, std::min<size_t>(records.folder_head.longest_path, folders + 12)});
    return (int)width;
}

// The text create leaves in the never-read aux_text2 field: "mksfx " and
// its version; empty when the field holds no such text.
std::string maker_text(const InstallConfig &config)
{
    const char *field = config.aux_text2;
    const char *end = (const char *)memchr(field, 0, sizeof config.aux_text2);
    static const char prefix[] = "mksfx ";
    if (!end || strncmp(field, prefix, sizeof prefix - 1) != 0)
        return "";
    for (const char *c = field; c < end; ++c)
        if (*c < ' ' || *c > '~')
            return "";
    return std::string(field, end);
}

// What the records say about the whole file, for list and test: the check's
// verdict, or why there is none.
std::string whole_file_text(const InstallerRecords &records)
{
    if (!records.present)
        return "no check (made before 0.3.0 or by another tool)";
    if (!records.damage.empty())
        return "damaged: " + records.damage;
    char text[96];
    size_t folders = records.folders.size();
    snprintf(text, sizeof text, "sound (CRC-32 %08X, %s bytes%s)", records.stored_crc,
             grouped(records.total_length).c_str(),
             folders ? (", " + grouped(folders) + (folders == 1 ? " folder" : " folders")).c_str() : "");
    return text;
}

// The archive's damage and the records', as one text; empty when sound.
std::string damage_of(const InstallerReader &reader)
{
    std::string text = reader.damage;
    if (!reader.records.damage.empty())
        text += (text.empty() ? "" : "; ") + reader.records.damage;
    return text;
}

// Creates directory and its missing parents, as mkdir -p does.
bool make_directories(const std::string &directory, std::string *error)
{
    for (size_t end = directory.find('/', 1);; end = directory.find('/', end + 1)) {
        std::string part = directory.substr(0, end);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = part + ": cannot be created: " + strerror(errno);
            return false;
        }
        if (end == std::string::npos)
            break;
    }
    struct stat info;
    int failure = stat(directory.c_str(), &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (failure) {
        *error = directory + ": cannot be extracted into: " + strerror(failure);
        return false;
    }
    return true;
}

// An installer read by mksfx, and opened through the host platform for the
// core's decoder and checks.
struct OpenedInstaller {
    InstallerReader reader;
    int16_t archive = -1;
    // The folder table is there but unusable: its length or its paths and
    // counts do not hold, so where an entry goes is not known.
    bool tree_unusable = false;

    ~OpenedInstaller()
    {
        if (archive >= 0)
            close_file(archive);
        host_finish();
    }
};

// Holds the folder table the reader found to the stubs' own rule
// (installer/records.cpp); its damage joins the records'.
void check_folder_table(OpenedInstaller *opened)
{
    InstallerRecords &records = opened->reader.records;
    if (!records.folder_table_at)
        return;
    std::string damage;
    if (records.folders.empty()) {
        opened->tree_unusable = true;   // the reader has named why
        return;
    }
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

// Opens the installer for reading and through the host platform, and
// checks its folder table.
bool open_for_reading(const std::string &path, OpenedInstaller *opened, std::string *error)
{
    if (!open_installer(path, &opened->reader, error))
        return false;
    host_start(path.c_str());
    host_set_presenter(0);
    opened->archive = open_read(program_path());
    if (opened->archive < 0) {
        *error = path + ": cannot be opened: " + strerror(host_take_error());
        return false;
    }
    check_folder_table(opened);
    return true;
}

// Puts the archive at the entry's data; why that cannot be, or empty.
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

// Why the decoder found the entry's stream damaged: the reader has already
// refused a count that is not the header's size, so the stream ran out.
std::string stream_shortfall(const StoredEntry &entry)
{
    return "the stream runs out before its " + std::to_string(entry.header.unpacked_size) + " bytes";
}

// An entry's verdict, in the words of the stubs' check: "sound", or
// "damaged: " and why (the stubs' "wrong size" and "wrong CRC-16", with what
// was found); "not checked: " and why when this machine could not decode
// it, which tells nothing of the installer.
const char SOUND[] = "sound";
const char DAMAGED[] = "damaged: ";
const char NOT_CHECKED[] = "not checked: ";

// The entry decoded into the CRC sink alone.
std::string check_entry(int16_t archive, const StoredEntry &entry)
{
    std::string unusable = position_at_entry(archive, entry);
    if (!unusable.empty())
        return DAMAGED + unusable;
    uint16_t crc = extract_entry_to(archive, CRC_ONLY_OUTPUT, entry.header.compressed_size, entry.header.unpacked_size);
    if (extract_failed())
        return NOT_CHECKED + std::string("no memory for the decoder");
    if (extract_damaged())
        return DAMAGED + std::string("wrong size (") + stream_shortfall(entry) + ")";
    if (crc == entry.header.crc)
        return SOUND;
    char mismatch[64];
    snprintf(mismatch, sizeof mismatch, "wrong CRC-16 (%04X, stored %04X)", crc, entry.header.crc);
    return DAMAGED + std::string(mismatch);
}

// Why install_entry could not write the entry at path into drive C: the
// target's own state when it is what refused, else the system's report of
// the failure.
std::string write_failure(const std::string &path, int failure)
{
    int16_t attributes = get_attributes(("C:\\" + path).c_str());
    if (attributes >= 0 && (attributes & ATTRIBUTE_DIRECTORY))
        failure = EISDIR;
    else if (attributes >= 0 && (attributes & ATTRIBUTE_READ_ONLY))
        return "is read-only; left as it was";
    // The host platform's refusal of a path that a link leads out of drive C.
    if (failure == EXDEV)
        return "its path leads out of the folder extracted into, through a link";
    return failure ? strerror(failure) : "writing failed";
}

} // namespace

int list_installer(const std::string &path)
{
    OpenedInstaller opened;
    InstallerReader &reader = opened.reader;
    std::string error;
    if (!open_for_reading(path, &opened, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    const InstallConfig &config = reader.config;
    std::string maker = maker_text(config);
    uint8_t head[20] = {0};
    size_t head_length = pread(reader.descriptor, head, sizeof head, 0) == (ssize_t)sizeof head ? sizeof head : 0;
    printf("stub               %s\n", stub_kind(head, head_length).c_str());
    printf("stub_bytes         %s\n", grouped(reader.marker_offset).c_str());
    printf("made_by            %s\n", maker.empty() ? "unknown" : maker.c_str());
    printf("title              %s\n", FIELD_TEXT(config, title).c_str());
    printf("default_dir        %s\n", FIELD_TEXT(config, default_dir).c_str());
    printf("run_after          %s\n", FIELD_TEXT(config, run_after).c_str());
    printf("stop_on_crc_error  %s\n", config.stop_on_crc_error ? "true" : "false");
    printf("overwrite          %s\n", overwrite_text(config.overwrite_mode).c_str());
    printf("final_message      %s\n", FIELD_TEXT(config, final_message).c_str());
    printf("error_line1        %s\n", FIELD_TEXT(config, error_line1).c_str());
    printf("error_line2        %s\n", FIELD_TEXT(config, error_line2).c_str());
    printf("done_line1         %s\n", FIELD_TEXT(config, done_line1).c_str());
    printf("done_line2         %s\n", FIELD_TEXT(config, done_line2).c_str());
    printf("required_bytes     %s\n", grouped(config.required_bytes).c_str());
    printf("file_count         %s\n",
           config.file_count < 0 ? std::to_string(config.file_count).c_str() : grouped(config.file_count).c_str());
    printf("whole_file         %s\n", whole_file_text(reader.records).c_str());
    printf("signature          %s\n",
           reader.records.signature_at
               ? ("key " + key_id_text(reader.records.signature.key_id) + " (mksfx verify checks it)").c_str()
               : "none");
    // The first welcome line that holds more than blanks, as a hint of the screen.
    std::string welcome;
    for (int row = 0; row < SCREEN_ROWS && welcome.empty(); ++row) {
        char line[SCREEN_COLUMNS];
        for (int column = 0; column < SCREEN_COLUMNS; ++column)
            line[column] = (char)config.welcome_screen[row * SCREEN_COLUMNS * 2 + column * 2];
        std::string text = cp437_to_utf8(line, SCREEN_COLUMNS);
        size_t first = text.find_first_not_of(' ');
        if (first != std::string::npos)
            welcome = text.substr(first, text.find_last_not_of(' ') - first + 1);
    }
    printf("welcome            %s\n\n", welcome.empty() ? "(none)" : welcome.c_str());

    // Each folder stands in the table in front of its entries, with its date.
    const std::vector<StoredFolder> &folders = reader.records.folders;
    const int width = name_width(reader.records);
    size_t folders_shown = 0;
    auto show_folders = [&](size_t up_to) {
        for (; folders_shown < up_to; ++folders_shown)
            printf("%-*s  %-19s  %13s\n", width, shown_folder(folders[folders_shown]).c_str(),
                   stamp_text(folders[folders_shown].stamp).c_str(), "folder");
    };
    printf("%-*s  %-19s  %13s  %13s  %6s  %s\n", width, "Name", "Date and time", "Size", "Packed", "Ratio", "CRC-16");
    uint64_t total_size = 0, total_packed = 0;
    bool damaged = false;
    StoredEntry entry;
    while (next_entry(&reader, &entry)) {
        show_folders((size_t)(entry.folder + 1));
        const EntryHeader &header = entry.header;
        char ratio[16];
        if (header.unpacked_size)
            snprintf(ratio, sizeof ratio, "%5.1f%%", 100.0 * header.compressed_size / header.unpacked_size);
        else
            snprintf(ratio, sizeof ratio, "%6s", "-");
        printf("%-*s  %-19s  %13s  %13s  %6s  %04X%s%s\n", width, shown_path(reader, entry).c_str(),
               stamp_text(header.stamp).c_str(), grouped(header.unpacked_size).c_str(),
               grouped(header.compressed_size).c_str(), ratio, header.crc, entry.problem.empty() ? "" : "  damaged: ",
               entry.problem.c_str());
        total_size += header.unpacked_size;
        total_packed += header.compressed_size;
        damaged = damaged || !entry.problem.empty();
    }
    show_folders(folders.size());
    printf("%s entries%s, %s bytes, %s packed\n", grouped(reader.entries_read).c_str(),
           folders.empty() ? "" : (" and " + grouped(folders.size()) + (folders.size() == 1 ? " folder" : " folders")).c_str(),
           grouped(total_size).c_str(), grouped(total_packed).c_str());
    std::string damage = damage_of(reader);
    if (!damage.empty())
        fail(path + ": damaged: " + damage);
    return damaged || !damage.empty() ? EXIT_FAILED : EXIT_OK;
}

int test_installer(const std::string &path)
{
    OpenedInstaller opened;
    InstallerReader &reader = opened.reader;
    std::string error;
    if (!open_for_reading(path, &opened, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    const int width = name_width(reader.records);
    printf("%-*s  %s\n", width, "(whole file)", whole_file_text(reader.records).c_str());
    size_t sound = 0, not_checked = 0;
    ProgressBar bar;
    StoredEntry entry;
    while (next_entry(&reader, &entry)) {
        std::string shown = shown_path(reader, entry);
        bar.label = shown;
        bar.update(entry.data_offset, reader.file_size);
        std::string verdict = check_entry(opened.archive, entry);
        bar.finish();
        sound += verdict == SOUND;
        not_checked += verdict.compare(0, strlen(NOT_CHECKED), NOT_CHECKED) == 0;
        printf("%-*s  %s\n", width, shown.c_str(), verdict.c_str());
    }
    size_t damaged = reader.entries_read - sound - not_checked;
    std::string damage = damage_of(reader);
    printf("%zu entries: %zu sound, %zu damaged%s%s\n", reader.entries_read, sound, damaged,
           not_checked ? (", " + std::to_string(not_checked) + " not checked").c_str() : "",
           damage.empty() ? "" : ("; the installer is damaged: " + damage).c_str());
    return sound == reader.entries_read && damage.empty() ? EXIT_OK : EXIT_FAILED;
}

namespace {

// A member named on the command line as the installer's paths are shown:
// "saves/slot1.dat" is SAVES\SLOT1.DAT.
std::string member_path(std::string member)
{
    std::replace(member.begin(), member.end(), '/', '\\');
    return member;
}

// The folders of the table that extract makes beneath drive C (the
// directory extracted into), each once, parents first; dated once the
// entries are in.
class FolderMaker {
public:
    explicit FolderMaker(const std::vector<StoredFolder> &folders) : folders_(folders), state_(folders.size(), UNTRIED) {}

    // Makes folder index and its parents unless tried before; false, with
    // the reason on standard error, when one of them cannot be had.
    bool make(size_t index)
    {
        if (state_[index] != UNTRIED)
            return state_[index] == MADE;
        const std::string &path = folders_[index].path;
        size_t last = path.rfind('\\');
        if (last != std::string::npos) {
            // The table holds: the parent stands earlier in it.
            for (size_t parent = 0; parent < index; ++parent)
                if (strcasecmp(folders_[parent].path.c_str(), path.substr(0, last).c_str()) == 0 && !make(parent))
                    return fail_folder(index, "its parent cannot be made");
        }
        host_take_error();
        const char *refusal = make_level(("C:\\" + path).c_str());
        if (refusal) {
            int failure = host_take_error();
            return fail_folder(index, failure && !failure_reason() ? strerror(failure) : refusal);
        }
        state_[index] = MADE;
        printf("%s\n", shown_folder(folders_[index]).c_str());
        return true;
    }

    // Gives every folder made its stored date; false when one cannot take it.
    bool date()
    {
        bool dated = true;
        for (size_t i = 0; i < folders_.size(); ++i) {
            if (state_[i] != MADE)
                continue;
            FileStamp stamp = folders_[i].stamp;
            if (set_directory_stamp(("C:\\" + folders_[i].path).c_str(), &stamp) != 0) {
                fail(shown_folder(folders_[i]) + ": cannot be dated: " + strerror(host_take_error()));
                dated = false;
            }
        }
        return dated;
    }

    bool failed() const { return std::find(state_.begin(), state_.end(), FAILED) != state_.end(); }

private:
    enum State { UNTRIED, MADE, FAILED };

    bool fail_folder(size_t index, const std::string &reason)
    {
        state_[index] = FAILED;
        fail(shown_folder(folders_[index]) + ": cannot be made: " + reason);
        return false;
    }

    const std::vector<StoredFolder> &folders_;
    std::vector<State> state_;
};

} // namespace

int extract_installer(const std::string &path, const std::string &directory, bool force,
                      const std::vector<std::string> &members)
{
    OpenedInstaller opened;
    InstallerReader &reader = opened.reader;
    std::string error;
    if (!open_for_reading(path, &opened, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    if (opened.tree_unusable) {
        fail(path + ": damaged: " + damage_of(reader) +
             "; nothing is extracted, since the folder table says where each entry goes");
        return EXIT_FAILED;
    }
    if (!make_directories(directory, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    host_map_drive('C', directory.c_str());
    // Existing files are kept (mode 0) unless --force replaces them (mode 1).
    install_config.overwrite_mode = force ? 1 : 0;
    std::vector<bool> found(members.size(), false);
    int result = EXIT_OK;
    // Without members every folder is made first, the empty ones too, as
    // the stubs make them; with members those their entries go into.
    FolderMaker folders(reader.records.folders);
    if (members.empty())
        for (size_t i = 0; i < reader.records.folders.size(); ++i)
            folders.make(i);
    // An interrupt removes the temporary file of the entry being written.
    catch_interrupts(abandon_entry);
    StoredEntry entry;
    while (next_entry(&reader, &entry)) {
        std::string shown = shown_path(reader, entry);
        if (!members.empty()) {
            bool wanted = false;
            for (size_t i = 0; i < members.size(); ++i)
                if (strcasecmp(member_path(members[i]).c_str(), shown.c_str()) == 0)
                    wanted = found[i] = true;
            if (!wanted)
                continue;
            if (entry.folder >= 0)
                folders.make((size_t)entry.folder);
        }
        std::string verdict = position_at_entry(opened.archive, entry);
        if (!verdict.empty()) {
            fail(shown + ": skipped: " + verdict);
            result = EXIT_FAILED;
            continue;
        }
        host_take_error();
        std::string entry_directory = "C:\\" + folder_prefix(reader, entry);
        switch (install_entry(opened.archive, &entry.header, entry_directory.c_str(), (int16_t)reader.entries_read)) {
        case ENTRY_WRITTEN:
            printf("%s\n", shown.c_str());
            continue;
        case ENTRY_KEPT: verdict = "skipped: exists (use --force to replace)"; break;
        case ENTRY_DAMAGED:
            verdict = extract_damaged() ? stream_shortfall(entry) + " (nothing written)"
                                        : "CRC-16 does not match (an existing file is left as it was, a new one unstamped)";
            break;
        case ENTRY_WRITE_FAILED:
            verdict = "cannot be written: " + write_failure(folder_prefix(reader, entry) + shown_name(entry), host_take_error());
            break;
        case ENTRY_BAD_NAME: verdict = "skipped: unsafe, not a file name DOS accepts"; break;
        }
        fail(shown + ": " + verdict);
        result = EXIT_FAILED;
    }
    catch_interrupts(0);
    if (!folders.date() || folders.failed())
        result = EXIT_FAILED;
    std::string damage = damage_of(reader);
    if (!damage.empty()) {
        fail(path + ": damaged: " + damage);
        result = EXIT_FAILED;
    }
    for (size_t i = 0; i < members.size(); ++i) {
        if (!found[i]) {
            fail(members[i] + ": not in " + path);
            result = EXIT_FAILED;
        }
    }
    return result;
}
