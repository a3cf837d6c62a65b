#include "tools/mksfx/build_plan.h"

#include <glob.h>
#include <string.h>
#include <sys/stat.h>

#include <set>
#include <toml++/toml.h>

#include "platform/posix/host.h"
#include "tools/mksfx/installer_image.h"

namespace {

enum {
    MAX_TITLE_CHARACTERS = 58,       // what fits on the status line beside "Installation Program"
    MAX_DEFAULT_DIR_CHARACTERS = 125, // "C:" goes in front of it in the 128-byte destination text
    WELCOME_ATTRIBUTE = 0x1F,        // bright white on blue
    TAB_WIDTH = 8,
};

// Decodes one UTF-8 character at text[*at]; false on a malformed sequence.
bool next_code_point(const std::string &text, size_t *at, uint32_t *point)
{
    uint8_t lead = (uint8_t)text[*at];
    if (lead < 0x80) {
        *point = lead;
        ++*at;
        return true;
    }
    size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC2 || lead > 0xF4 || *at + needed > text.size())
        return false;
    uint32_t value = lead & (0x7F >> needed);
    for (size_t i = 1; i < needed; ++i) {
        uint8_t next = (uint8_t)text[*at + i];
        if ((next & 0xC0) != 0x80)
            return false;
        value = value << 6 | (next & 0x3F);
    }
    *point = value;
    *at += needed;
    return true;
}

// The code page 437 byte for a printable character, or -1.
int cp437_of(uint32_t point)
{
    if (point >= 0x20 && point < 0x7F)
        return (int)point;
    for (int code = 0x80; code < 256; ++code)
        if (cp437_unicode[code] == point)
            return code;
    // The PC's glyphs for the control codes, and the house at 0x7F.
    for (int code = 1; code < 0x20; ++code)
        if (cp437_unicode[code] == point)
            return code;
    return point == cp437_unicode[0x7F] ? 0x7F : -1;
}

std::string directory_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool read_text_file(const std::string &path, std::string *text)
{
    std::vector<uint8_t> bytes;
    if (!read_whole_file(path, &bytes))
        return false;
    text->assign(bytes.begin(), bytes.end());
    return true;
}

struct TextField {
    const char *key;
    char *field;
    size_t width;
};

// A text key: converted to code page 437 and checked against its field.
bool set_text(const toml::table &table, const TextField &text, std::string *error)
{
    memset(text.field, 0, text.width);
    const toml::node *node = table.get(text.key);
    if (!node)
        return true;
    if (!node->is_string()) {
        *error = std::string("'") + text.key + "' must be a string";
        return false;
    }
    std::string converted;
    size_t column;
    if (!utf8_to_cp437(node->as_string()->get(), &converted, &column)) {
        *error = std::string("'") + text.key + "': character " + std::to_string(column) +
                 " is not a printable code page 437 character";
        return false;
    }
    if (converted.size() + 1 > text.width) {
        *error = std::string("'") + text.key + "' is " + std::to_string(converted.size()) +
                 " characters long; at most " + std::to_string(text.width - 1) + " fit";
        return false;
    }
    memcpy(text.field, converted.data(), converted.size());
    return true;
}

