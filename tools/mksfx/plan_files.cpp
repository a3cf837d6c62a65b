/*
 * A FileGatherer only records requests as they are added; finish() then looks at the disk in two
 * passes over them. The first pass resolves the src of each named entry and notes the result in
 * placed, so that the folder walks and patterns of the second pass leave it alone, whichever
 * request came first. The second pass adds items to one shared tree, whose folders[0] is the
 * destination, and lay_out() turns that tree into the GatheredFiles. Faults go two ways: failure
 * stops the work at once, while refused names are collected and reported together at the end. The
 * path helpers at the end of the file keep no state.
 */
#include "tools/mksfx/plan_files.h"

#include <dirent.h>
#include <errno.h>
#include <glob.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "tools/mksfx/file_tree.h"
#include "tools/mksfx/freedos_package.h"
#include "tools/mksfx/tidy_path.h"
#include "tools/mksfx/zip_package.h"

namespace {

// What ZIP packages may unpack to in all: no installer holds more.
constexpr uint64_t MAX_PACKAGE_BYTES = 0x7FFFFFFF;

bool has_glob_characters(const std::string &pattern)
{
    return pattern.find_first_of("*?[") != std::string::npos;
}

// The folder's path with every link and ".." resolved, for telling whether
// two names are one file.
std::string canonical_folder(const std::string &folder)
{
    // realpath gives null when the folder cannot be resolved; the tidied path then stands in, and
    // free(nullptr) does nothing.
    char *resolved = realpath(folder.c_str(), nullptr);
    std::string path = resolved ? resolved : tidy_path(folder);
    free(resolved);
    return path;
}

// Only the folder part is resolved, not the last level: "a/../b/x.dat" and "b/x.dat" are one file
// when a is a plain folder, but a link and the file it points to keep separate identities. walk()
// builds the same form from its canonical folder, and the lookups in placed depend on the two
// agreeing.
std::string identity_of(const std::string &path)
{
    return canonical_folder(directory_of(path)) + "/" + base_name(path);
}

// A path found from base (a glob's match, a src found by DOS names), as
// the user sees it: relative to base when it lies beneath it.
std::string shown_from(const std::string &base, const std::string &found)
{
    // The slash at the end keeps a base "game" from matching "game2/x.dat"; "game/saves/x.dat" is
    // shown as "saves/x.dat".
    std::string prefix = tidy_path(base) + "/";
    return base == "." || found.compare(0, prefix.size(), prefix) != 0 ? found : found.substr(prefix.size());
}

// The names of a folder's entries that a walk takes: hidden ones left out.
bool folder_names(const std::string &folder, std::vector<std::string> *names, int *failure)
{
    DIR *directory = opendir(folder.c_str());
    if (!directory) {
        *failure = errno;
        return false;
    }
    names->clear();
    // The test for a leading dot also drops "." and "..", without which a walk would go back into
    // its own folder and the one above.
    while (const dirent *item = readdir(directory))
        if (item->d_name[0] != '.')
            names->push_back(item->d_name);
    closedir(directory);
    // readdir gives names in no set order; sorting makes the result the same on every run for the
    // same names.
    std::sort(names->begin(), names->end(), comes_before);
    return true;
}

} // namespace

struct FileGatherer::State {
    struct Request {
        // Tells which adder takes the request, and so whether name, name_where and resolved mean
        // anything.
        bool named;
        std::string base, shown, where;   // a path, or a named entry's src
        // Set only for a path whose caller allows patterns; add_named() looks for glob characters
        // itself.
        bool patterns = false;
        std::string name, name_where;     // a named entry's name
        std::string resolved;             // a named entry's src as found
    };

    DateRule dates;
    bool strict_names;
    std::vector<Request> requests;
    // folders[0] is the destination itself; the adders pass other folders around as indexes into
    // folders.
    FileTree tree;
    std::set<std::string> placed;    // what named entries place, which walks leave alone
    // Names that DOS or the description's rules do not allow. They do not stop the gathering, so
    // one run can report them all.
    std::vector<std::string> refused;
    std::string failure;             // the first fault that keeps a file from being read
    // Borrowed from the caller of finish() and set there before any adder runs; add_path() and
    // add_package() write to it.
    GatheredFiles *gathered = nullptr;

