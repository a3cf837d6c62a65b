/*
 * Turns a request into a checked build plan. Values from the parsed TOML description, the command
 * line and the defaults meet in one map of settings, where the command line beats the description
 * and a default only fills a gap. The settings are then checked and written into the fixed-size
 * configuration record, the files are gathered, and the program to run at the end is checked
 * against them. That order matters: the tree check reads the directory already stored in the
 * record, and the program check needs the finished file list. Each step stops at its first mistake
 * and leaves one message in *error. A lighter entry point checks only the command line, using the
 * same value checks on a throwaway record.
 */
#include "tools/mksfx/build_plan.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <toml++/toml.h>

#include "tools/mksfx/cp437_text.h"
#include "tools/mksfx/description_guard.h"
#include "tools/mksfx/freedos_package.h"
#include "tools/mksfx/input_file.h"
#include "tools/mksfx/target_rules.h"
#include "tools/mksfx/welcome_screen.h"

// An entry with a default text is filled in by gather_settings when the key is absent. One with
// nullptr stays absent, and the code that reads the key decides what that means. A key must be
// listed here to be accepted in a description at all.
const DescriptionKey description_keys[14] = {
    {"title", "Status line of the progress screen, at most 58 characters (default: the one folder's name in capitals, a FreeDOS package's Title and Version, else the output's; required in a description)", nullptr},
    {"default_dir", "Proposed directory '\\DIR', at most 60 characters, each level a DOS 8.3 name, with room for the folders (default: from the title's source, \\FDOS for a FreeDOS package; required in a description)", nullptr},
    {"run_after", "Program started in the destination at the end, without arguments, one the stub can start: for DOS a .COM or .EXE, by its DOS path or its source's (default: none)", nullptr},
    {"stop_on_crc_error", "true: the first damaged file ends the extraction (default: false)", nullptr},
    {"overwrite", "Existing files: skip, replace, newer or ask (default: ask)", nullptr},
    {"final_message", "Console line after the installation", "The installation has finished."},
    {"final_message_ends_line", "true: with run_after, final_message ends with CR LF, so that the program's output starts on a line of its own; it then holds at most 77 characters (default: true)", nullptr},
    {"error_line1", "Message box for a damaged file, first line", "Some files did not arrive intact."},
    {"error_line2", "Message box for a damaged file, second line", "Please copy the installer again and run it once more."},
    {"done_line1", "Completion box, first line", "The installation is complete."},
    {"done_line2", "Completion box, second line", "Press any key to leave the installer."},
    {"required_bytes", "Free bytes the destination must have, or \"auto\" (default: auto, the files' total)", nullptr},
    {"welcome", "A 4,000-byte .bin screen image, .ans ANSI art or UTF-8 text, at most 65,536 bytes (default: made from the title)", nullptr},
    {"files", "Files, folders (with theirs), patterns, FreeDOS package ZIPs and { src, name } entries (name = 'DIR\\NAME.EXT', or 'DIR\\' to keep the names), before the PATHs (required unless PATHs are given)", nullptr},
};

// "title" and "default_dir" must stay in this table: the messages for a missing value build a
// std::string straight from option_of, which is null for a key without an option.
const KeyOption key_options[5] = {
    {"title", "--title", "TITLE"}, {"default_dir", "--dir", "DIR"}, {"welcome", "--welcome", "FILE"},
    {"run_after", "--run", "PROGRAM"}, {"overwrite", "--overwrite", "MODE"},
};

// The result points into the static table, so it stays valid and is not the caller's to free.
const DescriptionKey *find_description_key(const std::string &key)
{
    for (const DescriptionKey &known : description_keys)
        if (key == known.key)
            return &known;
    return nullptr;
}

