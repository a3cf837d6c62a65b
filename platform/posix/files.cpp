// Files and directories by DOS path, file stamps, and the write budget that
// stands in for a full disk.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/host.h"
#include "platform/posix/host_internal.h"

// Resolves DOS paths beneath their drive's root and then works on the descriptors reached, except
// that the running program's own path opens directly. Renaming, deleting, making a directory and
// creating a uniquely named file bracket the change with two fstat calls on the directory, and
// hand both to note_directory_change so that a kept listing stays usable. Handles are descriptors
// that fit 16 bits, and failure is -1 throughout. The write budget lasts across calls: write_bytes
// spends it and files_reset lifts it.
static int64_t write_budget = -1;

void files_reset()
{
    write_budget = -1;
}

// Zero makes every later write of one byte or more fail; a negative value lifts the limit.
void host_set_write_budget(int64_t bytes)
{
    write_budget = bytes;
}

// The entry a DOS path names, a symbolic link itself rather than what it
// leads to; 0 or -1.
static int stat_entry(const char *path, struct stat *info)
{
    char name[HOST_PATH_BYTES];
    int parent = open_parent_beneath(path, name, sizeof name);
    if (parent < 0)
        return -1;
    int result = fstatat(parent, name, info, AT_SYMLINK_NOFOLLOW);
    close(parent);
    return result;
}

// What DOS sees under a path: a link that leads to an entry beneath the
// drive's root shows as that entry, any other link as a plain file.
static int stat_dos_path(const char *path, struct stat *info)
{
    if (stat_entry(path, info) != 0)
        return -1;
    if (S_ISLNK(info->st_mode)) {
        // O_PATH is enough for fstat and needs no read permission on the target. If the target
        // cannot be reached, info still describes the link, which is neither a directory nor
        // protected.
        int target = open_beneath(path, O_PATH, 0);
        if (target >= 0) {
            fstat(target, info);
            close(target);
        }
    }
    return 0;
}

// DOS neither replaces nor deletes a read-only file or a directory. Judged by
// the mode bits, not by access(): root may write anything.
static int is_protected(const struct stat *info)
{
    return S_ISDIR(info->st_mode) || (S_ISREG(info->st_mode) && !(info->st_mode & S_IWUSR));
}

// Handles are 16-bit and signed, so a descriptor above 32767 would turn negative; it is closed
// here and the caller must not use it again. A failed open's -1 passes through.
static int16_t as_handle(int descriptor)
{
    if (descriptor > 0x7FFF) {
        close(descriptor);
        return -1;
    }
    return (int16_t)descriptor;
}

int16_t open_read(const char *path)
{
    // The running program's own path is a host path already.
    const char *self = program_path();
    // The self[0] test keeps an empty path from matching when no program path was stored.
    int descriptor = self[0] && strcmp(path, self) == 0 ? open(self, O_RDONLY | O_CLOEXEC)
                                                          : open_beneath(path, O_RDONLY, 0);
    if (descriptor < 0)
        return -1;
    struct stat info;
    // A directory opens on the host but is no file under DOS.
    if (fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(descriptor);
        return -1;
    }
    return as_handle(descriptor);
}

int16_t create_file(const char *path)
{
    // A read-only file must refuse to be cut, as it does under DOS; a link is
    // never written through.
    struct stat info;
    // A missing entry passes this test and is created below. It must come before the open, because
    // O_TRUNC empties the file at once.
    if (stat_entry(path, &info) == 0 && (!S_ISREG(info.st_mode) || is_protected(&info)))
        return -1;
    return as_handle(open_beneath(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666));
}