bool is_regular_file(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool has_glob_characters(const std::string &pattern)
{
    return pattern.find_first_of("*?[") != std::string::npos;
}

// One entry of `files`: a file, or a pattern expanded in sorted order.
bool expand_files(const std::string &base, const std::string &entry, std::vector<std::string> *paths,
                  std::string *error)
{
    std::string full = entry.size() && entry[0] == '/' ? entry : base + "/" + entry;
    if (!has_glob_characters(entry)) {
        if (!is_regular_file(full)) {
            *error = "file '" + entry + "' cannot be read (missing or not a regular file)";
            return false;
        }
        paths->push_back(full);
        return true;
    }
    glob_t found;
    int result = glob(full.c_str(), 0, nullptr, &found);
    size_t before = paths->size();
    if (result == 0)
        for (size_t i = 0; i < found.gl_pathc; ++i)
            if (is_regular_file(found.gl_pathv[i]))
                paths->push_back(found.gl_pathv[i]);
    globfree(&found);
    if (paths->size() == before) {
        *error = "pattern '" + entry + "' matches no file";
        return false;
    }
    return true;
}

bool load_welcome(const toml::table &table, const std::string &base, uint8_t *screen, std::string *error)
{
    const toml::node *node = table.get("welcome");
    if (!node) {
        *error = "'welcome' is missing: name a .bin screen image or a text file";
        return false;
    }
    if (!node->is_string()) {
        *error = "'welcome' must be a string";
        return false;
    }
    std::string name = node->as_string()->get();
    std::string path = name.size() && name[0] == '/' ? name : base + "/" + name;
    std::string bytes;
    if (!is_regular_file(path) || !read_text_file(path, &bytes)) {
        *error = "welcome file '" + name + "' cannot be read";
        return false;
    }
    std::string extension = name.size() >= 4 ? name.substr(name.size() - 4) : "";
    for (char &c : extension)
        c = (char)tolower((unsigned char)c);
    if (extension == ".bin") {
        if (bytes.size() != SCREEN_BYTES) {
            *error = "welcome image '" + name + "' has " + std::to_string(bytes.size()) + " bytes; a screen image has " +
                     std::to_string((int)SCREEN_BYTES);
            return false;
        }
        memcpy(screen, bytes.data(), SCREEN_BYTES);
        return true;
    }
    if (!text_to_screen(bytes, screen, error)) {
        *error = "welcome text '" + name + "' " + *error;
        return false;
    }
    return true;
}

const char *const known_keys[] = {
    "title", "default_dir", "run_after", "stop_on_crc_error", "overwrite", "final_message",
    "error_line1", "error_line2", "done_line1", "done_line2", "required_bytes", "welcome", "files",
};

bool load_table(const toml::table &table, const std::string &base, BuildPlan *plan, std::string *error)
{
    for (const auto &item : table) {
        bool known = false;
        for (const char *key : known_keys)
            known = known || item.first.str() == key;
        if (!known) {
            *error = "unknown key '" + std::string(item.first.str()) + "'";
            return false;
        }
    }
    InstallConfig &config = plan->config;
    memset(&config, 0, sizeof config);
    const TextField texts[] = {
        {"title", config.title, sizeof config.title},
        {"default_dir", config.default_dir, sizeof config.default_dir},
        {"run_after", config.run_after, sizeof config.run_after},
        {"final_message", config.final_message, sizeof config.final_message},
        {"error_line1", config.error_line1, sizeof config.error_line1},
        {"error_line2", config.error_line2, sizeof config.error_line2},
        {"done_line1", config.done_line1, sizeof config.done_line1},
        {"done_line2", config.done_line2, sizeof config.done_line2},
    };
    for (const TextField &text : texts)
        if (!set_text(table, text, error))
            return false;
    if (!table.get("title")) {
        *error = "'title' is missing";
        return false;
    }
    if (strlen(config.title) > MAX_TITLE_CHARACTERS) {
        *error = "'title' is " + std::to_string(strlen(config.title)) + " characters long; at most " +
                 std::to_string((int)MAX_TITLE_CHARACTERS) + " fit on the status line";
        return false;
    }
    if (config.default_dir[0] != '\\') {
        *error = "'default_dir' must start with a backslash (a directory without a drive, e.g. '\\APP')";
        return false;
    }
    if (strlen(config.default_dir) > MAX_DEFAULT_DIR_CHARACTERS) {
        *error = "'default_dir' is " + std::to_string(strlen(config.default_dir)) + " characters long; at most " +
                 std::to_string((int)MAX_DEFAULT_DIR_CHARACTERS) + " fit";
        return false;
    }

    if (const toml::node *node = table.get("stop_on_crc_error")) {
        if (!node->is_boolean()) {
            *error = "'stop_on_crc_error' must be true or false";
            return false;
        }
        config.stop_on_crc_error = node->as_boolean()->get() ? 1 : 0;
    }
    config.overwrite_mode = 2;
    if (const toml::node *node = table.get("overwrite")) {
        std::string mode = node->is_string() ? node->as_string()->get() : "";
        if (mode == "skip")
            config.overwrite_mode = 0;
        else if (mode == "replace")
            config.overwrite_mode = 1;
        else if (mode == "newer")
            config.overwrite_mode = 3;
        else if (mode != "ask") {
            *error = "'overwrite' must be \"skip\", \"replace\", \"newer\" or \"ask\"";
            return false;
        }
    }
    plan->required_bytes_auto = true;
    if (const toml::node *node = table.get("required_bytes")) {
        if (node->is_integer()) {
            int64_t bytes = node->as_integer()->get();
            if (bytes < 0 || bytes > 0xFFFFFFFFll) {
                *error = "'required_bytes' must lie between 0 and 4294967295";
                return false;
            }
            config.required_bytes = (uint32_t)bytes;
            plan->required_bytes_auto = false;
        } else if (!node->is_string() || node->as_string()->get() != "auto") {
            *error = "'required_bytes' must be a number of bytes or \"auto\"";
            return false;
        }
    }
    if (!load_welcome(table, base, config.welcome_screen, error))
        return false;

    const toml::array *files = table.get_as<toml::array>("files");
    if (!files) {
        *error = table.get("files") ? "'files' must be a list of file names or patterns" : "'files' is missing";
        return false;
    }
    std::set<std::string> names;
    for (const toml::node &node : *files) {
        if (!node.is_string()) {
            *error = "'files' must hold strings only";
            return false;
        }
        std::vector<std::string> paths;
        if (!expand_files(base, node.as_string()->get(), &paths, error))
            return false;
        for (const std::string &path : paths) {
            PlannedFile file;
            file.path = path;
            std::string reason;
            if (!make_entry_name(base_name(path), &file.entry_name, &reason)) {
                *error = "file '" + path + "': " + reason;
                return false;
            }
            if (!names.insert(file.entry_name).second) {
                *error = "file '" + path + "': a second file named " + file.entry_name + " (names are upper-cased)";
                return false;
            }
            plan->files.push_back(file);
        }
    }
    if (plan->files.size() > 0x7FFF) {
        *error = "'files' names " + std::to_string(plan->files.size()) + " files; at most 32767 fit the file count";
        return false;
    }
    return true;
}

} // namespace

