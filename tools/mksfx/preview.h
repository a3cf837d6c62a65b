// `mksfx preview`: the screens an installer shows, drawn by the stub's own
// code (sfx-preview), on the terminal or as PNG pictures.
#ifndef TOOLS_MKSFX_PREVIEW_H
#define TOOLS_MKSFX_PREVIEW_H

#include <string>
#include <vector>

struct PreviewOptions {
    std::string input;         // an installer, or a description (.toml) to build one from in memory
    std::string directory;     // where the PNG files go; empty: the terminal
    std::string screen;        // one screen's name; empty: all
};

// The screens by name, in the order they are shown; "console" is last.
std::vector<std::string> preview_screen_choices();

// Exit code of the command (console.h).
int preview_installer(const PreviewOptions &options);

#endif
