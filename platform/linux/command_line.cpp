// The command line behind argument 0, the host's form of options, and the
// host directory of an unattended install mapped as a drive.
#include <string.h>

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "platform/linux/host_internal.h"
#include "platform/linux/system.h"

static char *const *words;
static int32_t word_count;   // counted once, so that a word is found at once

void command_line_reset()
{
    words = 0;
    word_count = 0;
}

void host_set_command_words(char *const *list)
{
    // The kernel passes fewer than 2^31 words: its limit for arguments is
    // far below 2^31 pointers.
    int32_t count = 0;
    while (list && list[count])
        ++count;
    words = list;
    word_count = count;
}

const char *command_word(int32_t index)
{
    return index >= 0 && index < word_count ? words[index] : 0;
}

int16_t dos_option_form()
{
    return 0;
}

// mkdir -p: every missing level in turn, each made in the one before it,
// held open, so the path may be of any length. The last level's
// descriptor, or a negative error number (noted).
static long make_directories(const char *directory)
{
    const char *at = directory;
    long level = *at ? sys_open(*at == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC) : -ENOENT;
    char name[NAME_BYTES];
    while (level >= 0) {
        while (*at == '/')
            ++at;
        size_t length = 0;
        while (at[length] && at[length] != '/')
            ++length;
        if (length == 0)
            return level;
        long next = length < sizeof name ? 0 : -ENAMETOOLONG;
        if (next == 0) {
            memcpy(name, at, length);
            name[length] = 0;
            next = sys_make_directory_at((int)level, name, 0777);
        }
        if (next == 0 || next == -EEXIST)
            next = sys_open_at((int)level, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
        sys_close((int)level);
        level = next;
        at += length;
    }
    return note_failure(level);
}

// The directory becomes the last letter no drive has yet, counted from Z.
int16_t target_destination(const char *target, char *destination, uint16_t capacity)
{
    host_take_error();   // what failed before is not this directory's reason
    char root[] = "Z:\\";
    if (capacity < sizeof root || !(root[0] = map_free_drive(make_directories(target), target)))
        return -1;
    memcpy(destination, root, sizeof root);
    return 0;
}
