/*
 * Text of a name is first reduced to one byte per character, so that the tests for DOS's rules can
 * index by character and still report the user's own bytes. The fault finder runs those tests and
 * collects the reasons as phrases. The name giver uses the same finder to decide which sources
 * keep their name, then builds a basis for each of the others and tries tails until one is free.
 * One growing set of given names links the two passes, so their order decides who gets a contested
 * name.
 */
#include "tools/mksfx/dos_names.h"

#include <string.h>

#include <algorithm>
#include <numeric>

#include "installer/entry.h"
#include "tools/mksfx/cp437_text.h"

namespace {

enum { STEM_CHARACTERS = 8, EXTENSION_CHARACTERS = 3 };

// Shown in the fault message only; the test below spells the same punctuation again, so the two
// must change together.
const char NAME_CHARACTERS[] = "letters, digits and !#$%&'()-@^_`{}~";

// A byte no name character is: it stands for a character outside ASCII.
const char OUTSIDE_ASCII = '\x80';

bool is_name_character(char c)
{
    // strchr also finds the terminating NUL, so without the test of c a NUL byte would pass as a
    // name character.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c && strchr("!#$%&'()-@^_`{}~", c));
}

// The name's characters, one byte each: ASCII as it is, any other character
// (or byte of a malformed sequence) OUTSIDE_ASCII.
std::string characters_of(const std::string &name, std::vector<std::string> *shown = nullptr)
{
    std::string characters;
    for (size_t at = 0; at < name.size();) {
        size_t start = at;
        uint32_t point = 0;
        bool decoded = next_code_point(name, &at, &point);
        // A malformed sequence counts as one byte, wherever the decoder left off, so the loop
        // advances and no byte is lost.
        if (!decoded)
            at = start + 1;
        characters += decoded && point < 0x80 ? (char)point : OUTSIDE_ASCII;
        // One entry for each byte in characters, so the same index serves both.
        if (shown)
            shown->push_back(name.substr(start, at - start));
    }
    return characters;
}

bool is_device_stem(const std::string &stem)
{
    // The fault is recognised by its wording, which must stay equal to what dos_name_fault
    // returns.
    const char *fault = dos_name_fault(stem.c_str(), stem.size() + 1);
    return fault && strcmp(fault, "a device name") == 0;
}

// "a space", "'+'", "'é', outside ASCII", "a tab"
std::string character_phrase(char character, const std::string &shown)
{
    if (character == ' ')
        return "a space";
    if (character == OUTSIDE_ASCII)
        return "'" + shown + "', outside ASCII";
    if ((unsigned char)character < 0x20 || character == 0x7F)
        return "control character " + std::to_string((int)character);
    return "'" + shown + "'";
}

std::string counted(size_t count, const char *what)
{
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// The name the source gets when nothing is in its way.
struct Basis {
    std::string stem, extension;
};

// "..my save.tar.gz" loses its dots and space, splits at the last dot and gives stem "MYSAVE_TAR"
// and extension "GZ". The stem keeps its full length, from which free_name sees that it needs a
// tail.
Basis basis_of(const std::string &source)
{
    std::string characters;
    for (char c : characters_of(source))
        if (c != ' ' && !(c == '.' && characters.empty()))
            characters += c;
    characters = upper_case(characters);
    size_t dot = characters.rfind('.');
    Basis basis;
    basis.stem = characters.substr(0, dot);
    if (dot != std::string::npos)
        basis.extension = characters.substr(dot + 1, EXTENSION_CHARACTERS);
    for (std::string *part : {&basis.stem, &basis.extension})
        for (char &c : *part)
            if (!is_name_character(c))
                c = '_';
    // Reached when the source holds nothing but spaces and dots, or nothing at all.
    if (basis.stem.empty())
        basis.stem = "_";
    return basis;
}

std::string joined_name(const std::string &stem, const std::string &extension)
{
    return extension.empty() ? stem : stem + "." + extension;
}

bool is_free(const std::string &name, const std::set<std::string> &taken)
{
    // A name that DOS refuses is passed over like a taken one. The lookup is exact, so an entry in
    // taken blocks a candidate only if it is in capitals too.
    return is_dos_file_name(name.c_str(), name.size() + 1) && !taken.count(name);
}

// The basis itself when it is a free name, else the first free one with a tail.
std::string free_name(const Basis &basis, const std::set<std::string> &taken)
{
    std::string name = joined_name(basis.stem, basis.extension);
    if (basis.stem.size() <= STEM_CHARACTERS && is_free(name, taken))
        return name;
    for (unsigned long number = 1;; ++number) {
        std::string tail = "~" + std::to_string(number);
        // "LONGFILENAME" gives "LONGFI~1" to "LONGFI~9", then "LONGF~10"; a short "AB" becomes
        // "AB~1". The min keeps the unsigned subtraction from wrapping once the tail is longer
        // than 8.
        name = joined_name(basis.stem.substr(0, STEM_CHARACTERS - std::min(tail.size(), (size_t)STEM_CHARACTERS)) + tail,
                           basis.extension);
        if (is_free(name, taken))
            return name;
    }
}

} // namespace

std::string upper_case(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    return text;
}

bool comes_before(const std::string &a, const std::string &b)
{
    std::string upper_a = upper_case(a), upper_b = upper_case(b);
    // The bytes decide only between names that differ in case alone: "README" comes before
    // "readme".
    return upper_a != upper_b ? upper_a < upper_b : a < b;
}

std::vector<std::string> dos_name_faults(const std::string &name)
{
    std::vector<std::string> faults;
    if (name.empty())
        return {"it is empty"};
    std::vector<std::string> shown;
    std::string characters = characters_of(name, &shown);
    size_t dot = characters.rfind('.');
    size_t dots = (size_t)std::count(characters.begin(), characters.end(), '.');

    std::vector<std::string> bad;
    std::vector<size_t> positions;
    for (size_t i = 0; i < characters.size(); ++i) {
        if (characters[i] != '.' && !is_name_character(characters[i])) {
            bad.push_back(character_phrase(characters[i], shown[i]));
            positions.push_back(i + 1);
        }
    }
    if (!bad.empty()) {
        // "a b+c" gives "characters 2 (a space) and 4 ('+') are none that DOS names hold";
        // positions count characters from 1.
        std::string list;
        for (size_t i = 0; i < bad.size(); ++i)
            list += std::string(i == 0 ? "" : i + 1 == bad.size() ? " and " : ", ") + std::to_string(positions[i]) +
                    " (" + bad[i] + ")";
        faults.push_back(std::string(bad.size() == 1 ? "character " : "characters ") + list +
                         (bad.size() == 1 ? " is" : " are") + " none that DOS names hold (" + NAME_CHARACTERS + ")");
    }
    if (dots > 1)
        faults.push_back("it has " + counted(dots, "dot") + "; a DOS name has one, in front of its extension");
    if (dot == 0)
        faults.push_back("it begins with a dot, so its stem is empty");
    else if (dot != std::string::npos && dot + 1 == characters.size())
        faults.push_back("it ends in a dot, so its extension is empty");
    // The stem and extension as the user wrote them, counted in characters.
    size_t stem_characters = dot == std::string::npos ? characters.size() : dot;
    // The stem's length in characters is turned into bytes to cut the UTF-8 name: in "é.txt" it is
    // 1 character but 2 bytes, and the extension starts at byte 3.
    size_t stem_bytes = 0;
    for (size_t i = 0; i < stem_characters; ++i)
        stem_bytes += shown[i].size();
    std::string stem = name.substr(0, stem_bytes);
    if (stem_characters > STEM_CHARACTERS)
        faults.push_back("its stem '" + stem + "' has " + std::to_string(stem_characters) + " characters; at most " +
                         std::to_string((int)STEM_CHARACTERS) + " fit");
    // With a leading dot, as in ".profile", the empty stem is the fault reported, not the long
    // extension as well.
    if (dot != std::string::npos && dot > 0 && characters.size() - dot - 1 > EXTENSION_CHARACTERS)
        faults.push_back("its extension '" + name.substr(stem_bytes + 1) + "' has " +
                         std::to_string(characters.size() - dot - 1) + " characters; at most " +
                         std::to_string((int)EXTENSION_CHARACTERS) + " fit");
    // Asked only of a name without other faults, and in capitals, so that "con" is tested as
    // "CON".
    if (faults.empty() && is_device_stem(upper_case(stem)))
        faults.push_back("'" + upper_case(stem) + "' is a DOS device name, whatever the extension");
    return faults;
}

std::string dos_name_fault_text(const std::string &name)
{
    std::string text;
    for (const std::string &fault : dos_name_faults(name))
        text += (text.empty() ? "" : "; ") + fault;
    return text;
}

std::vector<std::string> dos_names_for(const std::vector<std::string> &sources, const std::set<std::string> &taken)
{
    // Indexes are sorted instead of the names, so each result lands at its source's position.
    std::vector<size_t> order(sources.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return comes_before(sources[a], sources[b]); });
    std::vector<std::string> names(sources.size());
    std::set<std::string> given = taken;
    // First the names that are DOS names already, then the others.
    for (size_t i : order) {
        std::string name = upper_case(sources[i]);
        // The insertion both tests and claims the name, and runs only for a faultless source. Of
        // "README.TXT" and "readme.txt" the first keeps its name; the second fails here and
        // becomes "README~1.TXT" below.
        if (dos_name_faults(sources[i]).empty() && given.insert(name).second)
            names[i] = name;
    }
    for (size_t i : order) {
        // Empty means not yet named: a kept name is never empty, since an empty source has a
        // fault.
        if (!names[i].empty())
            continue;
        names[i] = free_name(basis_of(sources[i]), given);
        given.insert(names[i]);
    }
    return names;
}
