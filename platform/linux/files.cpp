// Files and directories by DOS path, file stamps, and the write budget that
// stands in for a full disk.
#include <string.h>

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "platform/linux/host_internal.h"
#include "platform/linux/local_time.h"
#include "platform/linux/system.h"

static int64_t write_budget = -1;
static int last_error;

// The reads of the file open_read opened first (the archive) come through
// a buffer, so that a header, its entry's data and the seeks between them
// cost a system call for many entries rather than several each. The
// kernel's position stays at start + fill.
enum { READ_AHEAD_BYTES = 32768 };
struct ReadAhead {
    int handle;      // whose reads come through it, or -1 (files_reset)
    int64_t start;   // the file position of data[0]
    uint32_t fill, at;
    uint8_t data[READ_AHEAD_BYTES];
};
static ReadAhead ahead;

// Whether the kernel gives a nameless file (O_TMPFILE) a name: linkat with
// AT_EMPTY_PATH is root's, and from 6.10 on also the opener's. Learnt at the
// first such file by a link onto ".", which fails with EEXIST only once the
// file itself would be linked.
enum { LINKING_UNKNOWN, LINKING_ALLOWED, LINKING_REFUSED };
static int nameless_linking;

long note_failure(long result)
{
    if (result < 0)
        last_error = (int)-result;
    return result;
}

int host_take_error()
{
    int error = last_error;
    last_error = 0;
    return error;
}

// The C library's words for the errors that keep a directory from being
// reached or made, a file from being written or named.
static const uint8_t described_errors[] = {
    EPERM, ENOENT, EIO, EACCES, EEXIST, ENOTDIR, ENOSPC, EROFS, ENAMETOOLONG, ELOOP, EDQUOT,
};
static const char error_descriptions[] =
    "Operation not permitted\0No such file or directory\0Input/output error\0Permission denied\0"
    "File exists\0Not a directory\0No space left on device\0Read-only file system\0File name too long\0"
    "Too many levels of symbolic links\0Disk quota exceeded";

const char *failure_reason()
{
    const char *text = error_descriptions;
    for (uint8_t error : described_errors) {
        if (error == last_error)
            return text;
        text += strlen(text) + 1;
    }
    return 0;
}

// The last file create_unique_file made, and the directory it was made in,
// held open: the file is renamed and deleted through that directory, so one
// moved meanwhile (a link put in its place) still loses it.
struct Temporary {
    int held;                       // directory is open
    int directory;
    Text path;                      // the DOS path create_unique_file gave
    char name[UNIQUE_NAME_ROOM];
};
static Temporary temporary;

static void forget_temporary()
{
    if (temporary.held)
        sys_close(temporary.directory);
    temporary.held = 0;
    text_free(&temporary.path);
}

static int is_temporary(const char *path)
{
    return temporary.held && strcmp(path, temporary.path.bytes) == 0;
}

// The stub's start finds the rest as defined.
void files_reset()
{
    ahead.handle = -1;
    if (HOST_CONTROLS) {
        write_budget = -1;
        last_error = 0;
        nameless_linking = LINKING_UNKNOWN;
        forget_temporary();
    }
}

void host_set_write_budget(int64_t bytes)
{
    write_budget = bytes;
}

// What DOS sees under a path: the entry itself, but a link that leads to an
// entry beneath the drive's root shows as that entry, any other link as a
// plain file. 0 or -1.
static int stat_dos_path(const char *path, FileStatus *info)
{
    Place place;
    long result = find_place(path, &place);
    if (result == 0)
        result = place.absent ? -ENOENT : sys_status_at(place.directory, place.name, info, AT_SYMLINK_NOFOLLOW);
    if (result == 0 && is_link_mode(info->mode)) {
        long target = open_place(&place, O_PATH);
        if (target >= 0) {
            sys_status((int)target, info);
            sys_close((int)target);
        }
    }
    release_place(&place);
    return note_failure(result) == 0 ? 0 : -1;
}

