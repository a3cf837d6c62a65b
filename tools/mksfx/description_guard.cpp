#include "tools/mksfx/description_guard.h"

#include <string.h>

#include <vector>

namespace {

// What the parser takes next where the scan stands.
enum class Place { KEY, VALUE, AFTER_VALUE };

bool is_bare_key_character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The ASCII characters that end a bare value (a number, date or word).
bool ends_value(char c)
{
    return strchr(" \t\r\n\v\f,]}#", c) != nullptr && c != 0;
}

// The scan follows the parser's view of the text only as far as it must:
// whether it stands in a string, a comment, a key, a value or a table
// header, and in which arrays and inline tables. Where the text stops being
// TOML the parser stops with an error at or before the same place.
struct Scan {
    const std::string &text;
    size_t at = 0;
    Place place = Place::KEY;
    std::vector<char> nesting;   // '[' for each open array, '{' for each inline table
    bool in_header = false;
    size_t fault_at = 0;
    const char *fault = nullptr;

    explicit Scan(const std::string &text) : text(text) {}
    bool fail(size_t where, const char *reason)
    {
        fault_at = where;
        fault = reason;
        return false;
    }
    bool at_end(size_t where = SIZE_MAX) const { return (where == SIZE_MAX ? at : where) >= text.size(); }
    char byte(size_t where) const { return where < text.size() ? text[where] : 0; }
    bool in_array() const { return !nesting.empty() && nesting.back() == '['; }
    bool in_table() const { return !nesting.empty() && nesting.back() == '{'; }

