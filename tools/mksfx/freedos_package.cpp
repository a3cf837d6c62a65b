#include "tools/mksfx/freedos_package.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "tools/mksfx/cp437_text.h"
#include "tools/mksfx/dos_names.h"
#include "tools/mksfx/input_file.h"

const char FREEDOS_DIRECTORY[] = "\\FDOS";

namespace {

enum { MAX_LSM_BYTES = 64 * 1024 };

const char APPINFO[] = "APPINFO";

// "appinfo/foo.lsm": an LSM file directly in the APPINFO folder.
bool is_lsm_member(const std::string &path)
{
    size_t slash = path.find('/');
    return slash != std::string::npos && upper_case(path.substr(0, slash)) == APPINFO &&
           path.find('/', slash + 1) == std::string::npos && path.size() - slash - 1 > 4 &&
           upper_case(path.substr(path.size() - 4)) == ".LSM";
}

// The folder's entry that is the APPINFO folder, or empty.
std::string appinfo_folder(const std::string &folder)
{
    DIR *directory = opendir(folder.c_str());
    if (!directory)
        return "";
    std::string found;
    while (const dirent *item = readdir(directory)) {
        struct stat info;
        if (upper_case(item->d_name) == APPINFO && stat((folder + "/" + item->d_name).c_str(), &info) == 0 &&
            S_ISDIR(info.st_mode) && (found.empty() || comes_before(item->d_name, found)))
            found = item->d_name;
    }
    closedir(directory);
    return found.empty() ? "" : folder + "/" + found;
}

std::string trimmed(const std::string &text)
{
    size_t start = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    return start == std::string::npos ? "" : text.substr(start, end - start + 1);
}

// The text with a code page 437 glyph for every character: UTF-8 where it
// is UTF-8, any other byte taken as code page 437; control codes as spaces,
// characters without a glyph as '?'. Its characters one by one in *characters.
std::string displayable(const std::string &text, std::vector<std::string> *characters)
{
    characters->clear();
    for (size_t at = 0; at < text.size();) {
        size_t start = at;
        uint32_t point;
        std::string character;
        if (!next_code_point(text, &at, &point)) {
            at = start + 1;
            character = cp437_to_utf8(&text[start], 1);
        } else if (point < 0x20 || point == 0x7F) {
            character = " ";
        } else {
            character = text.substr(start, at - start);
            std::string converted;
            size_t column;
            if (!utf8_to_cp437(character, &converted, &column))
                character = "?";
        }
        characters->push_back(character);
    }
    std::string joined;
    for (const std::string &character : *characters)
        joined += character;
    return joined;
}

} // namespace

bool is_package_layout(const std::vector<ZipMember> &members)
{
    for (const ZipMember &member : members) {
        size_t slash = member.path.find('/');
        if (slash != std::string::npos && upper_case(member.path.substr(0, slash)) == APPINFO)
            return true;
    }
    return false;
}

std::string lsm_title(const std::string &text, size_t limit)
{
    std::string title, version, *current = nullptr;
    bool have_title = false, have_version = false;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            if (current && !trimmed(line).empty())
                *current += (current->empty() ? "" : " ") + trimmed(line);
            continue;
        }
        current = nullptr;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string field = upper_case(trimmed(line.substr(0, colon)));
        bool *seen = field == "TITLE" ? &have_title : field == "VERSION" ? &have_version : nullptr;
        if (!seen || *seen)
            continue;   // another field, or one given twice: the first counts
        *seen = true;
        current = field == "TITLE" ? &title : &version;
        *current = trimmed(line.substr(colon + 1));
    }
    std::vector<std::string> title_characters, version_characters;
    title = displayable(title, &title_characters);
    version = displayable(version, &version_characters);
    if (title.empty())
        return "";
    if (version.empty() || version_characters.size() + 2 > limit)
        version_characters.clear();
    size_t room = limit - (version_characters.empty() ? 0 : version_characters.size() + 1);
    std::string result;
    for (size_t i = 0; i < title_characters.size() && i < room; ++i)
        result += title_characters[i];
    result = trimmed(result);
    if (!version_characters.empty())
        result += " " + version;
    return result;
}

bool package_facts(const std::string &path, size_t title_limit, PackageFacts *facts, std::string *error)
{
    *facts = PackageFacts();
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return true;
    std::vector<std::string> lsm_files;
    std::string lsm_text;
    if (S_ISDIR(info.st_mode)) {
        std::string appinfo = appinfo_folder(path);
        if (appinfo.empty())
            return true;
        facts->is_package = true;
        if (DIR *directory = opendir(appinfo.c_str())) {
            while (const dirent *item = readdir(directory))
                if (is_lsm_member(std::string(APPINFO) + "/" + item->d_name))
                    lsm_files.push_back(item->d_name);
            closedir(directory);
        }
        std::sort(lsm_files.begin(), lsm_files.end(), comes_before);
        std::string reason;
        for (const std::string &name : lsm_files)
            if (read_input_file(appinfo + "/" + name, MAX_LSM_BYTES, &lsm_text, &reason))
                break;
    } else if (S_ISREG(info.st_mode) && has_zip_extension(path)) {
        std::vector<ZipMember> members;
        if (!read_zip(path, path, is_lsm_member, UINT64_MAX, &members, error))
            return false;
        facts->is_package = is_package_layout(members);
        const ZipMember *first = nullptr;
        for (const ZipMember &member : members)
            if (member.contents && member.size <= MAX_LSM_BYTES && (!first || comes_before(member.path, first->path)))
                first = &member;
        if (first)
            lsm_text = *first->contents;
    }
    facts->title = facts->is_package ? lsm_title(lsm_text, title_limit) : "";
    return true;
}
