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

enum {
    DRIVE_COUNT = 26,
    LINKS_FOLLOWED = 40,   // as the kernel allows in one path
};

struct Drive {
    int mapped;
    int root_open;                   // root_descriptor holds the root, opened O_PATH
    int root_descriptor;
    char root[HOST_PATH_BYTES];      // host directory, no trailing slash ("" for "/")
    char current[HOST_PATH_BYTES];   // below root, host spelling, "" at the root
};

static Drive drives[DRIVE_COUNT];
static int16_t current_index;        // 0 = A
static int64_t free_bytes_override = -1;
static int without_openat2;

int copy_text(char *target, size_t capacity, const char *text)
{
    size_t length = strlen(text);
    if (length >= capacity)
        return -1;
    memcpy(target, text, length + 1);
    return 0;
}

// The path with every link, "." and ".." resolved, as realpath gives it but
// without /proc (an empty root has none); 0, or -1 when a part is missing,
// is no directory where one is needed, or links loop.
static int real_path(const char *path, char *real, size_t capacity)
{
    char pending[2 * HOST_PATH_BYTES];   // what is left to resolve
    char target[HOST_PATH_BYTES];
    size_t length = 0;                   // of real; 0 stands for "/"
    if (copy_text(pending, sizeof pending, path) != 0 || capacity < 2)
        return -1;
    if (path[0] != '/') {
        long got = sys_current_directory(real, capacity);
        if (got <= 0 || real[0] != '/')
            return -1;
        length = strlen(real);
        if (length == 1)
            length = 0;
    }
    int links = 0;
    const char *at = pending;
    while (*at) {
        const char *end = strchr(at, '/');
        size_t part = end ? (size_t)(end - at) : strlen(at);
        const char *next = end ? end + 1 : at + part;
        if (part == 0 || (part == 1 && at[0] == '.')) {
            at = next;
            continue;
        }
        if (part == 2 && at[0] == '.' && at[1] == '.') {
            while (length > 0 && real[--length] != '/') {
            }
            at = next;
            continue;
        }
        size_t before = length;
        if (length + 1 + part >= capacity)
            return -1;
        real[length] = '/';
        memcpy(real + length + 1, at, part);
        length += 1 + part;
        real[length] = 0;
        FileStatus status;
        if (sys_status_at(AT_FDCWD, real, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return -1;
        if (is_link_mode(status.mode)) {
            long got = sys_read_link_at(AT_FDCWD, real, target, sizeof target - 1);
            if (got <= 0 || ++links > LINKS_FOLLOWED)
                return -1;
            target[got] = 0;
            // The link's text takes its place, followed by the rest.
            size_t rest = strlen(next);
            if ((size_t)got + 1 + rest >= sizeof pending)
                return -1;
            memmove(pending + got + 1, next, rest + 1);
            memcpy(pending, target, (size_t)got);
            pending[got] = '/';
            length = target[0] == '/' ? 0 : before;
            at = pending;
            continue;
        }
        if (*next && !is_directory_mode(status.mode))
            return -1;
        at = next;
    }
    if (length == 0)
        length = 1, real[0] = '/';
    real[length] = 0;
    return 0;
}

void host_map_drive(char letter, const char *host_directory)
{
    int index = toupper((unsigned char)letter) - 'A';
    if (index < 0 || index >= DRIVE_COUNT)
        return;
    Drive *drive = &drives[index];
    if (drive->root_open)
        sys_close(drive->root_descriptor);
    drive->root_open = 0;
    drive->mapped = 0;
    drive->current[0] = 0;
    if (!host_directory)
        return;
    char absolute[HOST_PATH_BYTES];
    const char *root = real_path(host_directory, absolute, sizeof absolute) == 0 ? absolute : host_directory;
    if (copy_text(drive->root, sizeof drive->root, root) != 0)
        return;
    size_t length = strlen(drive->root);
    while (length > 0 && drive->root[length - 1] == '/')
        drive->root[--length] = 0;
    drive->mapped = 1;
}

// SFX_DRIVES="D=/mnt/data;E=/srv/x": more letters beside C.
static void map_drives_from_environment()
{
    const char *setting = getenv("SFX_DRIVES");
    if (!setting)
        return;
    char directory[HOST_PATH_BYTES];
    while (*setting) {
        const char *end = strchr(setting, ';');
        size_t length = end ? (size_t)(end - setting) : strlen(setting);
        if (length > 2 && setting[1] == '=' && length - 2 < sizeof directory) {
            memcpy(directory, setting + 2, length - 2);
            directory[length - 2] = 0;
            host_map_drive(setting[0], directory);
        }
        setting += length;
        if (*setting == ';')
            ++setting;
    }
}

void drives_reset()
{
    for (int i = 0; i < DRIVE_COUNT; ++i)
        host_map_drive((char)('A' + i), 0);
    char start[HOST_PATH_BYTES];
    host_map_drive('C', sys_current_directory(start, sizeof start) > 0 ? start : ".");
    map_drives_from_environment();
    current_index = 2;
    free_bytes_override = -1;
    without_openat2 = 0;
}

void host_set_without_openat2(int without)
{
    without_openat2 = without;
}

static int is_separator(char character)
{
    return character == '\\' || character == '/';
}

// Appends one path component, spelled as the existing host entry when there
// is one (case-insensitive), else as written.
static int append_component(char *host_path, size_t capacity, const char *component, size_t length)
{
    char name[256];
    char spelled[256];
    if (length >= sizeof name)
        return -1;
    memcpy(name, component, length);
    name[length] = 0;
    const char *use = match_directory_entry(host_path, name, spelled, sizeof spelled) == 0 ? spelled : name;
    size_t used = strlen(host_path);
    size_t add = strlen(use);
    if (used + 1 + add >= capacity)
        return -1;
    host_path[used] = '/';
    memcpy(host_path + used + 1, use, add + 1);
    return 0;
}

// Resolves dos_path on its drive; reports the drive and where the root ends.
static int resolve(const char *dos_path, char *host_path, size_t capacity, int *drive_index, size_t *root_length)
{
    // An empty text names nothing, as on DOS (not the current directory).
    if (!dos_path[0])
        return -1;
    int index = current_index;
    const char *rest = dos_path;
    if (rest[0] && rest[1] == ':') {
        index = toupper((unsigned char)rest[0]) - 'A';
        rest += 2;
    }
    if (index < 0 || index >= DRIVE_COUNT || !drives[index].mapped)
        return -1;
    const Drive *drive = &drives[index];
    if (copy_text(host_path, capacity, drive->root) != 0)
        return -1;
    size_t root = strlen(host_path);
    if (is_separator(*rest)) {
        ++rest;
    } else if (drive->current[0]) {
        size_t current = strlen(drive->current);
        if (root + 1 + current >= capacity)
            return -1;
        host_path[root] = '/';
        memcpy(host_path + root + 1, drive->current, current + 1);
    }
    while (*rest) {
        const char *end = rest;
        while (*end && !is_separator(*end))
            ++end;
        size_t length = (size_t)(end - rest);
        if (length == 2 && rest[0] == '.' && rest[1] == '.') {
            // Never above the drive's root.
            char *slash = strrchr(host_path + root, '/');
            if (slash)
                *slash = 0;
        } else if (length > 0 && !(length == 1 && rest[0] == '.')) {
            if (append_component(host_path, capacity, rest, length) != 0)
                return -1;
        }
        rest = *end ? end + 1 : end;
    }
    *drive_index = index;
    *root_length = root;
    return host_path[0] ? 0 : copy_text(host_path, capacity, "/");
}

int host_resolve_path(const char *dos_path, char *host_path, size_t capacity)
{
    int index;
    size_t root;
    return resolve(dos_path, host_path, capacity, &index, &root);
}

// Fallback for kernels without openat2: the path's real location (its
// parent's when the last component is not followed) must lie beneath root.
static int open_checked(const char *root, const char *host_path, int flags, unsigned mode)
{
    char checked[HOST_PATH_BYTES];
    char real[HOST_PATH_BYTES];
    if (copy_text(checked, sizeof checked, host_path) != 0)
        return -1;
    if (flags & (O_CREAT | O_NOFOLLOW)) {
        char *slash = strrchr(checked, '/');
        if (slash && slash != checked)
            *slash = 0;
    }
    size_t length = strlen(root);
    if (real_path(checked, real, sizeof real) != 0)
        return -ENOENT;
    if (strncmp(real, root, length) != 0 || (real[length] != 0 && real[length] != '/'))
        return -EXDEV;
    return (int)sys_open(host_path, flags | O_CLOEXEC, mode);
}

// Opens below, a path under the drive's root ("" for the root itself), so
// that no step leaves the root: a symbolic link is followed only while it
// stays beneath it. The root is opened once and kept. A descriptor, or a
// negative error (-EXDEV for a path that would leave the root).
static int open_below_root(Drive *drive, const char *host_path, const char *below, int flags, unsigned mode)
{
    const char *root = drive->root;
    if (HOST_CONTROLS && without_openat2)
        return open_checked(root, host_path, flags, mode);
    if (!drive->root_open) {
        long descriptor = sys_open(root[0] ? root : "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0)
            return (int)descriptor;
        drive->root_descriptor = (int)descriptor;
        drive->root_open = 1;
    }
    long descriptor = sys_open_beneath(drive->root_descriptor, below[0] ? below : ".", flags | O_CLOEXEC, mode);
    if (descriptor == -ENOSYS)
        return open_checked(root, host_path, flags, mode);
    return (int)descriptor;
}

// Resolves dos_path; the part of host_path below its drive's root, or null.
static char *resolve_below(const char *dos_path, char *host_path, int *drive_index)
{
    size_t root;
    if (resolve(dos_path, host_path, HOST_PATH_BYTES, drive_index, &root) != 0)
        return 0;
    char *below = host_path + root;
    return *below == '/' ? below + 1 : below;
}

int open_beneath(const char *dos_path, int flags, unsigned mode)
{
    char host_path[HOST_PATH_BYTES];
    int index;
    const char *below = resolve_below(dos_path, host_path, &index);
    if (!below)
        return -ENOENT;
    return open_below_root(&drives[index], host_path, below, flags, mode);
}

int open_parent_beneath(const char *dos_path, char *name, size_t capacity)
{
    char host_path[HOST_PATH_BYTES];
    int index;
    char *below = resolve_below(dos_path, host_path, &index);
    if (!below)
        return -ENOENT;
    char *slash = strrchr(below, '/');
    if (copy_text(name, capacity, slash ? slash + 1 : (below[0] ? below : ".")) != 0)
        return -ENAMETOOLONG;
    if (slash)
        *slash = 0;
    else if (below[0])
        *below = 0;
    return open_below_root(&drives[index], host_path, below, O_PATH | O_DIRECTORY, 0);
}

int16_t change_directory(const char *path)
{
    char host_path[HOST_PATH_BYTES];
    int index;
    const char *below = resolve_below(path, host_path, &index);
    if (!below)
        return -1;
    int directory = open_below_root(&drives[index], host_path, below, O_PATH | O_DIRECTORY, 0);
    if (directory < 0)
        return -1;
    sys_close(directory);
    return (int16_t)copy_text(drives[index].current, sizeof drives[index].current, below);
}

int current_directory_host_path(char *host_path, size_t capacity)
{
    int index;
    size_t root;
    return resolve(".", host_path, capacity, &index, &root);
}

int16_t select_drive(int16_t drive)
{
    if (drive >= 1 && drive <= DRIVE_COUNT && drives[drive - 1].mapped)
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
    else if (drive >= 1 && drive <= DRIVE_COUNT && drives[drive - 1].mapped &&
             sys_free_bytes(drives[drive - 1].root[0] ? drives[drive - 1].root : "/", &bytes) != 0)
        bytes = 0;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)bytes;
}
