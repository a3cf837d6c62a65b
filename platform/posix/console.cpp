// Console output: unbuffered and untranslated, or into a test's buffer.
#include <errno.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/host.h"
#include "platform/posix/host_internal.h"

static char *capture_buffer;
static size_t capture_capacity;
static size_t *capture_length;

void console_reset()
{
    capture_buffer = 0;
    capture_capacity = 0;
    capture_length = 0;
}

void host_capture_console(char *buffer, size_t capacity, size_t *length)
{
    capture_buffer = buffer;
    capture_capacity = buffer ? capacity : 0;
    capture_length = buffer ? length : 0;
    if (capture_length)
        *capture_length = 0;
}

void console_put_char(char character)
{
    if (capture_buffer) {
        if (*capture_length < capture_capacity)
            capture_buffer[(*capture_length)++] = character;
        return;
    }
    // The console shows on the normal screen, never over the installer's.
    terminal_release();
    while (write(1, &character, 1) < 0 && errno == EINTR) {
    }
}