namespace {

enum {
    MAX_TITLE_CHARACTERS = 58,        // what fits on the status line beside "Installation Program"
    MAX_DEFAULT_DIR_CHARACTERS = 60,  // the dialog's 62-column field holds "C:" and these
    DIRECTORY_NAME_CHARACTERS = 8,    // a DOS name without extension
    // 0x7FFF is 32767: that many files pass load_files, 32768 are refused.
    MAX_FILES = 0x7FFF,               // file_count is a signed 16-bit count
};

// Lower case is not accepted, so callers convert to capitals first. The test for a zero byte is
// needed because strchr also finds the terminator of its string and would count 0 as a name
// character.
bool is_dos_name_character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c && strchr("!#$%&'()-@^_`{}~", c));
}
std::string position(const std::string &file, const toml::source_region &source)
{
    return file + ":" + std::to_string(source.begin.line) + ":" + std::to_string(source.begin.column);
}

// Where a key's value comes from, and the words that name it in messages.
struct Setting {
    // Not owned: it points into the parsed description or into one of the two tables in Settings,
    // so those must live as long as the setting is used.
    const toml::node *node;
    std::string label;   // "setup.toml:3:9: 'title'", "--title", "the title from the output's name"
    std::string base;    // directory that a relative path in the value starts from
};

// The description's keys, overridden by the command line, completed by defaults.
struct Settings {
    std::string description;   // its name in messages, or empty when there is none
    // Option values are stored as TOML string nodes, so that they go through the same checks as
    // values from a description.
    toml::table command_line;
    toml::table defaults;
    // At most one setting for each key. The description is entered first, the command line writes
    // over it, and set_default leaves taken keys alone.
    std::map<std::string, Setting> by_key;

    const Setting *find(const char *key) const
    {
        auto found = by_key.find(key);
        return found == by_key.end() ? nullptr : &found->second;
    }
    void set_default(const char *key, const std::string &value, const std::string &label)
    {
        // The first value wins, so a default must be set after the description and the command
        // line have been entered.
        if (by_key.count(key))
            return;
        defaults.insert_or_assign(key, value);
        // The node is looked up after the insertion, because the setting must point at the copy
        // the table keeps and not at the caller's string.
        by_key[key] = {defaults.get(key), label, "."};
    }
};

// Null for a key that only a description can set, such as "final_message".
const char *option_of(const std::string &key)
{
    for (const KeyOption &option : key_options)
        if (key == option.key)
            return option.option;
    return nullptr;
}