// The path names a directory on entry and gets eight hexadecimal digits appended in place, so its
// buffer needs nine more bytes, counting the terminator. On failure the path comes back as it was.
int16_t create_unique_file(char *path)
{
    // The directory is reached once; the names tried are created right in it.
    int directory = open_beneath(path, O_PATH | O_DIRECTORY, 0);
    if (directory < 0)
        return -1;
    static uint32_t sequence;
    // The process id and time give separate runs different starting points; later calls carry on
    // from the last number.
    if (sequence == 0)
        sequence = (uint32_t)getpid() * 2654435761u ^ (uint32_t)time(0);
    size_t length = strlen(path);
    int descriptor = -1;
    struct stat before, after;
    int seen = fstat(directory, &before) == 0;
    for (int attempt = 0; attempt < 64 && descriptor < 0; ++attempt) {
        sequence = sequence * 1103515245u + 12345u;
        snprintf(path + length, 9, "%08X", (unsigned)sequence);
        // O_EXCL makes a taken name fail with EEXIST, which leads to the next of up to 64 tries.
        // Any other error would recur, so it ends the loop.
        descriptor = openat(directory, path + length, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    int16_t handle = descriptor < 0 ? -1 : as_handle(descriptor);
    // Here the file was created but as_handle closed its descriptor, so the empty file is removed
    // again.
    if (handle < 0 && descriptor >= 0)
        unlinkat(directory, path + length, 0);
    if (handle >= 0 && seen && fstat(directory, &after) == 0)
        note_directory_change(&before, &after, path + length, 0);
    close(directory);
    if (handle < 0)
        path[length] = 0;
    return handle;
}

int16_t rename_file(const char *from, const char *to)
{
    char from_name[HOST_PATH_BYTES];
    char to_name[HOST_PATH_BYTES];
    int from_parent = open_parent_beneath(from, from_name, sizeof from_name);
    int to_parent = open_parent_beneath(to, to_name, sizeof to_name);
    struct stat info, before, after;
    int result = -1;
    // The status before the change must be taken first: a kept listing is updated only if its
    // recorded time equals that one.
    if (from_parent >= 0 && to_parent >= 0 && fstat(to_parent, &before) == 0 &&
        !(fstatat(to_parent, to_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && is_protected(&info)))
        result = renameat(from_parent, from_name, to_parent, to_name);
    struct stat source;
    if (result == 0 && fstat(to_parent, &after) == 0 && fstat(from_parent, &source) == 0) {
        // Only the destination's listing is noted. The old name is struck from it when both names
        // share a directory; otherwise the source's listing is left to the modification time check
        // at its next lookup.
        int one_directory = source.st_dev == after.st_dev && source.st_ino == after.st_ino;
        note_directory_change(&before, &after, to_name, one_directory ? from_name : 0);
    }
    if (from_parent >= 0)
        close(from_parent);
    if (to_parent >= 0)
        close(to_parent);
    return result == 0 ? 0 : -1;
}

int16_t delete_file(const char *path)
{
    char name[HOST_PATH_BYTES];
    int parent = open_parent_beneath(path, name, sizeof name);
    if (parent < 0)
        return -1;
    struct stat info, before, after;
    // The link itself is examined and unlinked, so a link to a read-only file can be deleted while
    // its target stays.
    int result = fstat(parent, &before) == 0 && fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                         !is_protected(&info)
                     ? unlinkat(parent, name, 0)
                     : -1;
    if (result == 0 && fstat(parent, &after) == 0)
        note_directory_change(&before, &after, 0, name);
    close(parent);
    return result == 0 ? 0 : -1;
}

// Reads until count is met or the file ends, so a short result means end of file or an error after
// some bytes. An error before the first byte gives -1, and end of file gives 0.
int32_t read_bytes(int16_t handle, void *buffer, uint16_t count)
{
    uint8_t *target = (uint8_t *)buffer;
    uint16_t done = 0;
    while (done < count) {
        run_pending_interrupt();
        ssize_t got = read(handle, target + done, count - done);
        // A signal that interrupts the read is no failure; going round again also runs any pending
        // interrupt.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return done ? done : -1;
        if (got == 0)
            break;
        done = (uint16_t)(done + got);
    }
    return done;
}

int32_t write_bytes(int16_t handle, const void *buffer, uint16_t count)
{
    run_pending_interrupt();
    presenter_flush_throttled();
    uint16_t allowed = count;
    // With a budget of 10, a write of 16 bytes stores 10 and returns 10; the next one finds 0
    // allowed and returns -1.
    if (write_budget >= 0 && (int64_t)count > write_budget)
        allowed = (uint16_t)write_budget;
    // A write of zero bytes still succeeds on a spent budget.
    if (allowed == 0 && count > 0)
        return -1;
    const uint8_t *source = (const uint8_t *)buffer;
    uint16_t done = 0;
    while (done < allowed) {
        ssize_t put = write(handle, source + done, allowed - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return done ? done : -1;
        done = (uint16_t)(done + put);
    }
    if (write_budget >= 0)
        write_budget -= done;
    return done;
}

int32_t seek_file(int16_t handle, int32_t offset, int16_t origin)
{
    if (origin != SEEK_FROM_START && origin != SEEK_FROM_CURRENT)
        return -1;
    off_t position = lseek(handle, offset, origin == SEEK_FROM_START ? SEEK_SET : SEEK_CUR);
    // The result is a signed 32-bit number, so positions from 2 GiB up count as failure.
    if (position < 0 || position > 0x7FFFFFFF)
        return -1;
    return (int32_t)position;
}

int16_t close_file(int16_t handle)
{
    return handle >= 0 && close(handle) == 0 ? 0 : -1;
}

int16_t path_exists(const char *path)
{
    struct stat info;
    return stat_dos_path(path, &info) == 0 ? 0 : -1;
}

int16_t get_attributes(const char *path)
{
    struct stat info;
    if (stat_dos_path(path, &info) != 0)
        return -1;
    if (S_ISDIR(info.st_mode))
        return ATTRIBUTE_DIRECTORY;
    return (int16_t)(ATTRIBUTE_ARCHIVE | ((info.st_mode & S_IWUSR) ? 0 : ATTRIBUTE_READ_ONLY));
}

int16_t make_directory(const char *path)
{
    char name[HOST_PATH_BYTES];
    int parent = open_parent_beneath(path, name, sizeof name);
    if (parent < 0)
        return -1;
    struct stat before, after;
    int result = fstat(parent, &before) == 0 ? mkdirat(parent, name, 0777) : -1;
    if (result == 0 && fstat(parent, &after) == 0)
        note_directory_change(&before, &after, name, 0);
    close(parent);
    return result == 0 ? 0 : -1;
}

// DOS stamps count years from 1980 in seven bits and seconds in steps of two.
int16_t get_file_stamp(int16_t handle, FileStamp *stamp)
{
    struct stat info;
    struct tm local;
    if (fstat(handle, &info) != 0 || !localtime_r(&info.st_mtime, &local))
        return -1;
    // Earlier dates cannot be expressed and become 1 January 1980, midnight.
    if (local.tm_year < 80) {
        stamp->time = 0;
        stamp->date = (1 << 5) | 1;
        return 0;
    }
    // The seven year bits end at 2107, so later dates become that year's last stamp, 23:59:58 on
    // 31 December.
    if (local.tm_year > 80 + 127) {
        local.tm_year = 80 + 127;
        local.tm_mon = 11;
        local.tm_mday = 31;
        local.tm_hour = 23;
        local.tm_min = 59;
        local.tm_sec = 58;
    }
    // 13:45:31 packs as 13 << 11 | 45 << 5 | 15, or 0x6DAF, and reads back as 13:45:30. The date
    // 15 March 2024 packs as 44 << 9 | 3 << 5 | 15, or 0x586F.
    stamp->time = (uint16_t)((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    stamp->date = (uint16_t)(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    return 0;
}

int16_t set_file_stamp(int16_t handle, const FileStamp *stamp)
{
    struct tm local;
    memset(&local, 0, sizeof local);
    local.tm_sec = (stamp->time & 0x1F) * 2;
    local.tm_min = (stamp->time >> 5) & 0x3F;
    local.tm_hour = stamp->time >> 11;
    local.tm_mday = stamp->date & 0x1F;
    local.tm_mon = ((stamp->date >> 5) & 0x0F) - 1;
    local.tm_year = (stamp->date >> 9) + 80;
    // Lets mktime decide whether summer time applies on that date, matching the local time
    // get_file_stamp reports.
    local.tm_isdst = -1;
    time_t when = mktime(&local);
    if (when == (time_t)-1)
        return -1;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; only the modification time is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = when;
    times[1].tv_nsec = 0;
    // Through the descriptor, so a handle opened for reading can set it.
    return futimens(handle, times) == 0 ? 0 : -1;
}
