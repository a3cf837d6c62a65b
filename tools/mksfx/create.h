// `mksfx create`: an installer from a description, the stub and the files.
#ifndef TOOLS_MKSFX_CREATE_H
#define TOOLS_MKSFX_CREATE_H

#include <string>

struct CreateOptions {
    std::string config_path;   // the TOML description
    std::string output;        // the installer to write
    std::string stub_choice;   // a stub's path, "dos", or empty for the host stub
    int level;                 // compression level
};

// Exit code of the command (console.h).
int create_installer(const CreateOptions &options);

#endif
