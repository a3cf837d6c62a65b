// What `mksfx create` builds: the configuration record and the files to pack,
// from a TOML description, the command line's options and paths, and the
// defaults, checked field by field.
#ifndef TOOLS_MKSFX_BUILD_PLAN_H
#define TOOLS_MKSFX_BUILD_PLAN_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "installer/payload.h"

// A key that a description (TOML) may hold.
struct DescriptionKey {
    const char *key;            // "final_message"
    const char *help;           // what it sets, and its default unless default_text gives it
    const char *default_text;   // the installer's text when the key is left out, or null
};
extern const DescriptionKey description_keys[13];

// The entry of description_keys for key, or null for a key it lacks.
const DescriptionKey *find_description_key(const std::string &key);

// A description key that an option of `create` sets as well (its help is the key's).
struct KeyOption {
    const char *key;      // "title"
    const char *option;   // "--title"
};
extern const KeyOption key_options[5];

struct PlanRequest {
    std::string description;   // TOML file, "-" for standard input, or empty for none
    std::string output;        // the installer; its name gives the default title and directory
    std::vector<std::pair<std::string, std::string>> settings;   // {key, value} given by key_options
    std::vector<std::string> paths;   // files and folders packed after the description's files
};

struct PlannedFile {
    std::string path;        // host path of the file to pack
    std::string entry_name;  // its DOS 8.3 name in the archive
};

struct BuildPlan {
    InstallConfig config;    // complete except required_bytes when automatic, and file_count
    bool required_bytes_auto = false;
    std::vector<PlannedFile> files;
    std::string welcome_path;           // the welcome file read, or empty when generated
    std::vector<std::string> warnings;  // mistakes that still make a working installer
};

// Reads and checks everything the request names. Relative paths in a
// description file start from its directory, all others from the current
// one. On failure *error says where ("setup.toml:3:9: 'title' ...", the
// option, or the file) and what is wrong.
bool load_build_plan(const PlanRequest &request, BuildPlan *plan, std::string *error);

// Upper-cases name and checks that it is a DOS 8.3 file name with no
// directory or drive; false with the reason in *error otherwise.
bool make_entry_name(const std::string &name, std::string *entry_name, std::string *error);

// Lays UTF-8 text out on a blue 80x25 screen in code page 437. Characters the
// code page lacks, lines wider than 80 columns and more than 25 lines are
// errors naming the line and column.
bool text_to_screen(const std::string &text, uint8_t screen[SCREEN_BYTES], std::string *error);

// UTF-8 to code page 437 (printable characters only); false with the
// 1-based column of the first character that cannot be converted.
bool utf8_to_cp437(const std::string &text, std::string *converted, size_t *bad_column);

// Code page 437 bytes as UTF-8, for showing stored texts.
std::string cp437_to_utf8(const char *text, size_t length);

#endif
