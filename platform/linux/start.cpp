// Start-up and shut-down of the host platform, and the program's own path.
#include <string.h>

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "platform/linux/host_internal.h"
#include "platform/linux/local_time.h"
#include "platform/linux/system.h"

static char program_text[HOST_PATH_BYTES];
static uint32_t start_seed;

void host_set_start_seed(uint32_t seed)
{
    start_seed = seed;
}

uint32_t host_start_seed()
{
    return start_seed;
}

void host_start(const char *argument0)
{
    // The stub starts once, its terminal and keys as their definitions set
    // them; tests and host tools start again.
    if (HOST_CONTROLS) {
        terminal_release();
        keys_reset();
    }
    catch_broken_pipe();
    // A closed standard stream would hand its number to the next file opened,
    // and the keyboard or the console would then read or write that file.
    for (int descriptor = 0; descriptor <= 2; ++descriptor)
        if (system_call(__NR_fcntl, descriptor, F_GETFD) < 0 && sys_open("/dev/null", O_RDWR) != descriptor)
            break;
    size_t length = argument0 ? strlen(argument0) : 0;
    if (length >= sizeof program_text)
        length = 0;
    if (length)
        memcpy(program_text, argument0, length);
    program_text[length] = 0;
    drives_reset();
    files_reset();
    directory_names_reset();
    console_reset();
    video_reset();
    command_line_reset();
    local_time_reset();
}

void host_finish()
{
    terminal_release();
}

const char *program_path()
{
    return program_text;
}
