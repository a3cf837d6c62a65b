// The layout of mksfx's help pages (CLI11's formatter, reworded): every line
// within 80 columns, an option's value by its name alone, what an option
// needs or rules out said in its description, and the required options in
// the usage line.
#ifndef TOOLS_MKSFX_HELP_FORMAT_H
#define TOOLS_MKSFX_HELP_FORMAT_H

#include <CLI/CLI.hpp>
#include <string>

// Set on the application before its commands are added, which take it over.
//
// An option's value is shown as its option_text(), else as its long name in
// capitals (--output OUTPUT); the parser's own texts (the value's type, a
// validator's range or choices, REQUIRED) never appear. An option's default
// (capture_default_str) ends its description.
//
// Descriptions, footers and the application's description are filled to the
// width, each line of them a paragraph of its own: a line that starts with a
// name and two blanks or more ("  TMPDIR   Where ...") is an entry of a table
// and wraps under its text, any other line under its own first character.
class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter();
    std::string make_description(const CLI::App *app) const override;
    std::string make_usage(const CLI::App *app, std::string name) const override;
    std::string make_subcommands(const CLI::App *app, CLI::AppFormatMode mode) const override;
    std::string make_subcommand(const CLI::App *command) const override;
    std::string make_option(const CLI::Option *option, bool is_positional) const override;
    std::string make_option_opts(const CLI::Option *option) const override;
    std::string make_option_desc(const CLI::Option *option) const override;
    std::string make_footer(const CLI::App *app) const override;
};

#endif
