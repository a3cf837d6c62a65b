/*
 * Builds the folder tree as an index-linked vector and turns it into the flat lists of files and
 * folders in a plan. Callers first grow the tree through folder(), which finds or makes a
 * subfolder and hands back its index. lay_out() then names the items folder by folder, dates the
 * undated folders and walks from the destination down. That order matters, since the walk copies
 * the finished names and stamps. Names that cannot stand are gathered as messages while the walk
 * goes on, so one run reports them together.
 */
#include "tools/mksfx/file_tree.h"

#include <set>

#include "tools/mksfx/dos_names.h"

// What stays the same through the whole recursion of order(); the two pointers are the caller's
// and are only appended to.
struct FileTree::Layout {
    bool strict_names;
    GatheredFiles *gathered;
    std::vector<std::string> *refused;
};

std::string folder_key(const std::string &source_name)
{
    // The two prefixes keep the kinds of key apart: "saves" and "Saves" both become "=SAVES" and
    // meet the key of an author's SAVES, while a name with faults keeps its exact case behind "~"
    // and joins only its own spelling.
    return dos_name_faults(source_name).empty() ? fixed_folder_key(upper_case(source_name)) : "~" + source_name;
}

std::string fixed_folder_key(const std::string &name)
{
    return "=" + name;
}

std::string toml_string(const std::string &text)
{
    // A TOML literal string has no escapes, so backslashes in a DOS path can stay single here; a
    // quote or line break forces the escaped form below.
    if (text.find_first_of("'\n\r\t") == std::string::npos)
        return "'" + text + "'";
    std::string quoted = "\"";
    for (char c : text) {
        const char *escape = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
        if (escape)
            quoted += escape;
        else
            quoted += (c == '"' || c == '\\' ? "\\" : "") + std::string(1, c);
    }
    return quoted + "\"";
}

size_t FileTree::folder(size_t at, const std::string &key, const TreeItem &folder)
{
    auto found = folders[at].folders.find(key);
    if (found == folders[at].folders.end()) {
        TreeItem item = folder;
        item.is_folder = true;
        // Taken before the vector grows, so it is the index of the folder added next. An index
        // stays good when emplace_back moves the elements, which a reference into folders would
        // not; hence folders[at] is looked up afresh afterwards.
        item.contents_at = folders.size();
        folders.emplace_back();
        folders[at].folders[key] = folders[at].items.size();
        folders[at].items.push_back(item);
        return item.contents_at;
    }
    TreeItem &item = folders[at].items[found->second];
    if (!folder.fixed_name.empty())
        item.fixed_name = folder.fixed_name;
    // An undated newcomer never clears a date, and an earlier one never replaces a later one.
    if (folder.dated && (!item.dated || is_later(folder.stamp, item.stamp))) {
        item.stamp = folder.stamp;
        item.dated = true;
    }
    // The first source and src that are not empty stay, so messages name the folder as it first
    // came.
    if (item.source.empty())
        item.source = folder.source;
    if (item.src.empty())
        item.src = folder.src;
    return item.contents_at;
}

size_t FileTree::file_count() const
{
    size_t count = 0;
    for (const TreeFolder &folder : folders)
        for (const TreeItem &item : folder.items)
            count += !item.is_folder;
    return count;
}

void FileTree::lay_out(const DateRule &dates, bool strict_names, GatheredFiles *gathered,
                       std::vector<std::string> *refused)
{
    for (TreeFolder &folder : folders)
        name_items(&folder);
    date_folders(0, dates);
    Layout layout{strict_names, gathered, refused};
    order(0, IN_DESTINATION, "", "", &layout);
}

void FileTree::name_items(TreeFolder *folder)
{
    // Being a set, it merges an author's name given twice; both items still get that name, and
    // check_names() refuses the second.
    std::set<std::string> taken;
    std::vector<std::string> sources;
    for (const TreeItem &item : folder->items) {
        if (!item.fixed_name.empty())
            taken.insert(item.fixed_name);
        else
            sources.push_back(item.source_name);
    }
    std::vector<std::string> names = dos_names_for(sources, taken);
    size_t next = 0;
    // Relies on dos_names_for() answering in the order of sources: next advances only for items
    // without a fixed name, the same test that filled the list.
    for (TreeItem &item : folder->items)
        item.name = item.fixed_name.empty() ? names[next++] : item.fixed_name;
}

