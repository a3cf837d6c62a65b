// The system calls whose form differs between architectures or kernels: the
// 32-bit architectures take the 64-bit file calls, arm64 only the *at ones,
// and what later kernels added falls back where 3.2 has another way.
#include "platform/linux/system.h"

#include <asm/signal.h>
#include <asm/stat.h>
#include <asm/statfs.h>
#include <linux/openat2.h>

#ifdef __NR_fstatat64
#include <linux/stat.h>

typedef struct stat64 KernelStatus;
enum { STATUS_AT = __NR_fstatat64 };
#else
typedef struct stat KernelStatus;
enum { STATUS_AT = __NR_newfstatat };
#endif

long sys_write_all(int descriptor, const void *bytes, size_t length)
{
    const char *at = (const char *)bytes;
    while (length > 0) {
        long put = sys_write(descriptor, at, length);
        if (put == -EINTR)
            continue;
        if (put <= 0)
            return put < 0 ? put : -EIO;
        at += put;
        length -= (size_t)put;
    }
    return 0;
}

#ifdef __NR_fstatat64
// fstatat64's times are 32 bits without a sign (1970 to 2106): a file of
// 1969 would read as 2106, one of 2107 as 1971. statx (4.11) has 64-bit
// ones; -ENOSYS before it.
static long status_by_statx(int directory, const char *path, FileStatus *status, int flags)
{
    struct statx wide;
    long result = system_call(__NR_statx, directory, (long)path, flags,
                              STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME, (long)&wide);
    if (result == 0) {
        status->device = (uint64_t)wide.stx_dev_major << 32 | wide.stx_dev_minor;
        status->inode = wide.stx_ino;
        status->mode = wide.stx_mode;
        status->size = (int64_t)wide.stx_size;
        status->modified_seconds = wide.stx_mtime.tv_sec;
        status->modified_nanoseconds = wide.stx_mtime.tv_nsec;
    }
    return result;
}
#endif

long sys_status_at(int directory, const char *path, FileStatus *status, int flags)
{
#ifdef __NR_fstatat64
    long wide = status_by_statx(directory, path, status, flags);
    if (wide != -ENOSYS)
        return wide;
#endif
    KernelStatus kernel;
    long result = system_call(STATUS_AT, directory, (long)path, (long)&kernel, flags);
    if (result == 0) {
        status->device = kernel.st_dev;
        status->inode = kernel.st_ino;
        status->mode = kernel.st_mode;
        status->size = kernel.st_size;
        status->modified_seconds = (int64_t)kernel.st_mtime;
        status->modified_nanoseconds = (long)kernel.st_mtime_nsec;
    }
    return result;
}

int64_t sys_seek(int descriptor, int64_t offset, int origin)
{
#ifdef __NR__llseek
    int64_t position = 0;
    long result = system_call(__NR__llseek, descriptor, (long)(offset >> 32), (long)(uint32_t)offset, (long)&position,
                              origin);
    return result < 0 ? result : position;
#else
    return system_call(__NR_lseek, descriptor, (long)offset, origin);
#endif
}

long sys_set_modified(int descriptor, int64_t seconds)
{
    // UTIME_OMIT keeps the access time. The 32-bit architectures' first
    // utimensat takes 32-bit seconds: the 64-bit one came with 5.1.
#ifdef __NR_utimensat_time64
    struct {
        int64_t seconds, nanoseconds;
    } wide[2] = {{0, (1l << 30) - 2}, {seconds, 0}};
    long result = system_call(__NR_utimensat_time64, descriptor, 0, (long)wide, 0);
    if (result != -ENOSYS)
        return result;
    if (seconds != (long)seconds)
        return -EOVERFLOW;
#endif
    KernelTime times[2] = {{0, (1l << 30) - 2}, {(long)seconds, 0}};
    return system_call(__NR_utimensat, descriptor, 0, (long)times, 0);
}

// Called from many places: a call is smaller than the system call's set-up.
__attribute__((noinline)) long sys_open_at(int directory, const char *path, int flags)
{
    return system_call(__NR_openat, directory, (long)path, flags | O_LARGEFILE, 0666);
}

__attribute__((noinline)) long sys_close(int descriptor)
{
    return system_call(__NR_close, descriptor);
}

long sys_free_bytes(int directory, uint64_t *bytes)
{
    // fstatfs takes an O_PATH descriptor only from 3.12 on: the directory is
    // opened for reading where it can be.
    long reading = sys_open_at(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef __NR_fstatfs64
    struct statfs64 info;
    long result = system_call(__NR_fstatfs64, reading >= 0 ? reading : directory, sizeof info, (long)&info);
#else
    struct statfs info;
    long result = system_call(__NR_fstatfs, reading >= 0 ? reading : directory, (long)&info);
#endif
    if (reading >= 0)
        sys_close((int)reading);
    if (result == 0)
        *bytes = (uint64_t)info.f_bavail * (uint64_t)(info.f_frsize ? info.f_frsize : info.f_bsize);
    return result;
}

long sys_open_beneath(int root, const char *path, int flags)
{
    // openat2 refuses any flag O_PATH does not take.
    struct open_how how = {};
    how.flags = (uint64_t)(flags & O_PATH ? flags : flags | O_LARGEFILE);
    how.mode = (flags & (O_CREAT | __O_TMPFILE)) ? 0666 : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return system_call(__NR_openat2, root, (long)path, (long)&how, sizeof how);
}

long sys_poll(PollWatch *watches, unsigned count, int milliseconds)
{
    KernelTime limit = {milliseconds / 1000, milliseconds % 1000 * 1000000l};
    return system_call(__NR_ppoll, (long)watches, count, milliseconds < 0 ? 0 : (long)&limit, 0, 8);
}

long sys_memory_file(const char *name)
{
    return system_call(__NR_memfd_create, (long)name, 1 /* MFD_CLOEXEC */);
}

// execveat came with 3.19; before it the call fails with -ENOSYS.
long sys_execute_descriptor(int descriptor, char *const arguments[], char *const environment[])
{
    return system_call(__NR_execveat, descriptor, (long)"", (long)arguments, (long)environment, AT_EMPTY_PATH);
}

long sys_random(void *buffer, size_t count)
{
    return system_call(__NR_getrandom, (long)buffer, (long)count, 1 /* GRND_NONBLOCK */);
}

// The record, its flags and the return from a handler are the
// architecture's (ARCH_SIGNAL_ACTION); one without ARCH_RESTORER_CODE
// returns through the kernel's own code (the vDSO's).
#ifdef ARCH_RESTORER_CODE
extern "C" void signal_restorer();
__asm__(ARCH_RESTORER_CODE);
#endif

long sys_set_signal(int signal_number, SignalHandler handler, int restart, SignalHandler *previous)
{
    // SA_NODEFER: a handler that ends or stops the process by its own
    // signal raises it again at once.
    KernelSignalAction action = ARCH_SIGNAL_ACTION(handler, SA_NODEFER | (restart ? SA_RESTART : 0ul));
    KernelSignalAction old;
    long result = system_call(__NR_rt_sigaction, signal_number, (long)&action, (long)&old, sizeof action.mask);
    if (result == 0 && previous)
        *previous = old.handler;
    return result;
}
