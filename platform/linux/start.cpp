// Start-up and shut-down of the host platform, and the program's own path.
#include <string.h>

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "platform/linux/host_internal.h"
#include "platform/linux/local_time.h"
#include "platform/linux/system.h"

static Text program_copy;
static const char *program_text = "";
static const char *program_file;
static uint32_t start_seed;

void host_set_start_seed(uint32_t seed)
{
    start_seed = seed;
}

uint32_t host_start_seed()
{
    return start_seed;
}

void host_set_program_file(const char *path)
{
    program_file = path;
}

// Without /proc (an empty root) the kernel's link is missing: the path it
// was started by stands in.
long open_program_file(int flags)
{
    long descriptor = program_file ? sys_open(program_file, flags) : -ENOENT;
    return descriptor >= 0 ? descriptor : sys_open(program_path(), flags);
}

void host_start(const char *argument0)
{
    // The stub starts once, its terminal, keys, kept names, command line,
    // zone and clock as their definitions set them; tests and host tools
    // start again.
    if (HOST_CONTROLS) {
        terminal_release();
        keys_reset();
        directory_names_reset();
        command_line_reset();
        local_time_reset();
        clock_reset();
    }
    catch_broken_pipe();
    // A closed standard stream would hand its number to the next file opened,
    // and the keyboard or the console would then read or write that file.
    for (int descriptor = 0; descriptor <= 2; ++descriptor)
        if (system_call(__NR_fcntl, descriptor, F_GETFD) < 0 && sys_open("/dev/null", O_RDWR) != descriptor)
            break;
    // Copied, for callers whose text goes; as given where there is no heap
    // to copy it into, and by the stub, whose text stays for the process.
    program_text = argument0 ? argument0 : "";
    if (HOST_CONTROLS) {
        text_free(&program_copy);
        if (text_append(&program_copy, program_text, strlen(program_text)) == 0)
            program_text = program_copy.bytes;
    }
    drives_reset();
    files_reset();
    console_reset();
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
