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
#include "tools/mksfx/plan_files.h"

// The most a description may have, far beyond what the keys and a list of
// files take.
enum { MAX_DESCRIPTION_BYTES = 1024 * 1024 };

// A key that a description (TOML) may hold.
struct DescriptionKey {
    const char *key;            // "final_message"
    const char *help;           // what it sets, and its default unless default_text gives it
    const char *default_text;   // the installer's text when the key is left out, or null
};
extern const DescriptionKey description_keys[14];

// The entry of description_keys for key, or null for a key it lacks.
const DescriptionKey *find_description_key(const std::string &key);

// A description key that an option of `create` sets as well (its help is the key's).
struct KeyOption {
    const char *key;          // "title"
    const char *option;       // "--title"
    const char *value_name;   // "TITLE": the option's value in the help
};
extern const KeyOption key_options[5];

struct PlanRequest {
    std::string description;   // TOML file, "-" for standard input, or empty for none
    std::string output;        // the installer; its name gives the default title and directory
    std::vector<std::pair<std::string, std::string>> settings;   // {key, value} given by key_options
    std::vector<std::string> paths;   // files and folders packed after the description's files
    bool for_dos = true;       // the stub is the DOS one, else a Linux one: what run_after may name
    bool strict_names = false; // names that are no DOS 8.3 names refused, never mapped
};

struct BuildPlan {
    InstallConfig config;    // complete except required_bytes when automatic, and file_count
    bool required_bytes_auto = false;
    std::vector<PlannedFolder> folders;   // the folder table: parents before their children
    std::vector<PlannedFile> files;       // in folder order, each with its folder's index
    std::vector<Renaming> renamings;      // the files and folders given other names than their own
    std::vector<std::string> packages;    // the ZIP packages whose members are packed
    std::string welcome_path;           // the welcome file read, or empty when generated
    std::vector<std::string> warnings;  // mistakes that still make a working installer
};

// Reads and checks everything the request names. Relative paths in a
// description file start from its directory, all others from the current
// one. On failure *error says where ("setup.toml:3:9: 'title' ...", the
// option, or the file) and what is wrong.
bool load_build_plan(const PlanRequest &request, BuildPlan *plan, std::string *error);

// The mistakes of the command line itself, found before a file is read: a
// value that an option cannot take (checked as the description's value is),
// or, without a description, nothing to pack or no name for the installer.
// False with *error naming the option.
bool check_command_line(const PlanRequest &request, std::string *error);

#endif