    // Keeps the first message and returns false, so that a caller can report and leave in one
    // statement.
    bool fail(const std::string &message)
    {
        if (failure.empty())
            failure = message;
        return false;
    }

    bool walk(const std::string &folder, const std::string &shown, const std::string &where, size_t node,
              std::vector<std::pair<dev_t, ino_t>> *ancestors);
    bool add_matches(const std::string &base, const std::string &pattern, const std::string &where, size_t node);
    bool add_package(const std::string &path, const std::string &shown, const std::string &where);
    bool add_path(const Request &request);
    bool add_named(const Request &request);
    std::string find_by_dos_names(const std::string &base, const std::string &src);
};

// Adds the contents of folder beneath node, calling itself for each folder inside. The folder
// itself gets no level here: the caller has already made node for it. ancestors holds the device
// and inode of each folder from the start of the walk down to this one, and the caller must have
// put this one in.
bool FileGatherer::State::walk(const std::string &folder, const std::string &shown, const std::string &where,
                               size_t node, std::vector<std::pair<dev_t, ino_t>> *ancestors)
{
    std::vector<std::string> names;
    int failed;
    if (!folder_names(folder, &names, &failed))
        return fail(where + "folder '" + shown + "' cannot be read: " + strerror(failed));
    std::string canonical = canonical_folder(folder);
    for (const std::string &name : names) {
        // Beneath "." the names are shown bare: "x.dat", not "./x.dat".
        std::string path = folder + "/" + name, child = shown == "." ? name : shown + "/" + name;
        struct stat info;
        // stat follows links, so a linked file or folder is taken as what it points to, and a link
        // that leads nowhere fails the whole walk.
        if (stat(path.c_str(), &info) != 0)
            return fail(where + "folder '" + shown + "': cannot read '" + name + "': " + strerror(errno));
        // A named entry puts this file or folder elsewhere. For a folder this skips all that it
        // holds as well.
        if (placed.count(canonical + "/" + name))
            continue;
        TreeItem item;
        item.source_name = name;
        item.where = where;
        item.dated = true;
        item.stamp = stored_stamp(info.st_mtime, dates);
        if (S_ISDIR(info.st_mode)) {
            // Device and inode identify a folder whatever path led to it, so a link back to a
            // parent is found even though its path is new. Without this the recursion would not
            // end.
            std::pair<dev_t, ino_t> self{info.st_dev, info.st_ino};
            if (std::find(ancestors->begin(), ancestors->end(), self) != ancestors->end())
                return fail(where + "folder '" + child + "' leads back into a folder that holds it (a loop of links)");
            item.source = item.src = child + "/";
            size_t inner = tree.folder(node, folder_key(name), item);
            ancestors->push_back(self);
            bool walked = walk(path, child, where, inner, ancestors);
            // Taken off again so that only true ancestors count: two links side by side to one
            // folder are no loop, and both are walked.
            ancestors->pop_back();
            if (!walked)
                return false;
        } else if (S_ISREG(info.st_mode)) {
            // Anything that is neither a folder nor a regular file, such as a socket or a device,
            // is passed over without a message.
            item.path = path;
            item.source = item.src = child;
            item.identity = canonical + "/" + name;
            tree.folders[node].items.push_back(item);
        }
    }
    return true;
}

