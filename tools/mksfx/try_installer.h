// `mksfx try`: an installer run as its users will run it, on a fresh drive
// C: (or one kept from an earlier try) that shows afterwards where its files
// went. A DOS installer runs in DOSBox, a Linux one on this terminal
// (natively, or under qemu-user for another architecture).
#ifndef TOOLS_MKSFX_TRY_INSTALLER_H
#define TOOLS_MKSFX_TRY_INSTALLER_H

#include <string>
#include <vector>

struct TryOptions {
    std::string installer;
    std::vector<std::string> arguments;   // passed to the installer
    std::string keep;                     // a new or empty folder to keep drive C: in, or empty
    std::string drive;                    // an existing folder that is drive C: as it is, or empty
    int timeout = -1;                     // seconds until the run is stopped; 0: never, -1: the default
};

// The seconds a DOS installer may take in DOSBox without a window, where
// it takes no keys.
enum { HEADLESS_TIMEOUT_SECONDS = 300 };

// The installer's own exit status (or errorlevel) once it has run; 1 when it
// could not be run, 2 for arguments it cannot be given; 128 and the signal's
// number when an interrupt ended the try.
int try_installer(const TryOptions &options);

#endif
