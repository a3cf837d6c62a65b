#include "tools/mksfx/usage_message.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The edits that turn a into b: a letter put in, left out or changed.
size_t edit_distance(const std::string &a, const std::string &b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "; did you mean 'list'?" for the name closest to word, when it is near
// enough to be a slip of the fingers; else empty.
std::string suggestion(const std::string &word, const std::vector<std::string> &names)
{
    const std::string *best = nullptr;
    size_t best_distance = std::max<size_t>(2, word.size() / 3) + 1;
    for (const std::string &name : names) {
        size_t distance = edit_distance(word, name);
        if (distance < best_distance) {
            best = &name;
            best_distance = distance;
        }
    }
    return best ? "; did you mean '" + *best + "'?" : "";
}

// The names of a command's options, as they are typed.
std::vector<std::string> option_names(const CLI::App &command)
{
    std::vector<std::string> names;
    for (const CLI::Option *option : command.get_options()) {
        for (const std::string &name : option->get_lnames())
            names.push_back("--" + name);
        for (const std::string &name : option->get_snames())
            names.push_back("-" + name);
    }
    return names;
}

std::string joined_names(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// What a word the parser could not place is: an unknown option, else an
// argument too many.
std::string misplaced(const std::string &word, const CLI::App &command)
{
    if (word.size() > 1 && word[0] == '-') {
        std::string name = word.substr(0, word.find('='));
        return "unknown option '" + name + "'" + suggestion(name, option_names(command));
    }
    return "unexpected argument '" + word + "'";
}

} // namespace

std::string usage_message(const CLI::App *app, const CLI::Error &failure)
{
    std::vector<CLI::App *> parsed = app->get_subcommands();
    const CLI::App *command = parsed.empty() ? nullptr : parsed[0];
    std::string reason = failure.what();
    if (!command) {
        std::vector<std::string> names;
        for (const CLI::App *known : app->get_subcommands([](const CLI::App *) { return true; }))
            names.push_back(known->get_name());
        std::vector<std::string> words = app->remaining();
        if (!words.empty() && words[0][0] != '-')
            reason = "unknown command '" + words[0] + "'" + suggestion(words[0], names);
        else if (!words.empty())
            reason = misplaced(words[0], *app);
        else if (dynamic_cast<const CLI::RequiredError *>(&failure))
            reason = "a command is needed: " + joined_names(names);
    } else if (dynamic_cast<const CLI::ExtrasError *>(&failure) && !command->remaining().empty()) {
        reason = misplaced(command->remaining()[0], *command);
        if (command->get_name() == "try" && command->remaining()[0][0] == '-')
            reason += " (the installer's own options go after --)";
    }
    std::string name = command ? command->get_name() : "";
    return "mksfx: " + (command ? name + ": " : "") + reason + "\nTry 'mksfx " + (command ? name + " " : "") +
           "--help' for more information.\n";
}

