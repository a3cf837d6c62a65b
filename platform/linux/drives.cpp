// Drive letters mapped to host directories, DOS path resolution beneath each
// drive's root, the current drive and each drive's own current directory,
// free space.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "platform/linux/host_internal.h"
#include "platform/linux/system.h"

enum { DRIVE_COUNT = 26 };

struct Drive {
    int root;          // held open (O_PATH) while mapped
    Text root_text;    // its host path as mapped, for chaining; null bytes: not mapped
    Text current;      // below the root, as spelled on the host, "" at the root
};

static Drive drives[DRIVE_COUNT];
static int16_t current_index;        // 0 = A
static int64_t free_bytes_override = -1;

// Directories below the drives' roots that find_place reached, held for the
// run (up to KEPT_LEVELS) and taken again by their identity: an entry of a
// level reached so, a directory rather than a link, is that very directory,
// so the walk from the root need not be made again. Descriptor 0 marks a
// free one (standard input holds 0).
enum { KEPT_LEVELS = 16 };
struct KeptLevel {
    int descriptor;
    uint64_t device, inode;
};
static KeptLevel kept_levels[KEPT_LEVELS];

// The kept level of the directory entry names, else a free one, or null.
static KeptLevel *kept_level(const FileStatus *entry)
{
    KeptLevel *free_level = 0;
    for (KeptLevel &level : kept_levels) {
        if (level.descriptor > 0 && level.device == entry->device && level.inode == entry->inode)
            return &level;
        if (level.descriptor <= 0 && !free_level)
            free_level = &level;
    }
    return free_level;
}

int copy_text(char *target, size_t capacity, const char *text)
{
    size_t length = strlen(text);
    if (length >= capacity)
        return -1;
    memcpy(target, text, length + 1);
    return 0;
}

long text_append(Text *text, const char *bytes, size_t length)
{
    char *grown = (char *)realloc(text->bytes, text->length + length + 1);
    if (!grown)
        return -ENOMEM;
    memcpy(grown + text->length, bytes, length);
    text->bytes = grown;
    text->length += length;
    grown[text->length] = 0;
    return 0;
}

long text_append_component(Text *text, const char *name, size_t length)
{
    long result = text->length ? text_append(text, "/", 1) : 0;
    return result == 0 ? text_append(text, name, length) : result;
}

void text_free(Text *text)
{
    free(text->bytes);
    text->bytes = 0;
    text->length = 0;
}

// drive (null: a letter outside A to Z) unmapped, then mapped to the host
// directory held open as root (taken over; negative: left unmapped).
static void map_drive(Drive *drive, long root, const char *host_directory)
{
    // The levels kept go with any change of the drives, so that a file
    // system unmapped is left free, where host tools and tests map drives
    // again; a stub maps its own before it installs, and what it keeps stays
    // right whatever is mapped, being taken by identity.
    if (HOST_CONTROLS)
        for (KeptLevel &level : kept_levels) {
            if (level.descriptor > 0)
                sys_close(level.descriptor);
            level.descriptor = 0;
        }
    if (drive && drive->root_text.bytes) {
        sys_close(drive->root);
        text_free(&drive->root_text);
        text_free(&drive->current);
    }
    if (drive && root >= 0 && text_append(&drive->root_text, host_directory, strlen(host_directory)) == 0)
        drive->root = (int)root;
    else if (root >= 0)
        sys_close((int)root);
}

void host_map_drive(char letter, const char *host_directory)
{
    unsigned index = (unsigned)(toupper((unsigned char)letter) - 'A');
    map_drive(index < DRIVE_COUNT ? &drives[index] : 0,
              host_directory ? sys_open(host_directory, O_PATH | O_DIRECTORY | O_CLOEXEC) : -ENOENT, host_directory);
}

char map_free_drive(long root, const char *host_directory)
{
    Drive *drive = &drives[DRIVE_COUNT - 1];
    while (drive > &drives[2] && drive->root_text.bytes)
        --drive;
    map_drive(drive > &drives[2] ? drive : 0, root, host_directory);
    return drive > &drives[2] && drive->root_text.bytes ? (char)('A' + (drive - drives)) : 0;
}

// SFX_DRIVES="D=/mnt/data;E=/srv/x": more letters beside C.
static void map_drives_from_environment()
{
    const char *setting = getenv("SFX_DRIVES");
    while (setting && *setting) {
        size_t length = 0;
        while (setting[length] && setting[length] != ';')
            ++length;
        Text directory = {0, 0};
        if (length > 2 && setting[1] == '=' && text_append(&directory, setting + 2, length - 2) == 0)
            host_map_drive(setting[0], directory.bytes);
        text_free(&directory);
        setting += length;
        if (*setting == ';')
            ++setting;
    }
}

void drives_reset()
{
    // The stub's start finds every drive unmapped.
    if (HOST_CONTROLS) {
        for (Drive &drive : drives)
            map_drive(&drive, -ENOENT, 0);
        free_bytes_override = -1;
        host_set_without_openat2(0);
    }
    map_drive(&drives[2], sys_open(".", O_PATH | O_DIRECTORY | O_CLOEXEC), ".");
    map_drives_from_environment();
    current_index = 2;
}

static int is_separator(char character)
{
    return character == '\\' || character == '/';
}

