// The game folder of the tests of trees, as a user would point mksfx at it:
// mygame/ with long names and two that map to one 8.3 stem, a folder with
// a folder in it three levels deep, empty folders and a hidden file; and
// the tree an installer made of it installs, each file and folder with its
// date.
#ifndef TESTS_SUPPORT_GAME_FOLDER_H
#define TESTS_SUPPORT_GAME_FOLDER_H

#include <time.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace game_folder {

struct File {
    std::string source;      // beneath the game folder: "SAVES/Old Saved Games/SLOT0.DAT"
    std::string installed;   // beneath the destination: "SAVES\OLDSAV~1\SLOT0.DAT"
    std::string contents;
    time_t modified;         // on an even second
    FileStamp stamp;         // that moment in UTC, as DOS holds it
};

struct Folder {
    std::string source;      // "SAVES/Old Saved Games"
    std::string installed;   // "SAVES\OLDSAV~1"
    time_t modified;
    FileStamp stamp;
};

// In the installer's order: the destination's own files, then each
// folder's in the table's order.
const std::vector<File> &files();
// In the table's order, parents first.
const std::vector<Folder> &folders();
// The lines create prints for the names it maps, the game folder given as
// "mygame/".
const std::vector<std::string> &renamings();

// Makes the game folder at path, which must not exist yet, every file and
// folder dated.
void make(const std::string &path);

} // namespace game_folder

#endif