bool FileGatherer::State::add_matches(const std::string &base, const std::string &pattern, const std::string &where,
                                      size_t node)
{
    glob_t found;
    std::vector<std::string> matches;
    // Any result but 0, no match included, leaves matches empty and ends in the message below.
    // With no flags set, a wildcard does not match a leading dot, which leaves hidden files out as
    // a walk does.
    if (glob(joined(base, pattern).c_str(), 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i)
            matches.push_back(found.gl_pathv[i]);
        globfree(&found);
    }
    // The order of a folder's walk, not glob's.
    std::sort(matches.begin(), matches.end(), comes_before);
    bool any = false;
    for (const std::string &match : matches) {
        struct stat info;
        // Folders that match are skipped, not walked. A pattern that matches nothing but folders
        // and files placed by named entries therefore fails as if it matched no file.
        if (stat(match.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || placed.count(identity_of(match)))
            continue;
        TreeItem item;
        item.source_name = base_name(match);
        item.path = match;
        item.source = item.src = shown_from(base, match);
        item.where = where;
        item.identity = identity_of(match);
        item.dated = true;
        item.stamp = stored_stamp(info.st_mtime, dates);
        tree.folders[node].items.push_back(item);
        any = true;
    }
    return any || fail(where + "pattern '" + pattern + "' matches no file");
}

// Adds a package's tree beneath the destination, with each file's bytes held in contents and its
// path left empty. Needs gathered to be set.
bool FileGatherer::State::add_package(const std::string &path, const std::string &shown, const std::string &where)
{
    std::vector<ZipMember> members;
    std::string error;
    if (!read_zip(path, shown, [](const std::string &) { return true; }, MAX_PACKAGE_BYTES, &members, &error))
        return fail(where + error);
    gathered->packages.push_back(path);
    // In the order of a folder's walk, whatever the order of the members.
    std::vector<std::pair<std::vector<std::string>, const ZipMember *>> sorted;
    // The pointers lead into members, which must not change from here on.
    for (const ZipMember &member : members)
        sorted.push_back({levels_of(member.path, '/'), &member});
    // Compared level by level, a path sorts before the longer ones that begin with it, so the
    // member "bin/" comes before "bin/x.exe". Members with equal paths keep their order in the
    // ZIP.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                            comes_before);
    });
    for (const auto &entry : sorted) {
        const std::vector<std::string> &levels = entry.first;
        const ZipMember &member = *entry.second;
        // levels_of() drops a leading slash, so an absolute path has to be caught on member.path
        // itself. A colon in the first level catches a drive such as "C:".
        bool outside = member.path[0] == '/' || (!levels.empty() && levels[0].find(':') != std::string::npos);
        for (const std::string &level : levels)
            outside = outside || level == "." || level == "..";
        if (outside)
            return fail(where + shown + ": member '" + member.path + "' leads out of the package");
        // A member path without any level names nothing to add.
        if (levels.empty())
            continue;
        size_t node = 0;
        std::string inner;
        // Goes through the folder levels only: for the file "bin/x.exe" that is "bin", for the
        // folder member "bin/doc/" both "bin" and "bin/doc". It starts at the destination for each
        // member, so a folder is handed to the tree again for each member beneath it.
        for (size_t i = 0; i + (member.is_folder ? 0 : 1) < levels.size(); ++i) {
            inner += levels[i] + "/";
            TreeItem folder;
            folder.source_name = levels[i];
            folder.source = shown + ":" + inner;
            folder.where = where;
            // A folder's own member dates it; one implied by a path is dated by what it holds.
            folder.dated = member.is_folder && i + 1 == levels.size();
            folder.stamp = stored_stamp(member.stamp, dates);
            node = tree.folder(node, folder_key(levels[i]), folder);
        }
        if (member.is_folder)
            continue;
        TreeItem file;
        file.source_name = levels.back();
        file.contents = member.contents;
        // No host path exists for a member, so its identity is the package and the member's path,
        // as in "pkg.zip:bin/x.exe".
        file.source = file.identity = shown + ":" + member.path;
        file.where = where;
        file.dated = true;
        file.stamp = stored_stamp(member.stamp, dates);
        tree.folders[node].items.push_back(file);
    }
    return true;
}

