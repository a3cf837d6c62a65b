#include "tools/mksfx/extract.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

#include "decoder/decoder.h"
#include "installer/destination.h"
#include "installer/entry.h"
#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tools/mksfx/console.h"
#include "tools/mksfx/opened_installer.h"

namespace {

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
    if (!open_for_reading(path, &opened))
        return EXIT_FAILED;
    if (opened.tree_unusable) {
        fail(path + ": damaged: " + damage_of(reader) +
             "; nothing is extracted, since the folder table says where each entry goes");
        return EXIT_FAILED;
    }
    std::string error;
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