// DOS neither replaces nor deletes a read-only file or a directory. Judged by
// the mode bits, not by access(): root may write anything. What is neither a
// file, a directory nor a link (a FIFO, a device, a socket) is not replaced
// either: it shows as a read-only file. A link is an entry of its own.
static int is_protected(const FileStatus *info)
{
    return !is_link_mode(info->mode) && (!is_regular_mode(info->mode) || !(info->mode & MODE_OWNER_WRITE));
}

static int16_t as_handle(long descriptor)
{
    if (descriptor < 0)
        return -1;
    if (descriptor > 0x7FFF) {
        sys_close((int)descriptor);
        return -1;
    }
    return (int16_t)descriptor;
}

int16_t open_read(const char *path)
{
    // The running program's own path is a host path already. Opened without
    // blocking, so that a FIFO or a device cannot hold the open; neither is
    // a file under DOS, nor is a directory that opens on the host.
    const char *self = program_path();
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
    long descriptor = note_failure(self[0] && strcmp(path, self) == 0 ? open_program_file(flags | O_CLOEXEC)
                                                                 : open_dos_path(path, flags));
    if (descriptor < 0)
        return -1;
    FileStatus info;
    long status = note_failure(sys_status((int)descriptor, &info));
    if (status != 0 || !is_regular_mode(info.mode)) {
        if (status == 0)
            last_error = is_directory_mode(info.mode) ? EISDIR : EINVAL;
        sys_close((int)descriptor);
        return -1;
    }
    int16_t handle = as_handle(descriptor);
    if (ahead.handle < 0) {
        ahead.handle = handle;
        ahead.start = ahead.fill = ahead.at = 0;
    }
    return handle;
}