bool FileGatherer::State::add_path(const Request &request)
{
    std::string full = joined(request.base, request.shown), shown = tidy_path(request.shown, request.base);
    // Without patterns, a name such as "a[1].dat" is looked up as it stands.
    if (request.patterns && has_glob_characters(request.shown))
        return add_matches(request.base, request.shown, request.where, 0);
    struct stat info;
    if (stat(full.c_str(), &info) != 0)
        return fail(request.where + "file '" + shown + "' cannot be read: " + strerror(errno));
    if (S_ISDIR(info.st_mode)) {
        // The count before and after shows whether the walk added a file. A folder whose files are
        // all placed by named entries adds none, so it counts as empty too; only the first such
        // folder is kept.
        size_t before = tree.file_count();
        // The starting folder is its own first ancestor, so a link inside that leads back to it is
        // found.
        std::vector<std::pair<dev_t, ino_t>> ancestors{{info.st_dev, info.st_ino}};
        if (!walk(full, shown, request.where, 0, &ancestors))
            return false;
        if (tree.file_count() == before && gathered->empty_folder.empty())
            gathered->empty_folder = shown;
        return true;
    }
    if (!S_ISREG(info.st_mode))
        return fail(request.where + "file '" + shown + "' is not a regular file");
    // A ZIP in a package's layout is read as its tree; any other file,
    // another ZIP too, is packed as it is.
    std::vector<ZipMember> listing;
    std::string unread;
    // The error of this first reading is dropped: a file that cannot be read as a ZIP is simply
    // packed whole. Once the layout is a package's, a fault in add_package() does count.
    if (has_zip_extension(full) && read_zip(full, shown, nullptr, UINT64_MAX, &listing, &unread) &&
        is_package_layout(listing))
        return add_package(full, shown, request.where);
    TreeItem item;
    item.source_name = base_name(full);
    item.path = full;
    item.source = item.src = shown;
    item.where = request.where;
    item.identity = identity_of(full);
    item.dated = true;
    item.stamp = stored_stamp(info.st_mtime, dates);
    tree.folders[0].items.push_back(item);
    return true;
}

// src with levels that are not there found by the DOS names their folders
// give them ("mygame/HI-SCO~1.DAT"); empty when one is none of them.
std::string FileGatherer::State::find_by_dos_names(const std::string &base, const std::string &src)
{
    std::string found = src[0] == '/' ? "/" : base;
    for (const std::string &level : levels_of(src, '/')) {
        // The name as given wins; the DOS names of a folder are worked out only for a level that
        // is not there. For "mygame/hi-sco~1.dat", mygame is found by stat, then the second level
        // is compared in capitals with the DOS names of what mygame holds.
        std::string path = found + "/" + level;
        struct stat info;
        if (stat(path.c_str(), &info) == 0) {
            found = path;
            continue;
        }
        std::vector<std::string> names;
        int failed;
        // Also ends the search when the level before was a file, since that cannot be opened as a
        // folder. Hidden entries are not listed, so they cannot be found by a DOS name.
        if (!folder_names(found, &names, &failed))
            return "";
        std::vector<std::string> dos_names = dos_names_for(names, {});
        auto match = std::find(dos_names.begin(), dos_names.end(), upper_case(level));
        if (match == dos_names.end())
            return "";
        // dos_names stands in the order of names, so the position of the match gives the entry's
        // own name.
        found += "/" + names[(size_t)(match - dos_names.begin())];
    }
    return tidy_path(found);
}

