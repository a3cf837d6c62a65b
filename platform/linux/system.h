// The Linux platform's one way to the kernel: thin wrappers over the system
// calls, each returning what the kernel returns (a negative error number on
// failure), with no errno, no retry and no allocation. The host units are
// written once against these; what differs between architectures is in
// arch_*.h (the system-call entry, the rename call, the signal record and
// its return) and in the few calls system.cpp picks. The compiler's own
// macro picks the arch header: it, not the build's idea of the machine,
// knows what is compiled.
#ifndef PLATFORM_LINUX_SYSTEM_H
#define PLATFORM_LINUX_SYSTEM_H

#include <stddef.h>
#include <stdint.h>

#include <asm/errno.h>
#include <asm/fcntl.h>
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <asm/unistd.h>
#include <linux/fcntl.h>

#if defined(__x86_64__)
#include "platform/linux/arch_x86_64.h"
#elif defined(__i386__)
#include "platform/linux/arch_i386.h"
#elif defined(__aarch64__)
#include "platform/linux/arch_arm64.h"
#elif defined(__arm__)
#include "platform/linux/arch_armhf.h"
#elif defined(__riscv) && __riscv_xlen == 64
#include "platform/linux/arch_riscv64.h"
#else
#error "no system-call entry for this architecture"
#endif

// Only the registers of the arguments given are set: the kernel reads no
// more than its call takes, and zeros for the rest would cost every call.
// Always in place, as a few instructions: left to itself, the compiler
// kept copies out of line, with calls to them.
template <typename... Arguments>
__attribute__((always_inline)) inline long system_call(long number, Arguments... arguments)
{
    static_assert(sizeof...(arguments) <= 5, "no call here takes more than five arguments");
    const long values[5] = {(long)arguments...};
    return arch_system_call<sizeof...(arguments)>(number, values);
}

// The same numbers on every architecture built here.
enum {
    SIGNAL_HANGUP = 1, SIGNAL_INTERRUPT = 2, SIGNAL_QUIT = 3, SIGNAL_BROKEN_PIPE = 13, SIGNAL_TERMINATE = 15,
    SIGNAL_CONTINUE = 18, SIGNAL_STOP_FROM_TERMINAL = 20, SIGNAL_WINDOW_CHANGED = 28,
};
enum { CLOCK_WALL = 0, CLOCK_STEADY = 1 };
enum { POLL_INPUT = 1 };
// File types in a FileStatus mode.
enum : uint32_t {
    MODE_TYPE = 0170000, MODE_FIFO = 0010000, MODE_DIRECTORY = 0040000, MODE_REGULAR = 0100000,
    MODE_LINK = 0120000, MODE_OWNER_WRITE = 0200,
};

struct KernelTime {
    long seconds;
    long nanoseconds;
};

// What the host units need of a file's status, on every architecture.
struct FileStatus {
    uint64_t device;
    uint64_t inode;
    uint32_t mode;
    int64_t size;
    int64_t modified_seconds;
    long modified_nanoseconds;
};

struct PollWatch {
    int descriptor;
    short events;
    short returned_events;
};

// A directory entry as getdents64 gives it.
struct DirectoryRecord {
    uint64_t inode;
    int64_t next_offset;
    unsigned short length;   // of the whole record
    unsigned char type;
    char name[1];
};

inline int is_directory_mode(uint32_t mode) { return (mode & MODE_TYPE) == MODE_DIRECTORY; }
inline int is_regular_mode(uint32_t mode) { return (mode & MODE_TYPE) == MODE_REGULAR; }
inline int is_link_mode(uint32_t mode) { return (mode & MODE_TYPE) == MODE_LINK; }