void FileTree::date_folders(size_t at, const DateRule &dates)
{
    for (TreeItem &item : folders[at].items) {
        if (!item.is_folder)
            continue;
        // Inner folders go first, so their stamps are settled when this folder takes the latest of
        // its contents.
        date_folders(item.contents_at, dates);
        if (item.dated)
            continue;
        // The starting point for the comparison, and what an empty folder without a date ends up
        // with.
        item.stamp = stored_stamp((time_t)0, dates);
        for (const TreeItem &inner : folders[item.contents_at].items)
            if (is_later(inner.stamp, item.stamp))
                item.stamp = inner.stamp;
        item.dated = true;
    }
}

// The files and folders beneath folders[at] in folder order (path: its DOS
// path with a closing '\'; source_path: the same by the sources' names).
void FileTree::order(size_t at, int table_index, const std::string &path, const std::string &source_path,
                     Layout *layout)
{
    // Done before going deeper, so a folder's refusals precede those of the folders beneath it.
    check_names(folders[at], path, layout);
    for (const TreeItem &item : folders[at].items) {
        if (item.is_folder)
            continue;
        PlannedFile file;
        file.path = item.path;
        file.contents = item.contents;
        file.entry_name = item.name;
        // The caller's position in the folder table, or IN_DESTINATION at the root.
        file.folder = table_index;
        file.stamp = item.stamp;
        file.source = item.source;
        file.source_path = source_path + item.source_name;
        layout->gathered->files.push_back(file);
    }
    for (const TreeItem &item : folders[at].items) {
        if (!item.is_folder)
            continue;
        PlannedFolder folder;
        folder.path = path + item.name;
        folder.stamp = item.stamp;
        folder.source = item.source;
        layout->gathered->folders.push_back(folder);
        // The folder was just pushed, so size - 1 is its own index; the recursion adds its
        // descendants after it, which keeps parents ahead of children.
        order(item.contents_at, (int)layout->gathered->folders.size() - 1, folder.path + "\\",
              source_path + (item.source_name.empty() ? item.fixed_name : item.source_name) + "/", layout);
    }
}

// The names of one folder (path: its DOS path with a closing '\', empty for
// the destination) as they stand once given.
void FileTree::check_names(const TreeFolder &folder, const std::string &path, Layout *layout)
{
    // emplace() keeps the first holder of a key, so a third duplicate is also reported against the
    // first.
    std::map<std::string, const TreeItem *> fixed, packed;
    for (const TreeItem &item : folder.items) {
        std::string dos_path = path + item.name + (item.is_folder ? "\\" : "");
        if (!item.fixed_name.empty()) {
            auto first = fixed.emplace(item.name, &item);
            if (!first.second)
                layout->refused->push_back(item.where + (item.is_folder || first.first->second->is_folder
                                                             ? "a file and a folder named " + path + item.name
                                                             : "a second file named " + dos_path +
                                                                   " (names are upper-cased)"));
        }
        if (!item.identity.empty()) {
            auto first = packed.emplace(item.identity, &item);
            // The cut drops the last two characters of the prefix, its closing punctuation, so it
            // can stand inside the parentheses.
            const std::string &other = first.first->second->where;
            if (!first.second)
                layout->refused->push_back(item.where + "file '" + item.source + "' is packed twice into " +
                                           (path.empty() ? "the destination" : path) + " (also by " +
                                           (other.empty() ? "the command line" : other.substr(0, other.size() - 2)) +
                                           ")");
        }
        // Upper-casing alone is no renaming: "readme.txt" stored as README.TXT passes without a
        // word.
        if (!item.fixed_name.empty() || item.name == upper_case(item.source_name))
            continue;
        if (!layout->strict_names) {
            layout->gathered->renamings.push_back({item.source, dos_path});
            continue;
        }
        std::string fault = dos_name_fault_text(item.source_name);
        // A name without faults of its own was mapped because another item has it, so that item is
        // looked up for the message.
        if (fault.empty()) {
            const TreeItem *holder = nullptr;
            for (const TreeItem &other : folder.items)
                if (other.name == upper_case(item.source_name))
                    holder = &other;
            fault = "its name " + upper_case(item.source_name) + " is " +
                    (holder && !holder->source.empty() ? "also that of " + holder->source : "taken");
        }
        std::string advice = item.src.empty() ? "a description cannot name a ZIP's member: rename it in the package"
                                              : "a description may name it { src = " + toml_string(item.src) +
                                                    ", name = " + toml_string(dos_path) + " }";
        layout->refused->push_back(item.where + item.source + ": " + fault +
                                   "\n    --strict-names keeps it from becoming " + dos_path + "; " + advice);
    }
}