// Checks the name, then the source, and only then adds to the tree. A bad name goes to refused and
// a source that cannot be read to fail(); both return false, and finish() tells them apart by
// whether failure is set.
bool FileGatherer::State::add_named(const Request &request)
{
    std::string name = request.name;
    std::replace(name.begin(), name.end(), '/', '\\');
    std::string at = request.name_where + "name " + toml_string(request.name) + " ";
    if (name.empty() || name[0] == '\\') {
        refused.push_back(at + (name.empty() ? "is empty" : "begins with a backslash") +
                          ": it names a path beneath the destination, such as 'SAVES\\' or 'BIN\\TOOL.EXE'");
        return false;
    }
    bool into_folder = name.back() == '\\';
    std::vector<std::string> levels;
    bool sound = true;
    // "BIN\TOOL.EXE" gives "BIN" from 0 to 3, then "TOOL.EXE" from 4 to 12. For "SAVES\" start
    // becomes 6, the size, so the closing backslash makes no empty level, while a doubled one in
    // the middle does and is refused.
    for (size_t start = 0; start < name.size();) {
        size_t end = std::min(name.find('\\', start), name.size());
        std::string level = name.substr(start, end - start);
        start = end + 1;
        std::string fault = level.empty() ? "is empty" : dos_name_fault_text(level);
        if (!fault.empty())
            refused.push_back(at + (level.size() == name.size() ? "is no DOS 8.3 name: " + fault
                                    : level.empty()             ? "has an empty level"
                                                    : "has the level '" + level + "', which is no DOS 8.3 name: " + fault));
        // The loop goes on after a fault so that each bad level is reported.
        sound = sound && fault.empty();
        levels.push_back(upper_case(level));
    }
    std::string shown =
        request.resolved.empty() ? tidy_path(request.shown, request.base) : shown_from(request.base, request.resolved);
    std::string src_at = request.where + "file '" + shown + "' ";
    // A src that exists is taken literally, even with glob characters in its name; only one that
    // was not found can be a pattern.
    bool pattern = request.resolved.empty() && has_glob_characters(request.shown);
    if (request.resolved.empty() && !pattern)
        return fail(src_at + "cannot be read: No such file or directory");
    struct stat info;
    // For a pattern info stays unfilled, so each later use of it has to be guarded by pattern.
    if (!pattern && stat(request.resolved.c_str(), &info) != 0)
        return fail(src_at + "cannot be read: " + strerror(errno));
    bool folder = pattern || S_ISDIR(info.st_mode);
    if (!pattern && !folder && !S_ISREG(info.st_mode))
        return fail(src_at + "is not a regular file");
    if (pattern && !into_folder) {
        refused.push_back(at + "is a file's, but the pattern " + toml_string(request.shown) +
                          " may match several: name the folder they go into ('" + name + "\\')");
        return false;
    }
    // Held back until the source has been checked, so that a source that cannot be read is
    // reported even when the name is bad too.
    if (!sound)
        return false;

    size_t node = 0;
    // For a file under "BIN\TOOL.EXE" the last level is the file's own name, leaving one folder
    // level. With "BIN\", or with a folder or pattern as src, every level is a folder.
    size_t folder_levels = folder || into_folder ? levels.size() : levels.size() - 1;
    for (size_t i = 0; i < folder_levels; ++i) {
        TreeItem item;
        item.fixed_name = levels[i];
        item.where = request.name_where;
        // Only the last level stands for the src folder and takes its date; the levels above exist
        // by the description's name alone.
        if (folder && !pattern && i + 1 == folder_levels) {
            item.source = item.src = shown + "/";
            item.dated = true;
            item.stamp = stored_stamp(info.st_mtime, dates);
        }
        node = tree.folder(node, fixed_folder_key(levels[i]), item);
    }
    if (pattern)
        return add_matches(request.base, request.shown, request.where, node);
    if (folder) {
        std::vector<std::pair<dev_t, ino_t>> ancestors{{info.st_dev, info.st_ino}};
        return walk(request.resolved, shown, request.where, node, &ancestors);
    }
    TreeItem item;
    item.source_name = base_name(request.resolved);
    // Under a name ending in a backslash the file has no fixed name and goes by its own.
    if (!into_folder)
        item.fixed_name = levels.back();
    item.path = request.resolved;
    item.source = item.src = shown;
    // Messages point to what decides the file's name: src when it keeps its own, otherwise name.
    item.where = into_folder ? request.where : request.name_where;
    item.identity = identity_of(request.resolved);
    item.dated = true;
    item.stamp = stored_stamp(info.st_mtime, dates);
    tree.folders[node].items.push_back(item);
    return true;
}

