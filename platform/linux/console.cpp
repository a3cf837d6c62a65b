// Console and error output: unbuffered, shown in code page 437 on a
// terminal and untranslated elsewhere; the console also into a test's buffer.
#include "platform/platform.h"
#include "platform/linux/host.h"
#include "platform/linux/host_internal.h"
#include "platform/linux/system.h"

static char *capture_buffer;
static size_t capture_capacity;
static size_t *capture_length;
static int console_is_terminal;
static int error_is_terminal;

void console_reset()
{
    console_is_terminal = is_terminal(1);
    error_is_terminal = is_terminal(2);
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

// A terminal shows code page 437 as the screen does, control codes as their
// glyphs (an escape sequence cannot steer it); other output gets the bytes
// as they are.
static void put_shown(int descriptor, int terminal, char character)
{
    char bytes[3];
    size_t length = 1;
    uint8_t code = (uint8_t)character;
    bytes[0] = character;
    if (terminal && !(code == '\r' || code == '\n' || code == '\b' || code == '\t'))
        length = encode_utf8(cp437_point(code), bytes);
    sys_write_all(descriptor, bytes, length);
}

void console_put_char(char character)
{
    console_write(&character, 1);
}

// A terminal takes each byte in its own form; other output the bytes as
// they are, at once.
void console_write(const char *bytes, uint16_t count)
{
    if (HOST_CONTROLS && capture_buffer) {
        for (uint16_t at = 0; at < count && *capture_length < capture_capacity; ++at)
            capture_buffer[(*capture_length)++] = bytes[at];
        return;
    }
    // The console shows on the normal screen, never over the installer's.
    terminal_release();
    if (!console_is_terminal)
        sys_write_all(1, bytes, count);
    else
        for (uint16_t at = 0; at < count; ++at)
            put_shown(1, 1, bytes[at]);
}

void error_put_char(char character)
{
    put_shown(2, error_is_terminal, character);
}

const char *console_line_end()
{
    return "\n";
}
