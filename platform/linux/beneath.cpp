// Paths opened beneath a root by one rule, openat2's RESOLVE_BENEATH: a
// relative link that stays beneath the root is followed; an absolute link,
// or a ".." that would step above the root at any point, is refused. Where
// the kernel refuses openat2 (ENOSYS before 5.6, EPERM from a seccomp profile
// older than it) the same rule is kept by a walk from the held root.
#include <stdlib.h>
#include <string.h>

#include "platform/linux/host.h"
#include "platform/linux/host_internal.h"
#include "platform/linux/system.h"

enum {
    LINKS_FOLLOWED = 40,   // as the kernel follows in one path
    LINK_BYTES = 4096,     // a link's text is shorter than PATH_MAX
};

// 1 once the kernel refused openat2, or a test asked for the walk: the walk
// from then on. host_start asks the kernel again.
static int without_openat2;

void host_set_without_openat2(int without)
{
    without_openat2 = without;
}

// The bytes from..to of pending become length bytes of text, in place: 0,
// or -ENOMEM with pending unchanged. Never made smaller before the move,
// which would lose the tail.
static long splice(Text *pending, size_t from, size_t to, const char *text, size_t length)
{
    size_t tail = pending->length - to, spliced = from + length + tail;
    char *bytes = (char *)realloc(pending->bytes, (spliced > pending->length ? spliced : pending->length) + 1);
    if (!bytes)
        return -ENOMEM;
    pending->bytes = bytes;
    pending->length = spliced;
    memmove(bytes + from + length, bytes + to, tail + 1);   // the terminator too
    memcpy(bytes + from, text, length);
    return 0;
}

// Closes directory unless it is root.
static void leave(int directory, int root)
{
    if (directory != root)
        sys_close(directory);
}

// The rule by hand. Each component is looked at in the directory reached
// before it: a link is read, anything else opened with O_NOFOLLOW, so one
// swapped for a link meanwhile fails to open and is never followed unseen.
// A link's text takes its place in the path; ".." takes the directory
// before it away, and the path is walked again from the root, rather than
// through the parent entry of a directory that may have been moved.
static long walk_beneath(int root, const char *path, int flags)
{
    Text pending = {0, 0};   // the path; what lies before at was walked
    int directory = root;
    int links = 0;
    size_t at = 0;
    // Static, as the Linux platform's other buffers of 4 KB and more: a frame
    // that large costs arm64 and riscv64 instructions at each address in it.
    // The walk never runs inside itself.
    static char target[LINK_BYTES];
    char dot[] = ".";
    long result = text_append(&pending, path, strlen(path));
    while (result == 0) {
        char *name = pending.bytes + at;
        size_t length = 0;
        while (name[length] && name[length] != '/')
            ++length;
        int last = !name[length];
        size_t from = at, end = at + length;   // the bytes from..end give way to a link's text
        long got = 0;                           // that text's length
        if (length == 2 && name[0] == '.' && name[1] == '.') {
            if (at == 0) {
                result = -EXDEV;
                break;
            }
            for (from = at - 1; from > 0 && pending.bytes[from - 1] != '/';)
                --from;
        } else if (!last && (length == 0 || (length == 1 && name[0] == '.'))) {
            ++end;
        } else {
            if (length == 0)
                name = dot, length = 1;
            name[length] = 0;
            // Anything but a link gives an error here, and is opened.
            got = sys_read_link_at(directory, name, target, sizeof target);
            long opened = got > 0 ? 0
                                  : sys_open_at(directory, name,
                                                (last ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
            name[length] = last ? 0 : '/';
            if (got <= 0) {
                if (opened < 0 || last) {
                    result = opened;
                    break;
                }
                leave(directory, root);
                directory = (int)opened;
                at = end + 1;
                continue;
            }
            result = ++links > LINKS_FOLLOWED ? -ELOOP : target[0] == '/' ? -EXDEV : 0;
        }
        if (result == 0)
            result = splice(&pending, from, end, target, (size_t)got);
        if (from < at) {
            leave(directory, root);
            directory = root;
            at = 0;
        }
    }
    leave(directory, root);
    text_free(&pending);
    return result;
}

long open_beneath(int root, const char *path, int flags)
{
    if (!without_openat2) {
        long opened = sys_open_beneath(root, path[0] ? path : ".", flags | O_CLOEXEC);
        // EAGAIN: something was renamed, anywhere, while a ".." was looked
        // up; the walk answers this once rather than the kernel again.
        if (opened != -ENOSYS && opened != -EPERM && opened != -EAGAIN)
            return opened;
        without_openat2 = opened != -EAGAIN;
    }
    return walk_beneath(root, path, flags);
}
