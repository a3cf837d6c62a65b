// Start-up and shut-down of the host platform, and the program's own path.
#include <string.h>

#include "platform/platform.h"
#include "platform/posix/host.h"
#include "platform/posix/host_internal.h"

// Keeps a copy of the program's path and returns the host's modules to their initial state, so
// host_start can be called repeatedly.
static char program_text[HOST_PATH_BYTES];

void host_start(const char *argument0)
{
    terminal_release();
    size_t length = argument0 ? strlen(argument0) : 0;
    // A path that does not fit is stored as empty rather than cut short.
    if (length >= sizeof program_text)
        length = 0;
    if (length)
        memcpy(program_text, argument0, length);
    program_text[length] = 0;
    drives_reset();
    files_reset();
    console_reset();
    keys_reset();
    video_reset();
}

void host_finish()
{
    terminal_release();
}

const char *program_path()
{
    return program_text;
}