int16_t create_file(const char *path)
{
    // A read-only file must refuse to be cut, as it does under DOS; a link is
    // never written through.
    Place place;
    FileStatus info;
    long result = find_place(path, &place);
    if (result == 0 && sys_status_at(place.directory, place.name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!is_regular_mode(info.mode) || is_protected(&info)))
        result = -EACCES;
    if (result == 0)
        result = sys_open_at(place.directory, place.name, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    release_place(&place);
    return as_handle(note_failure(result));
}

// Four bytes from the kernel's random source: getrandom, else /dev/urandom
// (kernels before 3.17); 0, or -1 when neither gives them.
static int random_word(uint32_t *word)
{
    if (sys_random(word, sizeof *word) == (long)sizeof *word)
        return 0;
    long source = sys_open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (source < 0)
        return -1;
    long got = sys_read((int)source, word, sizeof *word);
    sys_close((int)source);
    return got == (long)sizeof *word ? 0 : -1;
}

// A name nobody can foretell, so none can be planted in the way. Without a
// random source (an empty root on an old kernel) the names follow a sequence
// from the start-up's seed, the clock and the process.
static uint32_t unique_name_bits()
{
    static uint32_t sequence;
    uint32_t word;
    if (random_word(&word) == 0)
        return word;
    if (sequence == 0) {
        KernelTime now = {0, 0};
        sys_clock(CLOCK_WALL, &now);
        sequence = host_start_seed() ^ (uint32_t)sys_process_id() * 2654435761u ^ (uint32_t)now.seconds ^
                   (uint32_t)now.nanoseconds;
    }
    sequence = sequence * 1103515245u + 12345u;
    return sequence;
}

// Eight hexadecimal digits and a terminator.
static void hex_name(uint32_t bits, char *name)
{
    for (int digit = 7; digit >= 0; --digit, bits >>= 4)
        name[digit] = "0123456789ABCDEF"[bits & 15];
    name[8] = 0;
}

// Names are tried until one is made or a real error comes. The bound is
// there only for a file system that answers "exists" to every name.
enum { UNIQUE_NAME_TRIES = 65536 };

int16_t create_unique_file(char *path)
{
    // The directory is reached once; the names tried are created right in it.
    int directory = (int)note_failure(open_dos_path(path, O_PATH | O_DIRECTORY));
    if (directory < 0)
        return -1;
    size_t length = strlen(path);
    long descriptor = -EEXIST;
    FileStatus before, after;
    int seen = sys_status(directory, &before) == 0;
    for (int attempt = 0; attempt < UNIQUE_NAME_TRIES && descriptor == -EEXIST; ++attempt) {
        hex_name(unique_name_bits(), path + length);
        descriptor = sys_open_at(directory, path + length, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
    }
    note_failure(descriptor);
    int16_t handle = descriptor < 0 ? -1 : as_handle(descriptor);
    if (handle < 0 && descriptor >= 0)
        sys_unlink_at(directory, path + length, 0);
    if (handle >= 0 && seen && sys_status(directory, &after) == 0)
        note_directory_change(&before, &after, path + length, 0);
    Text kept = {0, 0};
    if (handle < 0 || text_append(&kept, path, strlen(path)) != 0) {
        sys_close(directory);
        if (handle < 0)
            path[length] = 0;
        return handle;
    }
    forget_temporary();
    temporary.path = kept;
    temporary.held = 1;
    temporary.directory = directory;
    memcpy(temporary.name, path + length, 9);
    return handle;
}

void host_set_without_nameless_files(int without)
{
    nameless_linking = without ? LINKING_REFUSED : LINKING_UNKNOWN;
}

// Failures are not noted: the named file is tried next.
int16_t create_nameless_file(const char *directory)
{
    if (nameless_linking == LINKING_REFUSED)
        return -1;
    // A file system without O_TMPFILE refuses it, as a kernel before 3.11 does.
    long descriptor = open_dos_path(directory, O_TMPFILE | O_RDWR);
    if (descriptor >= 0 && nameless_linking == LINKING_UNKNOWN)
        nameless_linking = sys_link_at((int)descriptor, "", AT_FDCWD, ".", AT_EMPTY_PATH) == -EEXIST
                               ? LINKING_ALLOWED
                               : LINKING_REFUSED;
    if (descriptor >= 0 && nameless_linking == LINKING_REFUSED) {
        sys_close((int)descriptor);
        descriptor = -1;
    }
    return as_handle(descriptor);
}

// The place of a DOS path, or for the temporary file's path the directory it
// was made in, with no drive: only a temporary file's place has none once
// found. To be released whatever the result.
static long place_of(const char *path, Place *place)
{
    if (!is_temporary(path))
        return find_place(path, place);
    memset(place, 0, sizeof *place);
    place->directory = temporary.directory;
    place->name = temporary.name;
    return 0;
}

static int same_entry(const FileStatus *a, const FileStatus *b)
{
    return a->device == b->device && a->inode == b->inode;
}

int16_t rename_file(const char *from, const char *to)
{
    Place source, target;
    long from_found = place_of(from, &source);
    int temporary_from = from_found == 0 && !source.drive;
    long to_found = find_place(to, &target);
    FileStatus info, before, after, source_directory;
    long result = -1;
    // A temporary file whose directory is no longer the target's (moved,
    // a link put in its place) is not carried into another one.
    if (from_found == 0 && to_found == 0 && sys_status(target.directory, &before) == 0 &&
        sys_status(source.directory, &source_directory) == 0 &&
        !(temporary_from && !same_entry(&source_directory, &before)) &&
        !(sys_status_at(target.directory, target.name, &info, AT_SYMLINK_NOFOLLOW) == 0 && is_protected(&info)))
        result = note_failure(sys_rename_at(source.directory, source.name, target.directory, target.name));
    if (result == 0 && sys_status(target.directory, &after) == 0)
        note_directory_change(&before, &after, target.name,
                              same_entry(&source_directory, &after) ? source.name : 0);
    if (result == 0 && temporary_from)
        forget_temporary();
    release_place(&source);
    release_place(&target);
    return result == 0 ? 0 : -1;
}

enum { REMOVE_ENTRY = -2, MAKE_DIRECTORY = -1 };

// A change of the entry path names, where path leads now (beneath its
// drive's root), noted for the kept names: how is REMOVE_ENTRY (not a
// protected one), MAKE_DIRECTORY, or the handle of the nameless file that
// takes the name. 0 or -1.
static int16_t change_entry(const char *path, int how)
{
    Place place;
    long result = place_of(path, &place);
    int temporary_path = result == 0 && !place.drive;
    FileStatus info, after, &before = place.listed;
    // Where the names showed the entry absent, the directory was as it is.
    if (result == 0 && !place.absent)
        result = sys_status(place.directory, &before);
    if (result == 0 && how == REMOVE_ENTRY)
        result = sys_status_at(place.directory, place.name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !is_protected(&info)
                     ? sys_unlink_at(place.directory, place.name, 0)
                     : -EACCES;
    else if (result == 0)
        result = how == MAKE_DIRECTORY ? sys_make_directory_at(place.directory, place.name, 0777)
                                       : sys_link_at(how, "", place.directory, place.name, AT_EMPTY_PATH);
    if (note_failure(result) == 0 && sys_status(place.directory, &after) == 0)
        note_directory_change(&before, &after, how == REMOVE_ENTRY ? 0 : place.name,
                              how == REMOVE_ENTRY ? place.name : 0);
    release_place(&place);
    if (temporary_path)
        forget_temporary();
    return result == 0 ? 0 : -1;
}

int16_t delete_file(const char *path)
{
    return change_entry(path, REMOVE_ENTRY);
}

int16_t name_file(int16_t handle, const char *path)
{
    return change_entry(path, handle);
}

int32_t read_bytes(int16_t handle, void *buffer, uint16_t count)
{
    uint8_t *target = (uint8_t *)buffer;
    uint32_t done = 0;
    int buffered = handle == ahead.handle;
    while (done < count) {
        run_pending_interrupt();
        uint8_t *into = target + done;
        uint32_t wanted = count - done;
        if (buffered) {
            uint32_t left = ahead.fill - ahead.at;
            if (left) {
                wanted = wanted < left ? wanted : left;
                memcpy(into, ahead.data + ahead.at, wanted);
                ahead.at += wanted;
                done += wanted;
                continue;
            }
            ahead.start += ahead.fill;
            ahead.fill = ahead.at = 0;
            into = ahead.data;
            wanted = READ_AHEAD_BYTES;
        }
        long got = sys_read(handle, into, wanted);
        if (got == -EINTR)
            continue;
        note_failure(got);
        if (got < 0)
            return done ? (int32_t)done : -1;
        if (got == 0)
            break;
        if (buffered)
            ahead.fill = (uint32_t)got;
        else
            done += (uint32_t)got;
    }
    return (int32_t)done;
}

int32_t write_bytes(int16_t handle, const void *buffer, uint16_t count)
{
    run_pending_interrupt();
    presenter_flush_throttled();
    uint16_t allowed = count;
    if (HOST_CONTROLS && write_budget >= 0 && (int64_t)count > write_budget) {
        allowed = (uint16_t)write_budget;
        note_failure(-ENOSPC);
    }
    if (allowed == 0 && count > 0)
        return -1;
    const uint8_t *source = (const uint8_t *)buffer;
    uint16_t done = 0;
    while (done < allowed) {
        long put = sys_write(handle, source + done, allowed - done);
        if (put == -EINTR)
            continue;
        note_failure(put);
        if (put <= 0)
            return done ? done : -1;
        done = (uint16_t)(done + put);
    }
    if (HOST_CONTROLS && write_budget >= 0)
        write_budget -= done;
    return done;
}

int32_t seek_file(int16_t handle, int32_t offset, int16_t origin)
{
    if (origin != SEEK_FROM_START && origin != SEEK_FROM_CURRENT)
        return -1;
    int64_t position = offset;
    int buffered = handle == ahead.handle;
    if (buffered) {
        // Within the buffer only the buffer's place moves.
        position += origin == SEEK_FROM_CURRENT ? ahead.start + ahead.at : 0;
        origin = (uint64_t)(position - ahead.start) <= ahead.fill ? -1 : SEEK_FROM_START;
        if (origin < 0)
            ahead.at = (uint32_t)(position - ahead.start);
    }
    if (origin >= 0) {
        position = note_failure((long)sys_seek(handle, position, origin));
        if (buffered && position >= 0) {
            ahead.start = position;
            ahead.fill = ahead.at = 0;
        }
    }
    if (position < 0 || position > 0x7FFFFFFF)
        return -1;
    return (int32_t)position;
}

int16_t close_file(int16_t handle)
{
    if (handle == ahead.handle)
        ahead.handle = -1;
    return handle >= 0 && note_failure(sys_close(handle)) == 0 ? 0 : -1;
}

int16_t path_exists(const char *path)
{
    FileStatus info;
    return stat_dos_path(path, &info) == 0 ? 0 : -1;
}

int16_t get_attributes(const char *path)
{
    FileStatus info;
    if (stat_dos_path(path, &info) != 0)
        return -1;
    if (is_directory_mode(info.mode))
        return ATTRIBUTE_DIRECTORY;
    if (!is_link_mode(info.mode) && !is_regular_mode(info.mode))
        return ATTRIBUTE_DEVICE | ATTRIBUTE_READ_ONLY;
    return (int16_t)(ATTRIBUTE_ARCHIVE | (is_protected(&info) ? ATTRIBUTE_READ_ONLY : 0));
}

int16_t make_directory(const char *path)
{
    return change_entry(path, MAKE_DIRECTORY);
}

// DOS stamps count years from 1980 in seven bits and seconds in steps of two.
int16_t get_file_stamp(int16_t handle, FileStamp *stamp)
{
    FileStatus info;
    LocalTime local;
    if (sys_status(handle, &info) != 0)
        return -1;
    local_time_of(info.modified_seconds, &local);
    if (local.year < 1980) {
        // 1980-01-01 00:00:00.
        stamp->time = 0;
        stamp->date = (1 << 5) | 1;
    } else if (local.year > 1980 + 127) {
        // 2107-12-31 23:59:58.
        stamp->time = (23 << 11) | (59 << 5) | 29;
        stamp->date = (127 << 9) | (12 << 5) | 31;
    } else {
        stamp->time = (uint16_t)((local.hour << 11) | (local.minute << 5) | (local.second / 2));
        stamp->date = (uint16_t)(((local.year - 1980) << 9) | (local.month << 5) | local.day);
    }
    return 0;
}

int16_t set_file_stamp(int16_t handle, const FileStamp *stamp)
{
    LocalTime local;
    local.second = (stamp->time & 0x1F) * 2;
    local.minute = (stamp->time >> 5) & 0x3F;
    local.hour = stamp->time >> 11;
    local.day = stamp->date & 0x1F;
    local.month = (stamp->date >> 5) & 0x0F;
    local.year = (stamp->date >> 9) + 1980;
    // Through the descriptor, so a handle opened for reading can set it.
    return note_failure(sys_set_modified(handle, instant_of(&local))) == 0 ? 0 : -1;
}

// Through a descriptor of the directory itself, reached beneath the drive's
// root as every path is.
int16_t set_directory_stamp(const char *path, const FileStamp *stamp)
{
    int16_t handle = as_handle(note_failure(open_dos_path(path, O_RDONLY | O_DIRECTORY)));
    if (handle < 0)
        return -1;
    int16_t result = set_file_stamp(handle, stamp);
    sys_close(handle);
    return result;
}
