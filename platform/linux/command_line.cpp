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
    command_line_reset();
    words = list;
    // The kernel passes fewer than 2^31 words: its limit for arguments is
    // far below 2^31 pointers.
    while (words && words[word_count])
        ++word_count;
}

const char *command_word(int32_t index)
{
    return index >= 0 && index < word_count ? words[index] : 0;
}

int16_t dos_option_form()
{
    return 0;
}

// mkdir -p: every missing level in turn; 0 when the whole path is a
// directory, else -1 with the failure noted.
static int make_directories(const char *directory)
{
    char path[HOST_PATH_BYTES];
    size_t length = strlen(directory);
    if (length == 0 || length >= sizeof path)
        return (int)note_failure(length ? -ENAMETOOLONG : -ENOENT);
    memcpy(path, directory, length + 1);
    for (size_t at = 1; at <= length; ++at) {
        if (path[at] != '/' && path[at] != 0)
            continue;
        char kept = path[at];
        path[at] = 0;
        long made = sys_make_directory_at(AT_FDCWD, path, 0777);
        if (made != 0 && made != -EEXIST)
            return (int)note_failure(made);
        path[at] = kept;
    }
    FileStatus info;
    long found = note_failure(sys_status_at(AT_FDCWD, path, &info, 0));
    if (found == 0 && !is_directory_mode(info.mode))
        found = note_failure(-ENOTDIR);
    return found == 0 ? 0 : -1;
}

// The directory becomes the last letter no drive has yet, counted from Z.
int16_t target_destination(const char *target, char *destination, uint16_t capacity)
{
    host_take_error();   // what failed before is not this directory's reason
    if (capacity < 4 || make_directories(target) != 0)
        return -1;
    char root[] = "Z:\\";
    char resolved[HOST_PATH_BYTES];
    for (; root[0] > 'C'; --root[0]) {
        if (host_resolve_path(root, resolved, sizeof resolved) == 0)
            continue;
        host_map_drive(root[0], target);
        memcpy(destination, root, sizeof root);
        return 0;
    }
    return -1;
}
