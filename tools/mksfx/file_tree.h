// The tree that `mksfx create` gathers beneath the destination: its folders,
// each holding files and folders in the order they came, named as DOS holds
// them once all are in, and laid out as the folder table and the files in
// folder order.
#ifndef TOOLS_MKSFX_FILE_TREE_H
#define TOOLS_MKSFX_FILE_TREE_H

#include <stddef.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/mksfx/plan_files.h"
#include "tools/mksfx/stored_dates.h"

// A file or folder of the tree.
struct TreeItem {
    bool is_folder = false;
    std::string source_name;   // the name it comes by; empty when only the author's name makes it
    std::string fixed_name;    // the DOS name the author gave it, or empty
    std::string path;          // a file's host path; empty when contents holds its bytes
    std::shared_ptr<const std::string> contents;
    std::string source;        // for messages: "mygame/x.dat", "mygame/saves/", "pkg.zip:bin/x.exe"
    std::string src;           // the src a description names it by, or empty when none can
    std::string where;         // the message prefix of what named it
    std::string identity;      // a file itself, for telling two namings of it apart
    bool dated = false;        // a folder can have no date of its own
    FileStamp stamp{};
    size_t contents_at = 0;    // a folder's: its index in FileTree::folders
    std::string name;          // the DOS name it is given
};

struct TreeFolder {
    std::vector<TreeItem> items;             // in the order they came
    std::map<std::string, size_t> folders;   // the folder items by folder_key
};

// Folders that come to the same DOS name as they are are one folder: the
// author's 'SAVES\' is the folder "saves" that a walk finds. A folder whose
// name must be mapped is one only with those of the same source name.
std::string folder_key(const std::string &source_name);
// The key of a folder the author names (a DOS name, in capitals).
std::string fixed_folder_key(const std::string &name);

// A text as a TOML string, as a description would hold it: literal when it can be.
std::string toml_string(const std::string &text);

struct FileTree {
    std::vector<TreeFolder> folders{1};   // [0]: the destination itself

    // The contents of the folder item of key in folders[at], made from
    // folder when there is none, else joined with it: the author's name and
    // the later date win.
    size_t folder(size_t at, const std::string &key, const TreeItem &folder);
    size_t file_count() const;

    // Names every item (the author's names first, then DOS names kept, then
    // the others mapped), dates the folders that have no date of their own
    // by the latest of what they hold, and lays the tree out in *gathered:
    // folders parents first, files in folder order, the renamings. The names
    // refused go into *refused: an author's name given twice in a folder, a
    // file packed twice into one, and with strict_names each one mapped.
    void lay_out(const DateRule &dates, bool strict_names, GatheredFiles *gathered, std::vector<std::string> *refused);

private:
    struct Layout;
    void name_items(TreeFolder *folder);
    void date_folders(size_t at, const DateRule &dates);
    void order(size_t at, int table_index, const std::string &path, const std::string &source_path, Layout *layout);
    void check_names(const TreeFolder &folder, const std::string &path, Layout *layout);
};

#endif
