// The message of every usage error that mksfx's parser (CLI11) finds:
// "mksfx: ", the command, the reason, and where help is. An unknown command
// or option names the closest one when it looks like a slip.
#ifndef TOOLS_MKSFX_USAGE_MESSAGE_H
#define TOOLS_MKSFX_USAGE_MESSAGE_H

#include <CLI/CLI.hpp>
#include <string>

// A failure message formatter for CLI::App::failure_message.
std::string usage_message(const CLI::App *app, const CLI::Error &failure);

#endif