inline long sys_read(int descriptor, void *buffer, size_t count)
{
    return system_call(__NR_read, descriptor, (long)buffer, (long)count);
}
inline long sys_write(int descriptor, const void *buffer, size_t count)
{
    return system_call(__NR_write, descriptor, (long)buffer, (long)count);
}
long sys_close(int descriptor);
// Large files open on 32-bit architectures too. A file made (O_CREAT,
// O_TMPFILE) has mode 0666 less the umask.
long sys_open_at(int directory, const char *path, int flags);
inline long sys_open(const char *path, int flags)
{
    return sys_open_at(AT_FDCWD, path, flags);
}
inline long sys_make_directory_at(int directory, const char *path, unsigned mode)
{
    return system_call(__NR_mkdirat, directory, (long)path, mode);
}
inline long sys_unlink_at(int directory, const char *path, int flags)
{
    return system_call(__NR_unlinkat, directory, (long)path, flags);
}
// renameat2 takes a fifth argument, its flags (none here), which renameat
// leaves unread.
inline long sys_rename_at(int from_directory, const char *from, int to_directory, const char *to)
{
    return system_call(ARCH_RENAME_CALL, from_directory, (long)from, to_directory, (long)to, 0);
}
inline long sys_link_at(int from_directory, const char *from, int to_directory, const char *to, int flags)
{
    return system_call(__NR_linkat, from_directory, (long)from, to_directory, (long)to, flags);
}
inline long sys_read_link_at(int directory, const char *path, char *buffer, size_t capacity)
{
    return system_call(__NR_readlinkat, directory, (long)path, (long)buffer, (long)capacity);
}
inline long sys_directory_entries(int descriptor, void *buffer, size_t capacity)
{
    return system_call(__NR_getdents64, descriptor, (long)buffer, (long)capacity);
}
inline long sys_change_directory(int directory) { return system_call(__NR_fchdir, directory); }
inline long sys_current_directory(char *buffer, size_t capacity)
{
    return system_call(__NR_getcwd, (long)buffer, (long)capacity);
}
inline long sys_pipe(int descriptors[2], int flags) { return system_call(__NR_pipe2, (long)descriptors, flags); }
inline long sys_ioctl(int descriptor, unsigned long request, void *argument)
{
    return system_call(__NR_ioctl, descriptor, (long)request, (long)argument);
}
inline long sys_execute(const char *path, char *const arguments[], char *const environment[])
{
    return system_call(__NR_execve, (long)path, (long)arguments, (long)environment);
}
inline long sys_process_id() { return system_call(__NR_getpid); }
inline long sys_kill(long process, int signal_number) { return system_call(__NR_kill, process, signal_number); }
[[noreturn]] inline void sys_exit(int status)
{
    for (;;)
        system_call(__NR_exit_group, status);
}
inline long sys_clock(int clock, KernelTime *time) { return system_call(__NR_clock_gettime, clock, (long)time); }

// Writes every byte, again after a short or interrupted write; 0, or the
// error that stopped it (-EIO for a write of nothing).
long sys_write_all(int descriptor, const void *bytes, size_t length);

// The calls below pick what the architecture and the kernel have.
// flags: AT_SYMLINK_NOFOLLOW, AT_EMPTY_PATH or 0. The time has its 64 bits
// on every architecture (the 32-bit ones' only before 4.11: 1970 to 2106).
long sys_status_at(int directory, const char *path, FileStatus *status, int flags);
// The status of an open file (AT_EMPTY_PATH, since 2.6.39).
inline long sys_status(int descriptor, FileStatus *status)
{
    return sys_status_at(descriptor, "", status, AT_EMPTY_PATH);
}
// The new position, or a negative error.
int64_t sys_seek(int descriptor, int64_t offset, int origin);
// The modification time of an open file (access time left alone).
long sys_set_modified(int descriptor, int64_t seconds);
// Bytes free for an ordinary user on the file system holding the open
// directory.
long sys_free_bytes(int directory, uint64_t *bytes);
// openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS: -ENOSYS before 5.6.
long sys_open_beneath(int root, const char *path, int flags);
long sys_poll(PollWatch *watches, unsigned count, int milliseconds);
long sys_memory_file(const char *name);                   // memfd_create, 3.17
long sys_execute_descriptor(int descriptor, char *const arguments[], char *const environment[]);
long sys_random(void *buffer, size_t count);              // getrandom, 3.17
// The handler runs with every signal open, its own too; restart: SA_RESTART.
// handler 0 is the default action, 1 ignoring; previous (may be null) gets
// the handler that was set.
typedef void (*SignalHandler)(int);
long sys_set_signal(int signal_number, SignalHandler handler, int restart, SignalHandler *previous);
#define SIGNAL_DEFAULT ((SignalHandler)0)
#define SIGNAL_IGNORE ((SignalHandler)1)

#endif
