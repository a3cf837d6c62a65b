// `mksfx create`: an installer from a description and/or files and folders,
// the stub, and the defaults.
#ifndef TOOLS_MKSFX_CREATE_H
#define TOOLS_MKSFX_CREATE_H


#include <string>

#include "tools/mksfx/build_plan.h"

struct CreateOptions {
    PlanRequest request;       // description, output ("-" for standard output), options and paths
    std::string stub_choice;   // a stub's name or path, or empty for the DOS stub
    int level;                 // compression level
    bool quiet = false;        // errors only: no warning, progress or summary
    std::string sign_key;      // secret key that signs the installer, or empty
    std::string password_file; // the key's password, else asked on the terminal
};

// Exit code of the command (console.h).
int create_installer(const CreateOptions &options);

// The same installer made in an unnamed temporary file, for a preview:
// nothing is left behind, and the request's output only gives the defaults
// its name stands for. Its open descriptor (the caller's to close), or -1
// with *error.
int create_unnamed(const CreateOptions &options, std::string *error);

#endif
