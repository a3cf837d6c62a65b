// Files and directories by DOS path, file stamps, and the write budget that
// stands in for a full disk.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/host.h"
#include "platform/posix/host_internal.h"

static int64_t write_budget = -1;

void files_reset()
{
    write_budget = -1;
}

void host_set_write_budget(int64_t bytes)
{
    write_budget = bytes;
}

static int stat_dos_path(const char *path, struct stat *info)
{
    char host_path[HOST_PATH_BYTES];
    if (host_resolve_path(path, host_path, sizeof host_path) != 0)
        return -1;
    return stat(host_path, info);
}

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
    char host_path[HOST_PATH_BYTES];
    if (host_resolve_path(path, host_path, sizeof host_path) != 0)
        return -1;
    int descriptor = open(host_path, O_RDONLY | O_CLOEXEC);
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
    char host_path[HOST_PATH_BYTES];
    if (host_resolve_path(path, host_path, sizeof host_path) != 0)
        return -1;
    // Judged by the mode bits, not by access(): root may write anything, but
    // a read-only file must refuse to be cut, as it does under DOS.
    struct stat info;
    if (stat(host_path, &info) == 0 && (!S_ISREG(info.st_mode) || !(info.st_mode & S_IWUSR)))
        return -1;
    return as_handle(open(host_path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

int32_t read_bytes(int16_t handle, void *buffer, uint16_t count)
{
    uint8_t *target = (uint8_t *)buffer;
    uint16_t done = 0;
    while (done < count) {
        ssize_t got = read(handle, target + done, count - done);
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
    presenter_flush_throttled();
    uint16_t allowed = count;
    if (write_budget >= 0 && (int64_t)count > write_budget)
        allowed = (uint16_t)write_budget;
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
    char host_path[HOST_PATH_BYTES];
    if (host_resolve_path(path, host_path, sizeof host_path) != 0)
        return -1;
    return mkdir(host_path, 0777) == 0 ? 0 : -1;
}

// DOS stamps count years from 1980 in seven bits and seconds in steps of two.
int16_t get_file_stamp(int16_t handle, FileStamp *stamp)
{
    struct stat info;
    struct tm local;
    if (fstat(handle, &info) != 0 || !localtime_r(&info.st_mtime, &local))
        return -1;
    if (local.tm_year < 80) {
        stamp->time = 0;
        stamp->date = (1 << 5) | 1;
        return 0;
    }
    if (local.tm_year > 80 + 127) {
        local.tm_year = 80 + 127;
        local.tm_mon = 11;
        local.tm_mday = 31;
        local.tm_hour = 23;
        local.tm_min = 59;
        local.tm_sec = 58;
    }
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
    local.tm_isdst = -1;
    time_t when = mktime(&local);
    if (when == (time_t)-1)
        return -1;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = when;
    times[1].tv_nsec = 0;
    // Through the descriptor, so a handle opened for reading can set it.
    return futimens(handle, times) == 0 ? 0 : -1;
}