long find_place(const char *dos_path, Place *place)
{
    memset(place, 0, sizeof *place);
    place->directory = -1;
    place->name = ".";
    int index = current_index;
    const char *rest = dos_path;
    if (rest[0] && rest[1] == ':') {
        index = toupper((unsigned char)rest[0]) - 'A';
        rest += 2;
    }
    // An empty text names nothing, as on DOS (not the current directory).
    if (!dos_path[0] || index < 0 || index >= DRIVE_COUNT || !drives[index].root_text.bytes)
        return -ENOENT;
    Drive *drive = &drives[index];
    place->drive = drive;
    place->directory = drive->root;
    // The DOS levels, "." and ".." taken as DOS takes them: never above the root.
    Text *path = &place->path;
    long result = 0;
    if (!is_separator(*rest))
        result = text_append(path, text_of(&drive->current), drive->current.length);
    while (result == 0 && *rest) {
        const char *end = rest;
        while (*end && !is_separator(*end))
            ++end;
        size_t length = (size_t)(end - rest);
        if (length == 2 && rest[0] == '.' && rest[1] == '.') {
            while (path->length && path->bytes[--path->length] != '/') {
            }
            if (path->bytes)
                path->bytes[path->length] = 0;
        } else if (length > 0 && !(length == 1 && rest[0] == '.')) {
            result = text_append_component(path, rest, length);
        }
        rest = *end ? end + 1 : end;
    }
    // Each level is reached from the root anew, unless it is a kept one, and
    // the name after it is spelled in place as that level's directory spells
    // it (in any case, so of the same length), else left as written; so are
    // those after a level that cannot be reached.
    for (char *level = path->bytes; result == 0 && level && *level;) {
        char *end = level;
        while (*end && *end != '/')
            ++end;
        char kept = *end;
        *end = 0;
        char found[NAME_BYTES];
        int matched = match_directory_entry(place->directory, level, found, sizeof found, &place->listed);
        if (matched == 0 && strlen(found) == (size_t)(end - level))
            memcpy(level, found, (size_t)(end - level));
        place->name = level;
        place->absent = matched == 1;
        if (!kept)
            break;
        FileStatus entry, opened;
        KeptLevel *kept_one = matched == 0 &&
                                      sys_status_at(place->directory, level, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                                      is_directory_mode(entry.mode)
                                  ? kept_level(&entry)
                                  : 0;
        if (kept_one && kept_one->descriptor > 0) {
            result = kept_one->descriptor;
        } else {
            result = open_beneath(drive->root, path->bytes, O_PATH | O_DIRECTORY);
            // Kept where it is the directory the entry is, no link followed.
            if (result >= 0 && kept_one && sys_status((int)result, &opened) == 0 && opened.device == entry.device &&
                opened.inode == entry.inode)
                *kept_one = {(int)result, opened.device, opened.inode};
            else
                kept_one = 0;
        }
        *end = kept;
        if (result >= 0) {
            if (place->owns_directory)
                sys_close(place->directory);
            place->directory = (int)result;
            place->owns_directory = !kept_one;
            result = 0;
        }
        level = end + 1;
    }
    return result;
}

void release_place(Place *place)
{
    if (place->owns_directory)
        sys_close(place->directory);
    place->owns_directory = 0;
    text_free(&place->path);
}

long open_place(const Place *place, int flags)
{
    return open_beneath(place->drive->root, text_of(&place->path), flags);
}

long open_dos_path(const char *dos_path, int flags)
{
    Place place;
    long result = find_place(dos_path, &place);
    if (result == 0)
        result = open_place(&place, flags);
    release_place(&place);
    return result;
}

long place_host_path(const Place *place, Text *host_path)
{
    const Text *root = &place->drive->root_text;
    long result = text_append(host_path, root->bytes, root->length);
    if (result == 0 && place->path.length)
        result = text_append_component(host_path, place->path.bytes, place->path.length);
    return result;
}

int host_resolve_path(const char *dos_path, char *host_path, size_t capacity)
{
    Place place;
    Text path = {0, 0};
    long result = find_place(dos_path, &place);
    // A level that cannot be reached still has its name, as written.
    result = place.drive && result != -ENOMEM ? place_host_path(&place, &path) : -1;
    if (result == 0)
        result = copy_text(host_path, capacity, path.bytes);
    text_free(&path);
    release_place(&place);
    return result == 0 ? 0 : -1;
}

int16_t change_directory(const char *path)
{
    Place place;
    long result = find_place(path, &place);
    long directory = result == 0 ? open_place(&place, O_PATH | O_DIRECTORY) : result;
    if (directory >= 0) {
        sys_close((int)directory);
        text_free(&place.drive->current);
        place.drive->current = place.path;
        place.path = {0, 0};
    }
    release_place(&place);
    return directory >= 0 ? 0 : -1;
}

int16_t select_drive(int16_t drive)
{
    if (drive >= 1 && drive <= DRIVE_COUNT && drives[drive - 1].root_text.bytes)
        current_index = (int16_t)(drive - 1);
    return current_drive() + 1 == drive ? 0 : -1;
}

int16_t current_drive()
{
    return current_index;
}

void host_set_free_bytes(int64_t bytes)
{
    free_bytes_override = bytes;
}

// The host's figure saturates at 0xFFFFFFFF: taken modulo 2^32, a large disk
// would show a random small figure and refuse to install.
uint32_t free_bytes(int16_t drive)
{
    uint64_t bytes = 0;
    if (HOST_CONTROLS && free_bytes_override >= 0)
        bytes = (uint64_t)free_bytes_override;
    else if (drive >= 1 && drive <= DRIVE_COUNT && drives[drive - 1].root_text.bytes &&
             sys_free_bytes(drives[drive - 1].root, &bytes) != 0)
        bytes = 0;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)bytes;
}
