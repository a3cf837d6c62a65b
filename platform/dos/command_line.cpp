// The command tail of the PSP cut into words, the DOS form of options, and
// the destination of an unattended install.
#include <string.h>

#include "platform/dos/dos.h"
#include "platform/platform.h"

enum {
    PSP_TAIL_LENGTH = 0x80,
    PSP_TAIL_TEXT = 0x81,
    TAIL_CAPACITY = 127,
    // Every character a word of its own, each with its terminator, and the
    // empty word that ends the list.
    WORDS_BYTES = 2 * TAIL_CAPACITY + 1,
};

static char words[WORDS_BYTES];   // the words one behind the other, each ended by a NUL

void record_command_tail()
{
    uint8_t length = far_read_byte(dos_psp_segment, PSP_TAIL_LENGTH);
    if (length > TAIL_CAPACITY)
        length = TAIL_CAPACITY;
    uint16_t used = 0;
    for (uint8_t at = 0; at < length; ++at) {
        char character = (char)far_read_byte(dos_psp_segment, (uint16_t)(PSP_TAIL_TEXT + at));
        if (character == '\r')
            break;
        int in_word = used > 0 && words[used - 1] != 0;
        if (character == ' ' || character == '\t') {
            if (in_word)
                words[used++] = 0;
            continue;
        }
        // "/Q/T" holds two switches.
        if (character == '/' && in_word)
            words[used++] = 0;
        words[used++] = character;
    }
    if (used > 0 && words[used - 1] != 0)
        words[used++] = 0;
    words[used] = 0;
}

const char *command_word(int32_t index)
{
    if (index < 0)
        return 0;
    const char *word = words;
    for (; index > 0 && *word; --index)
        word += strlen(word) + 1;
    return *word ? word : 0;
}

int16_t dos_option_form()
{
    return 1;
}

int16_t target_destination(const char *target, char *destination, uint16_t capacity)
{
    size_t length = strlen(target);
    if (length >= capacity)
        return -1;
    memcpy(destination, target, length + 1);
    keep_start_state();
    return 0;
}