bool utf8_to_cp437(const std::string &text, std::string *converted, size_t *bad_column)
{
    converted->clear();
    size_t column = 1;
    for (size_t at = 0; at < text.size(); ++column) {
        uint32_t point;
        int code = next_code_point(text, &at, &point) ? cp437_of(point) : -1;
        if (code < 0) {
            *bad_column = column;
            return false;
        }
        converted->push_back((char)code);
    }
    return true;
}

std::string cp437_to_utf8(const char *text, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        uint32_t point = cp437_unicode[(uint8_t)text[i]];
        if (point < 0x80) {
            out.push_back((char)point);
        } else if (point < 0x800) {
            out.push_back((char)(0xC0 | point >> 6));
            out.push_back((char)(0x80 | (point & 0x3F)));
        } else {
            out.push_back((char)(0xE0 | point >> 12));
            out.push_back((char)(0x80 | ((point >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (point & 0x3F)));
        }
    }
    return out;
}

bool text_to_screen(const std::string &text, uint8_t screen[SCREEN_BYTES], std::string *error)
{
    for (int cell = 0; cell < SCREEN_COLUMNS * SCREEN_ROWS; ++cell) {
        screen[2 * cell] = ' ';
        screen[2 * cell + 1] = WELCOME_ATTRIBUTE;
    }
    size_t at = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        at = 3;   // byte order mark
    int line = 1;
    int column = 1;
    auto where = [&]() { return "line " + std::to_string(line) + " column " + std::to_string(column); };
    while (at < text.size()) {
        uint32_t point;
        if (!next_code_point(text, &at, &point)) {
            *error = where() + ": not UTF-8";
            return false;
        }
        if (point == '\r' && at < text.size() && text[at] == '\n')
            continue;
        if (point == '\n' || point == '\r') {
            ++line;
            column = 1;
            continue;
        }
        if (line > SCREEN_ROWS) {
            *error = "has more than " + std::to_string((int)SCREEN_ROWS) + " lines";
            return false;
        }
        int code = point == '\t' ? ' ' : cp437_of(point);
        if (code < 0) {
            char hex[16];
            snprintf(hex, sizeof hex, "U+%04X", (unsigned)point);
            *error = where() + ": " + hex + " has no code page 437 character";
            return false;
        }
        int repeat = point == '\t' ? TAB_WIDTH - (column - 1) % TAB_WIDTH : 1;
        for (int i = 0; i < repeat; ++i, ++column) {
            if (column > SCREEN_COLUMNS) {
                *error = "line " + std::to_string(line) + " is wider than " + std::to_string((int)SCREEN_COLUMNS) +
                         " columns";
                return false;
            }
            screen[(line - 1) * SCREEN_COLUMNS * 2 + (column - 1) * 2] = (uint8_t)code;
        }
    }
    return true;
}

bool make_entry_name(const std::string &name, std::string *entry_name, std::string *error)
{
    std::string upper = name;
    for (char &c : upper)
        c = (char)toupper((unsigned char)c);
    if (upper.find_first_of("/\\") != std::string::npos || upper.find(':') != std::string::npos) {
        *error = "'" + name + "' holds a directory or drive; the archive has no directories";
        return false;
    }
    if (upper == "." || upper == ".." || upper.find("..") != std::string::npos) {
        *error = "'" + name + "' is not a file name";
        return false;
    }
    size_t dot = upper.find('.');
    std::string stem = upper.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : upper.substr(dot + 1);
    if (stem.empty() || stem.size() > 8 || extension.size() > 3 || extension.find('.') != std::string::npos ||
        (dot != std::string::npos && extension.empty())) {
        *error = "'" + name + "' is not a DOS 8.3 name (1 to 8 characters, then optionally a dot and 1 to 3)";
        return false;
    }
    static const char *const devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "CLOCK$", "COM1",
                                          "COM2", "COM3", "COM4", "LPT1", "LPT2",   "LPT3"};
    for (const char *device : devices) {
        if (stem == device) {
            *error = "'" + name + "' is a DOS device name; DOS would not write it as a file";
            return false;
        }
    }
    for (char c : stem + extension) {
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("!#$%&'()-@^_`{}~", c);
        if (!allowed || c == 0) {
            *error = "'" + name + "' holds a character DOS file names cannot have";
            return false;
        }
    }
    *entry_name = upper;
    return true;
}

bool load_build_plan(const std::string &config_path, BuildPlan *plan, std::string *error)
{
    std::string text;
    if (!read_text_file(config_path, &text)) {
        *error = config_path + ": cannot be read";
        return false;
    }
    toml::table table;
    try {
        table = toml::parse(text, config_path);
    } catch (const toml::parse_error &failure) {
        *error = config_path + ":" + std::to_string(failure.source().begin.line) + ":" +
                 std::to_string(failure.source().begin.column) + ": " + std::string(failure.description());
        return false;
    }
    plan->files.clear();
    if (!load_table(table, directory_of(config_path), plan, error)) {
        *error = config_path + ": " + *error;
        return false;
    }
    return true;
}
