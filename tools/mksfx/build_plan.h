// What `mksfx create` builds: the configuration record and the files to pack,
// read from a setup.toml and checked field by field.
#ifndef TOOLS_MKSFX_BUILD_PLAN_H
#define TOOLS_MKSFX_BUILD_PLAN_H

#include <stdint.h>

#include <string>
#include <vector>

#include "installer/payload.h"

struct PlannedFile {
    std::string path;        // host path of the file to pack
    std::string entry_name;  // its DOS 8.3 name in the archive
};

struct BuildPlan {
    InstallConfig config;    // complete except required_bytes when automatic, and file_count
    bool required_bytes_auto = false;
    std::vector<PlannedFile> files;
};

// Reads and checks the configuration file; paths in it are relative to the
// file itself. On failure *error names the key, line or file at fault.
bool load_build_plan(const std::string &config_path, BuildPlan *plan, std::string *error);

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
