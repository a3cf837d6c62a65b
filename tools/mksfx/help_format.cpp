#include "tools/mksfx/help_format.h"

#include <ctype.h>

#include <sstream>
#include <string>

namespace {

enum {
    HELP_COLUMNS = 80,    // a text terminal's width
    OPTION_COLUMN = 24,   // where the descriptions of options and commands start
    USAGE_INDENT = 7,     // "Usage: "
};

// The columns text takes: its characters, UTF-8's continuation bytes not counted.
size_t columns_of(const std::string &text)
{
    size_t columns = 0;
    for (unsigned char c : text)
        columns += (c & 0xC0) != 0x80;
    return columns;
}

// The words of text filled into lines of HELP_COLUMNS: the first line goes on
// from column start, the others begin with indent blanks. A word wider than
// a line stands alone on its line.
std::string fill_words(const std::string &text, size_t start, size_t indent)
{
    std::string out;
    size_t column = start;
    bool line_has_words = false;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        size_t width = columns_of(word);
        if (line_has_words && column + 1 + width > HELP_COLUMNS) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            line_has_words = false;
        }
        if (line_has_words) {
            out += ' ';
            ++column;
        }
        out += word;
        column += width;
        line_has_words = true;
    }
    return out;
}

// A table's entry: head, then text filled from column on, beside head or,
// when head leaves no gap of two blanks, under it.
std::string table_entry(const std::string &head, const std::string &text, size_t column)
{
    if (text.empty())
        return head + "\n";
    size_t width = columns_of(head);
    std::string gap = width + 2 > column ? "\n" + std::string(column, ' ') : std::string(column - width, ' ');
    return head + gap + fill_words(text, column, column) + "\n";
}

// Each line of text filled as a paragraph of its own, a table's entry
// ("  NAME  text") under its text, any other line under its first character.
std::string fill_paragraphs(const std::string &text)
{
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) {
            out += "\n";
            continue;
        }
        size_t gap = line.find("  ", indent);
        size_t body = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
        if (body != std::string::npos)
            out += table_entry(line.substr(0, gap), line.substr(body), columns_of(line.substr(0, body)));
        else
            out += std::string(indent, ' ') + fill_words(line.substr(indent), indent, indent) + "\n";
    }
    return out;
}

bool takes_value(const CLI::Option *option)
{
    return option->nonpositional() && option->get_expected_max() != 0;
}

// The option as the usage line shows it: its short name, else its long one.
std::string usage_name(const CLI::Option *option)
{
    return option->get_snames().empty() ? "--" + option->get_lnames().front() : "-" + option->get_snames().front();
}

} // namespace

HelpFormatter::HelpFormatter()
{
    label("Positionals", "Arguments");
}

std::string HelpFormatter::make_description(const CLI::App *app) const
{
    return fill_paragraphs(app->get_description());
}

// "Usage: mksfx create -o OUTPUT [OPTIONS] [PATH...]"
std::string HelpFormatter::make_usage(const CLI::App *app, std::string name) const
{
    std::string usage = name;
    bool optional_options = false;
    for (const CLI::Option *option : app->get_options([](const CLI::Option *o) { return o->nonpositional(); })) {
        if (option->get_required())
            usage += " " + usage_name(option) + make_option_opts(option);
        else
            optional_options = true;
    }
    if (optional_options)
        usage += " [OPTIONS]";
    for (const CLI::Option *option : app->get_options([](const CLI::Option *o) { return o->get_positional(); }))
        usage += " " + make_option_usage(option);
    if (!app->get_subcommands([](const CLI::App *) { return true; }).empty())
        usage += app->get_require_subcommand_min() ? " COMMAND" : " [COMMAND]";
    return "Usage: " + fill_words(usage, USAGE_INDENT, USAGE_INDENT) + "\n";
}

std::string HelpFormatter::make_subcommands(const CLI::App *app, CLI::AppFormatMode) const
{
    std::string table;
    for (const CLI::App *command : app->get_subcommands([](const CLI::App *) { return true; }))
        table += make_subcommand(command);
    return table.empty() ? "" : "\nCommands:\n" + table;
}

std::string HelpFormatter::make_subcommand(const CLI::App *command) const
{
    return table_entry("  " + command->get_name(), command->get_description(), OPTION_COLUMN);
}

std::string HelpFormatter::make_option(const CLI::Option *option, bool is_positional) const
{
    std::string name = option->get_name(is_positional, !is_positional);
    if (is_positional && option->get_expected_max() >= CLI::detail::expected_max_vector_size)
        name += "...";
    return table_entry("  " + name + make_option_opts(option), make_option_desc(option), OPTION_COLUMN);
}

std::string HelpFormatter::make_option_opts(const CLI::Option *option) const
{
    if (!takes_value(option))
        return "";
    if (!option->get_option_text().empty())
        return " " + option->get_option_text();
    std::string name = option->get_lnames().empty() ? option->get_snames().front() : option->get_lnames().front();
    for (char &c : name)
        c = c == '-' ? '_' : (char)toupper((unsigned char)c);
    return " " + name;
}

std::string HelpFormatter::make_option_desc(const CLI::Option *option) const
{
    std::string text = option->get_description();
    if (!option->get_default_str().empty())
        text += " (default: " + option->get_default_str() + ")";
    for (const CLI::Option *needed : option->get_needs())
        text += "; only with " + needed->get_name();
    for (const CLI::Option *excluded : option->get_excludes())
        text += "; not with " + excluded->get_name();
    return text;
}

std::string HelpFormatter::make_footer(const CLI::App *app) const
{
    return fill_paragraphs(app->get_footer());
}