FileGatherer::FileGatherer(const DateRule &dates, bool strict_names) : state_(new State)
{
    // State gives dates and strict_names no useful values of its own; they must be set before
    // finish() uses them.
    state_->dates = dates;
    state_->strict_names = strict_names;
}

// Defined here because State is complete only in this file, and unique_ptr needs the complete type
// to delete it.
FileGatherer::~FileGatherer() = default;

void FileGatherer::add_path(const std::string &base, const std::string &shown, bool patterns, const std::string &where)
{
    // Filled by position: the values must follow the order of the fields in Request. The disk is
    // not looked at until finish().
    state_->requests.push_back({false, base, shown, where, patterns, "", "", ""});
}

void FileGatherer::add_named(const std::string &base, const std::string &src, const std::string &name,
                             const std::string &src_where, const std::string &name_where)
{
    state_->requests.push_back({true, base, src, src_where, false, name, name_where, ""});
}

// Call it once, after everything has been added: the requests and the tree stay filled afterwards.
bool FileGatherer::finish(GatheredFiles *gathered, std::string *error)
{
    State &state = *state_;
    *gathered = GatheredFiles();
    state.gathered = gathered;
    // What named entries place first: the walks leave it to them.
    for (State::Request &request : state.requests) {
        if (!request.named)
            continue;
        std::string full = joined(request.base, request.shown);
        struct stat info;
        // An existing path is taken before any DOS name. If neither is found, resolved stays
        // empty, and add_named() treats src as a pattern or fails.
        request.resolved = stat(full.c_str(), &info) == 0 ? full : state.find_by_dos_names(request.base, request.shown);
        if (!request.resolved.empty())
            state.placed.insert(identity_of(request.resolved));
    }
    for (const State::Request &request : state.requests) {
        bool added = request.named ? state.add_named(request) : state.add_path(request);
        // A false without a failure means a refused name: the loop goes on, to find the other
        // refused names and any source that cannot be read.
        if (!added && !state.failure.empty()) {
            *error = state.failure;
            return false;
        }
    }
    // Runs even when names have been refused already, and is handed the same list to add to.
    state.tree.lay_out(state.dates, state.strict_names, gathered, &state.refused);
    if (state.refused.empty())
        return true;
    *error = state.refused.size() == 1 ? state.refused[0] : std::to_string(state.refused.size()) + " names are refused:";
    // One refusal is the whole message by itself; several stand on lines of their own below their
    // count.
    for (size_t i = 0; state.refused.size() > 1 && i < state.refused.size(); ++i)
        *error += "\n  " + state.refused[i];
    return false;
}

std::string entry_path(const PlannedFile &file, const std::vector<PlannedFolder> &folders)
{
    // IN_DESTINATION is -1 and must be tested before folder is used as an index.
    return file.folder == IN_DESTINATION ? file.entry_name : folders[(size_t)file.folder].path + "\\" + file.entry_name;
}

std::vector<std::string> levels_of(const std::string &path, char separator)
{
    std::vector<std::string> levels;
    for (size_t start = 0; start < path.size();) {
        size_t end = std::min(path.find(separator, start), path.size());
        // Empty stretches are skipped: "/a//b/" gives "a" and "b", and a path of separators alone
        // gives no levels.
        if (end > start)
            levels.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return levels;
}

std::string directory_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    // A slash at the very front is the root: "/c" gives "/", not an empty path.
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string &path)
{
    size_t slash = path.rfind('/');
    // A path that ends in a slash gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joined(const std::string &base, const std::string &path)
{
    // An absolute path ignores base.
    return tidy_path(base == "." || (!path.empty() && path[0] == '/') ? path : base + "/" + path);
}

bool is_regular_file(const std::string &path, std::string *reason)
{
    struct stat info;
    // stat follows links, so a link to a regular file counts as one. *reason is written only when
    // the answer is false.
    if (stat(path.c_str(), &info) != 0) {
        *reason = strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *reason = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file";
        return false;
    }
    return true;
}