// The output's name without directory and extension: "dist/MyApp.exe" gives "MyApp".
std::string output_stem(const std::string &output)
{
    // Standard output has no name to take a title or directory from.
    if (output == "-")
        return "";
    std::string name = base_name(output);
    size_t dot = name.rfind('.');
    // Only the last extension goes: "a.tar.gz" gives "a.tar". A name whose only dot is its first
    // character, like ".setup", is kept whole instead of becoming empty.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The name of the folder that is the one path given, or empty: "myapp/"
// gives "myapp", "." the current folder's own name.
std::string single_folder_name(const std::vector<std::string> &paths)
{
    struct stat info;
    // The size is tested first, since paths[0] does not exist in an empty list. stat follows
    // symbolic links, so a link to a folder counts as a folder, and a path that cannot be examined
    // simply gives no name.
    if (paths.size() != 1 || stat(paths[0].c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return "";
    std::string path = paths[0];
    // Trailing slashes would hide the last component from base_name. The size test keeps "/"
    // itself from being emptied.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::string name = base_name(path);
    if (name == "." || name == "..") {
        char *resolved = realpath(path.c_str(), nullptr);
        name = resolved ? base_name(resolved) : "";
        // realpath allocates its result when given a null buffer; free accepts the null it returns
        // on failure.
        free(resolved);
    }
    return name == "/" ? "" : name;
}

// The message for a key that has no value without a description.
std::string needed_option(const char *key)
{
    // The key must be one that key_options lists, because a null option cannot be made into a
    // string.
    return std::string(option_of(key)) +
           " is needed: neither a description, a single folder nor the output's name gives one";
}

// Without a description a single folder gives the title (in capitals, as DOS
// shows a program's name) and the directory; else the output's name gives
// the title, and it (or, for standard output, the title) the directory. A
// FreeDOS package, a folder or a ZIP, goes where FreeDOS keeps them, with
// its LSM file's title when it has one.
void set_name_defaults(const PlanRequest &request, Settings *settings)
{
    PackageFacts package;
    std::string unread;   // a ZIP that cannot be read is refused with the files
    if (request.paths.size() == 1)
        package_facts(request.paths[0], MAX_TITLE_CHARACTERS, &package, &unread);
    std::string folder = single_folder_name(request.paths);
    // A ZIP package is no folder, so its own file name stands in for one: "edit.zip" gives "edit",
    // and from there on it is treated like a folder's name.
    if (folder.empty() && package.is_package)
        folder = output_stem(request.paths[0]);
    // Only a folder's or package's name is put in capitals for the title. "myapp/" gives the title
    // "MYAPP", while the output "dist/MyApp.exe" keeps "MyApp".
    std::string stem = folder.empty() ? output_stem(request.output) : upper_case(folder);
    const char *source = package.is_package ? "the package's name" : folder.empty() ? "the output's name" : "the folder's name";
    if (!package.title.empty())
        settings->set_default("title", package.title, "the title from the package's LSM file");
    else if (!stem.empty())
        settings->set_default("title", stem, std::string("the title from ") + source);
    if (package.is_package) {
        settings->set_default("default_dir", FREEDOS_DIRECTORY, "the directory of FreeDOS packages");
        // The directory is the same for all packages, so nothing is derived from the name.
        return;
    }
    // Looked up only now, so that it finds a title given with --title. It matters when there is no
    // stem, as with output "-".
    const Setting *title = settings->find("title");
    std::string name = !stem.empty() ? stem : title && title->node->is_string() ? title->node->as_string()->get() : "";
    std::string directory;
    // Characters that DOS names lack are dropped, not replaced, and the rest is cut at eight.
    // "MyApp-1.0" gives "MYAPP-10", and the title "My App 2" gives "MYAPP2".
    for (char c : upper_case(name))
        if (is_dos_name_character(c) && directory.size() < DIRECTORY_NAME_CHARACTERS)
            directory += c;
    // A name without one usable character sets no default, and required then reports that --dir is
    // needed.
    if (!directory.empty())
        settings->set_default("default_dir", "\\" + directory,
                              stem.empty() ? "the directory from the title" : std::string("the directory from ") + source);
}

// Every key given must be in key_options, since its option name becomes the label. If an option is
// repeated, the last value wins, and by_key is refreshed each time because the assignment may
// replace the node it pointed to.
void add_command_line(const PlanRequest &request, Settings *settings)
{
    for (const auto &given : request.settings) {
        settings->command_line.insert_or_assign(given.first, given.second);
        settings->by_key[given.first] = {settings->command_line.get(given.first), option_of(given.first), "."};
    }
}

// The settings keep pointers into the description's table, so the caller must keep that table
// alive and unchanged while it uses them.
bool gather_settings(const PlanRequest &request, const toml::table &description, const std::string &base,
                     Settings *settings, std::string *error)
{
    for (const auto &item : description) {
        std::string key(item.first.str());
        // An unknown key is an error, so that a misspelt one is not silently ignored.
        if (!find_description_key(key)) {
            *error = position(settings->description, item.first.source()) + ": unknown key '" + key + "'";
            return false;
        }
        settings->by_key[key] = {&item.second, position(settings->description, item.second.source()) + ": '" + key + "'",
                                 base};
    }
    // Must come after the loop above, to override the description, and before the defaults, which
    // skip keys that already have a value.
    add_command_line(request, settings);
    for (const DescriptionKey &known : description_keys)
        if (known.default_text)
            settings->set_default(known.key, known.default_text, std::string("the default '") + known.key + "'");
    // With a description, title and default_dir get no default from names: they must stand in it
    // or on the command line, else load_config reports them missing.
    if (request.description.empty())
        set_name_defaults(request, settings);
    return true;
}

// Null, with *error set, when the key has no value. The message names the option alone, or the
// description and the option when there is a description.
const Setting *required(const Settings &settings, const char *key, std::string *error)
{
    const Setting *setting = settings.find(key);
    if (!setting)
        *error = settings.description.empty() ? needed_option(key)
                                              : settings.description + ": '" + key + "' is missing (or give " + option_of(key) + ")";
    return setting;
}

struct TextField {
    const char *key;
    // Points into the configuration record that is being filled.
    char *field;
    size_t width;        // of the field, terminator included
    size_t limit;        // characters that may be used
    // Ends the sentence "at most 58 ...", so it must read on from a number.
    const char *reason;  // why the limit is what it is
};

// A text key: converted to code page 437 and checked against its limit.
bool set_text(const Settings &settings, const TextField &text, std::string *error)
{
    // Clearing the whole field first gives an absent key an empty text, and supplies the
    // terminator and zero padding behind a shorter one.
    memset(text.field, 0, text.width);
    const Setting *setting = settings.find(text.key);
    if (!setting)
        return true;
    if (!setting->node->is_string()) {
        *error = setting->label + " must be a string";
        return false;
    }
    std::string converted;
    size_t column;
    if (!utf8_to_cp437(setting->node->as_string()->get(), &converted, &column)) {
        *error = setting->label + ": character " + std::to_string(column) +
                 " is not a printable code page 437 character";
        return false;
    }
    // One byte is kept for the terminator. A caller with no tighter limit passes the field's own
    // size: a field of 80 bytes with limit 80 takes 79 characters. The length is that of the
    // converted text, where "ü" is one byte although UTF-8 needs two.
    size_t limit = std::min(text.limit, text.width - 1);
    if (converted.size() > limit) {
        *error = setting->label + " is " + std::to_string(converted.size()) + " characters long; at most " +
                 std::to_string(limit) + " " + text.reason;
        return false;
    }
    memcpy(text.field, converted.data(), converted.size());
    return true;
}

// The welcome screen: from the file the setting names (a .bin screen image,
// .ans art, else UTF-8 text), or generated from the title when there is none.
bool load_welcome(const Setting *welcome, const char *title, uint8_t screen[SCREEN_BYTES], std::string *path,
                  std::string *error)
{
    // An empty path tells the caller that the screen was generated, so no earlier value may
    // remain.
    path->clear();
    if (!welcome) {
        generate_welcome(title, screen);
        return true;
    }
    if (!welcome->node->is_string()) {
        *error = welcome->label + " must be a string";
        return false;
    }
    std::string name = welcome->node->as_string()->get();
    *path = joined(welcome->base, name);
    if (load_welcome_file(*path, name, screen, error))
        return true;
    *error = welcome->label + ": " + *error;
    return false;
}

// The installer writes a chained program's output right behind the closing
// text, in the run with screens with no line end between them: unless the
// description says otherwise, CR LF within the field ends the text's line.
// An empty text leaves the program on the line the installer started on,
// which is a line of its own. A text without room for the two is refused
// rather than cut: either cut would lose what the author wrote.
bool end_final_message_line(const Settings &settings, InstallConfig *config, std::string *error)
{
    const Setting *key = settings.find("final_message_ends_line");
    // Checked before the early return below, so that a value of the wrong type is reported even
    // when there is no program to run.
    if (key && !key->node->is_boolean()) {
        *error = key->label + " must be true or false";
        return false;
    }
    size_t length = strlen(config->final_message);
    // An absent key counts as true.
    if (!config->run_after[0] || length == 0 || (key && !key->node->as_boolean()->get()))
        return true;
    // Room for the terminator and the two bytes of CR LF: an 80-byte field leaves 77 characters,
    // the figure given in the key's help.
    size_t limit = sizeof config->final_message - 1 - 2;
    if (length > limit) {
        *error = settings.find("final_message")->label + " is " + std::to_string(length) + " characters long; at most " +
                 std::to_string(limit) + " leave room for the CR LF that ends its line before the chained program's output (or set "
                 "final_message_ends_line = false)";
        return false;
    }
    // No terminator is written: set_text has zeroed the field, and the limit leaves at least one
    // of those zeros behind the CR LF.
    memcpy(config->final_message + length, "\r\n", 2);
    return true;
}

// The values that take no file: the texts in code page 437 within their
// limits, the directory as DOS takes it, the overwrite mode.
bool check_values(const Settings &settings, InstallConfig *config, std::string *error)
{
    const TextField texts[] = {
        {"title", config->title, sizeof config->title, MAX_TITLE_CHARACTERS, "fit on the status line"},
        {"default_dir", config->default_dir, sizeof config->default_dir, MAX_DEFAULT_DIR_CHARACTERS,
         "fit beside \"C:\" in the destination dialog and in DOS's current directory of 64 bytes"},
        {"run_after", config->run_after, sizeof config->run_after, sizeof config->run_after, "fit"},
        {"final_message", config->final_message, sizeof config->final_message, sizeof config->final_message, "fit"},
        {"error_line1", config->error_line1, sizeof config->error_line1, sizeof config->error_line1, "fit"},
        {"error_line2", config->error_line2, sizeof config->error_line2, sizeof config->error_line2, "fit"},
        {"done_line1", config->done_line1, sizeof config->done_line1, sizeof config->done_line1, "fit"},
        {"done_line2", config->done_line2, sizeof config->done_line2, sizeof config->done_line2, "fit"},
    };
    // The first text that fails ends the check, so the order of the table decides which of several
    // mistakes is reported.
    for (const TextField &text : texts)
        if (!set_text(settings, text, error))
            return false;
    // Must follow the loop, because it reads final_message and run_after from the record and not
    // from the settings.
    if (!end_final_message_line(settings, config, error))
        return false;
    // The directory may be absent when only the command line is checked and a description is still
    // to supply it.
    if (const Setting *default_dir = settings.find("default_dir")) {
        // This also refuses an empty directory, whose first byte is the terminator.
        if (config->default_dir[0] != '\\') {
            *error = default_dir->label + " must start with a backslash (a directory without a drive, e.g. '\\APP')";
            return false;
        }
        std::string fault = default_dir_fault(config->default_dir);
        if (!fault.empty()) {
            *error = default_dir->label + " " + fault;
            return false;
        }
    }
    // 2 stands for "ask" in the table below, the mode used when the key is left out.
    config->overwrite_mode = 2;
    if (const Setting *setting = settings.find("overwrite")) {
        static const std::pair<const char *, uint8_t> modes[] = {{"skip", 0}, {"replace", 1}, {"newer", 3}, {"ask", 2}};
        // A value that is no string becomes "", which matches no mode, so one message covers both
        // mistakes.
        std::string mode = setting->node->is_string() ? setting->node->as_string()->get() : "";
        auto found = std::find_if(std::begin(modes), std::end(modes), [&](const auto &m) { return mode == m.first; });
        if (found == std::end(modes)) {
            *error = setting->label + " must be \"skip\", \"replace\", \"newer\" or \"ask\"";
            return false;
        }
        config->overwrite_mode = found->second;
    }
    return true;
}

bool load_config(const Settings &settings, BuildPlan *plan, std::string *error)
{
    InstallConfig &config = plan->config;
    // What is not set later, such as file_count or an automatic required_bytes, is thus zero.
    memset(&config, 0, sizeof config);
    const Setting *title = required(settings, "title", error);
    // Looked up only when the title was found, so that its message does not replace the one about
    // the title.
    const Setting *default_dir = title ? required(settings, "default_dir", error) : nullptr;
    if (!default_dir || !check_values(settings, &config, error))
        return false;

    if (const Setting *setting = settings.find("stop_on_crc_error")) {
        if (!setting->node->is_boolean()) {
            *error = setting->label + " must be true or false";
            return false;
        }
        config.stop_on_crc_error = setting->node->as_boolean()->get() ? 1 : 0;
    }
    plan->required_bytes_auto = true;
    if (const Setting *setting = settings.find("required_bytes")) {
        const toml::node *node = setting->node;
        if (node->is_integer()) {
            int64_t bytes = node->as_integer()->get();
            // The range is tested in 64 bits before the cast, which would otherwise turn
            // 4294967296 into 0.
            if (bytes < 0 || bytes > 0xFFFFFFFFll) {
                *error = setting->label + " must lie between 0 and 4294967295";
                return false;
            }
            config.required_bytes = (uint32_t)bytes;
            plan->required_bytes_auto = false;
        } else if (!node->is_string() || node->as_string()->get() != "auto") {
            *error = setting->label + " must be a number of bytes or \"auto\"";
            return false;
        }
    }
    // Comes after check_values, because a generated screen uses the title as converted into the
    // record.
    return load_welcome(settings.find("welcome"), config.title, config.welcome_screen, &plan->welcome_path, error);
}

// { src = 'path/any-name', name = 'DIR\NAME.EXT' }: a file, a folder's
// contents or a pattern's files under the author's DOS names.
bool add_named(const toml::table &entry, const std::string &base, const std::string &description,
               FileGatherer *gatherer, std::string *error)
{
    std::string where = position(description, entry.source()) + ": ";
    // Unknown keys are looked for first, so a misspelt "nmae" is named itself instead of being
    // reported as a missing name.
    for (const auto &item : entry) {
        if (item.first.str() != "src" && item.first.str() != "name") {
            *error = position(description, item.first.source()) + ": unknown key '" + std::string(item.first.str()) +
                     "' in a renamed entry (it takes src and name)";
            return false;
        }
    }
    const toml::node *src = entry.get("src");
    const toml::node *name = entry.get("name");
    if (!src || !name || !src->is_string() || !name->is_string() || src->as_string()->get().empty()) {
        *error = where + "a renamed entry needs src and name, both strings, and src not empty";
        return false;
    }
    // The positions of both values go along, so that a later message can point at the one at
    // fault.
    gatherer->add_named(base, src->as_string()->get(), name->as_string()->get(),
                        position(description, src->source()) + ": ", position(description, name->source()) + ": ");
    return true;
}

bool load_files(const PlanRequest &request, const Settings &settings, const toml::table &description,
                const std::string &base, BuildPlan *plan, std::string *error)
{
    DateRule dates;
    if (!date_rule_from_environment(&dates, error))
        return false;
    FileGatherer gatherer(dates, request.strict_names);
    const toml::node *files = description.get("files");
    // A description may leave out 'files' only when the command line names paths.
    if (!settings.description.empty() && !files && request.paths.empty()) {
        *error = settings.description + ": 'files' is missing";
        return false;
    }
    if (files) {
        std::string label = position(settings.description, files->source()) + ": 'files'";
        if (!files->is_array()) {
            *error = label + " must be a list of files, folders, patterns or { src, name } entries";
            return false;
        }
        for (const toml::node &node : *files->as_array()) {
            std::string where = position(settings.description, node.source()) + ": ";
            if (node.is_string())
                gatherer.add_path(base, node.as_string()->get(), true, where);
            else if (!node.is_table() || !add_named(*node.as_table(), base, settings.description, &gatherer, error)) {
                // For a table, add_named has already written the more exact message, which must
                // not be overwritten.
                if (!node.is_table())
                    *error = where + "an element of 'files' must be a string or { src, name }";
                return false;
            }
        }
    }
    // Paths from the command line come after the description's files and start from the current
    // directory, not from the description's.
    for (const std::string &path : request.paths)
        gatherer.add_path(".", path, false, "");
    GatheredFiles gathered;
    // Mistakes in the paths handed over above surface here, since the add calls return nothing
    // that is checked.
    if (!gatherer.finish(&gathered, error))
        return false;
    plan->folders = std::move(gathered.folders);
    plan->files = std::move(gathered.files);
    plan->renamings = std::move(gathered.renamings);
    plan->packages = std::move(gathered.packages);
    // The list has been moved into the plan, so the plan's copy is tested; gathered.empty_folder
    // was not moved and can still be read for the message.
    if (plan->files.empty()) {
        *error = !gathered.empty_folder.empty()
                     ? "nothing to pack: folder '" + gathered.empty_folder +
                           "' holds no files (hidden ones, whose names start with a dot, are left out)"
                     : "nothing to pack: " + std::string(files ? "'files' gives no file" : "name files or folders") +
                           (settings.description.empty() ? "" : " in " + settings.description);
        return false;
    }
    if (plan->files.size() > MAX_FILES) {
        *error = "there are " + std::to_string(plan->files.size()) + " files; at most " +
                 std::to_string((int)MAX_FILES) + " fit the file count";
        return false;
    }
    // Needs the directory that load_config stored in the record. The setting exists by then,
    // because load_config fails without one.
    std::string fault = tree_fault(plan->config.default_dir, plan->folders, plan->files);
    if (!fault.empty()) {
        *error = settings.find("default_dir")->label + " " + fault;
        return false;
    }
    return true;
}

// A run_after program that the stub cannot start is an error; one it will
// not find among the entries draws a warning. One named by its source's
// name is stored as the installer finds it.
bool check_run_after(const Settings &settings, bool for_dos, BuildPlan *plan, std::string *error)
{
    const Setting *run_after = settings.find("run_after");
    if (!run_after)
        return true;
    // The value is known to be a string here, because check_values has refused anything else.
    ChainVerdict verdict =
        check_chained_program(run_after->node->as_string()->get(), plan->files, plan->folders, for_dos);
    // Kept even when a fault follows; a warning alone does not fail the build.
    if (!verdict.warning.empty())
        plan->warnings.push_back(run_after->label + " " + verdict.warning);
    if (!verdict.entry.empty()) {
        // The text as given may be longer than the entry's path, and its tail would otherwise
        // remain behind the new text.
        memset(plan->config.run_after, 0, sizeof plan->config.run_after);
        memcpy(plan->config.run_after, verdict.entry.data(), verdict.entry.size());
    }
    if (verdict.fault.empty())
        return true;
    *error = run_after->label + " " + verdict.fault;
    return false;
}

} // namespace

bool load_build_plan(const PlanRequest &request, BuildPlan *plan, std::string *error)
{
    Settings settings;
    toml::table description;
    std::string base = ".";
    // check_run_after appends to this list, so a plan used before must not bring its old warnings
    // along.
    plan->warnings.clear();
    if (!request.description.empty()) {
        bool from_input = request.description == "-";
        settings.description = from_input ? "standard input" : request.description;
        // A description from standard input has no directory of its own, so its relative paths
        // start from the current one.
        if (!from_input)
            base = directory_of(request.description);
        std::string text, reason;
        if (!(from_input ? read_input_stream(STDIN_FILENO, MAX_DESCRIPTION_BYTES, &text, &reason)
                         : read_input_file(request.description, MAX_DESCRIPTION_BYTES, &text, &reason))) {
            *error = settings.description + ": cannot be read: " + reason;
            return false;
        }
        std::string fault;
        // Runs before the parser, so that text the guard refuses never reaches toml::parse.
        if (!description_is_parsable(text, &fault)) {
            *error = settings.description + ":" + fault;
            return false;
        }
        try {
            // The parser reports a syntax error by throwing; the handler turns it into the same
            // "file:line:column: reason" form as the other messages.
            description = toml::parse(text, settings.description);
        } catch (const toml::parse_error &failure) {
            *error = position(settings.description, failure.source()) + ": " + std::string(failure.description());
            return false;
        }
    }
    // Evaluation stops at the first failure, so each step can rely on the ones before it and
    // *error keeps the first message.
    if (!gather_settings(request, description, base, &settings, error) || !load_config(settings, plan, error) ||
        !load_files(request, settings, description, base, plan, error))
        return false;
    return check_run_after(settings, request.for_dos, plan, error);
}

bool check_command_line(const PlanRequest &request, std::string *error)
{
    Settings settings;
    add_command_line(request, &settings);
    // With a description, the title, directory and files may still come from it, so only the
    // values of the options given are checked.
    if (request.description.empty()) {
        if (request.paths.empty()) {
            *error = "nothing to pack: name files or folders, or a description with -c";
            return false;
        }
        set_name_defaults(request, &settings);
        // The names are tried for defaults first, so this fails only when neither the options nor
        // a package, folder or output name gives a value.
        for (const char *key : {"title", "default_dir"})
            if (!required(settings, key, error))
                return false;
    }
    // Left uninitialised, which works because check_values clears or sets each field before
    // reading it. A check added there must keep to that, or it would read garbage here.
    InstallConfig scratch;
    return check_values(settings, &scratch, error);
}