    bool string();
    bool escape_in_multi_line_string();
    bool table_header();
    bool bare_value();
    bool step();
};

const char NOT_IN_A_STRING[] = "a character outside ASCII stands outside a string or comment";

// A quoted string from its opening quote on, to behind its end.
bool Scan::string()
{
    char quote = text[at];
    bool multi_line = byte(at + 1) == quote && byte(at + 2) == quote;
    if (!multi_line && byte(at + 1) == quote) {
        at += 2;   // empty
        return true;
    }
    at += multi_line ? 3 : 1;
    while (!at_end()) {
        char c = text[at];
        if (c == quote) {
            size_t run = 1;
            while (multi_line && run < 5 && byte(at + run) == quote)
                ++run;
            if (!multi_line || run >= 3) {
                at += multi_line ? run : 1;
                return true;
            }
            at += run;
        } else if (c == '\\' && quote == '"') {
            if (multi_line) {
                if (!escape_in_multi_line_string())
                    return false;
            } else {
                at += 2;
            }
        } else if (c == '\n' && !multi_line) {
            return true;   // an unterminated string: the parser stops here
        } else {
            ++at;
        }
    }
    return true;
}

// The parser asks whether the character behind the backslash is whitespace,
// and behind a line-ending backslash whether the first character after the
// spaces and line breaks is.
bool Scan::escape_in_multi_line_string()
{
    size_t next = at + 1;
    if ((uint8_t)byte(next) >= 0x80)
        return fail(next, "a character outside ASCII follows a backslash");
    if (!strchr(" \t\r\n", byte(next)) || at_end(next)) {
        at = next + 1;
        return true;
    }
    while (!at_end(next) && strchr(" \t\r\n", text[next]))
        ++next;
    if ((uint8_t)byte(next) >= 0x80)
        return fail(next, "a character outside ASCII begins the line after a line-ending backslash");
    at = next;
    return true;
}

// "[" or "[[" at the start of a line: the key must begin after its blanks.
bool Scan::table_header()
{
    size_t next = at + 1;
    if (byte(next) == '[')
        ++next;
    while (byte(next) == ' ' || byte(next) == '\t')
        ++next;
    char first = byte(next);
    if (!at_end(next) && first != ']' && first != '"' && first != '\'' && !is_bare_key_character(first))
        return fail(next, "a table header must begin with a key");
    in_header = true;
    place = Place::KEY;
    at = next;
    return true;
}

// A number, date, time or word, to the first character that ends a value.
bool Scan::bare_value()
{
    // At least one character: a lone '\v' or '\f' (an error) is passed over.
    size_t start = at;
    do {
        if ((uint8_t)text[at] >= 0x80)
            return fail(at, NOT_IN_A_STRING);
        ++at;
    } while (!at_end() && !ends_value(text[at]));
    if (place != Place::VALUE) {
        place = Place::AFTER_VALUE;
        return true;
    }
    place = Place::AFTER_VALUE;
    // The parser reads a date-time character by character from YYYY-MM-DD
    // on, and guesses one from ten characters of that shape, underscores
    // passed over.
    std::string raw = text.substr(start, at - start), value;
    for (char c : raw)
        if (c != '_')
            value += c;
    bool date = raw.size() >= 10 && raw.find_first_not_of("0123456789-") >= 10 && raw[4] == '-' && raw[7] == '-';
    if (date && raw.size() >= 11 && (raw[10] == 'T' || raw[10] == 't') && (raw.size() == 11 || !is_digit(raw[11])))
        return fail(start, "a date and 'T' must be followed by the time");
    bool shaped = value.size() >= 10 && is_digit(value[0]) && value[4] == '-' && value[7] == '-';
    // Past a space it reads on for the time and then steps back over all it
    // read, which its look-back of 127 characters cannot hold when
    // underscores (never in a date) made the date long.
    if (shaped && value.size() == 10 && raw.size() > 10 && byte(at) == ' ')
        return fail(start, "a date holds no underscores");
    char after = byte(at + 2);
    if (shaped && value.size() == 10 && byte(at) == ' ' && is_digit(byte(at + 1)) &&
        (at_end(at + 2) || ends_value(after) || (uint8_t)after >= 0x80))
        return fail(start, "a date, a space and a single digit are not a date and a time");
    return true;
}

bool Scan::step()
{
    char c = text[at];
    if ((uint8_t)c >= 0x80)
        return fail(at, NOT_IN_A_STRING);
    switch (c) {
    case ' ':
    case '\t':
    case '\r':
        ++at;
        return true;
    case '\n':
        ++at;
        if (in_header || nesting.empty() || in_table()) {
            // An inline table or header across lines is an error already.
            in_header = false;
            nesting.clear();
            place = Place::KEY;
        }
        return true;
    case '#':
        while (!at_end() && text[at] != '\n')
            ++at;
        return true;
    case '"':
    case '\'':
        if (place == Place::AFTER_VALUE)
            break;
        if (place == Place::VALUE)
            place = Place::AFTER_VALUE;
        return string();
    case '=':
        if (place != Place::KEY)
            break;
        place = Place::VALUE;
        ++at;
        return true;
    case '[':
        if (place == Place::KEY && nesting.empty() && !in_header)
            return table_header();
        if (place != Place::VALUE)
            break;
        nesting.push_back('[');
        ++at;
        return true;
    case ']':
        if (in_header) {
            in_header = false;
            at += byte(at + 1) == ']' ? 2 : 1;
            place = Place::AFTER_VALUE;
            return true;
        }
        if (in_array())
            nesting.pop_back();
        place = Place::AFTER_VALUE;
        ++at;
        return true;
    case '{':
        if (place != Place::VALUE)
            break;
        nesting.push_back('{');
        place = Place::KEY;
        ++at;
        return true;
    case '}':
        if (in_array() && place == Place::VALUE)
            return fail(at, "'}' stands where the array expects a value");
        if (in_table())
            nesting.pop_back();
        place = Place::AFTER_VALUE;
        ++at;
        return true;
    case ',':
        if (in_array())
            place = Place::VALUE;
        else if (in_table())
            place = Place::KEY;
        ++at;
        return true;
    default:
        break;
    }
    if (place == Place::KEY) {
        // A bare key, a dot between its parts, or a character the parser
        // refuses where it stands.
        do
            ++at;
        while (is_bare_key_character(c) && !at_end() && is_bare_key_character(text[at]));
        return true;
    }
    return bare_value();
}

} // namespace

bool description_is_parsable(const std::string &text, std::string *fault)
{
    Scan scan(text);
    while (!scan.at_end())
        if (!scan.step())
            break;
    if (!scan.fault)
        return true;
    size_t line = 1, column = 1;
    for (size_t i = 0; i < scan.fault_at; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if (((uint8_t)text[i] & 0xC0) != 0x80) {
            ++column;
        }
    }
    *fault = std::to_string(line) + ":" + std::to_string(column) + ": " + scan.fault;
    return false;
}
