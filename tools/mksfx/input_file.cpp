/*
 * Opens regular files without blocking and reads them, or any descriptor, into memory up to a
 * limit. read_input_file joins the other two functions: it opens, compares the size with the
 * limit, reads and closes. On success open_input_file leaves closing to its caller, and
 * read_input_stream never closes what it is given.
 */
#include "tools/mksfx/input_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int open_input_file(const std::string &path, uint64_t *size, std::string *reason)
{
    // O_NONBLOCK keeps the open itself from waiting for a FIFO's writer or a
    // device; it is dropped again for the reads of the regular file.
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat info;
    // When fstat is what failed, the descriptor is open and has to be closed.
    if (descriptor < 0 || fstat(descriptor, &info) != 0) {
        *reason = strerror(errno);
        if (descriptor >= 0)
            close(descriptor);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        *reason = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file (a device, FIFO or socket)";
        close(descriptor);
        return -1;
    }
    int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *reason = strerror(errno);
        close(descriptor);
        return -1;
    }
    *size = (uint64_t)info.st_size;
    return descriptor;
}

bool read_input_file(const std::string &path, size_t limit, std::string *bytes, std::string *reason)
{
    uint64_t size;
    int descriptor = open_input_file(path, &size, reason);
    if (descriptor < 0)
        return false;
    // The size is only what the file had when opened, so the read keeps the limit too, in case the
    // file grows meanwhile.
    bool ok = size <= limit && read_input_stream(descriptor, limit, bytes, reason);
    if (size > limit)
        *reason = "it has " + std::to_string(size) + " bytes; at most " + std::to_string(limit) + " are taken";
    close(descriptor);
    return ok;
}

bool read_input_stream(int descriptor, size_t limit, std::string *bytes, std::string *reason)
{
    bytes->clear();
    char buffer[65536];
    for (;;) {
        ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *reason = strerror(errno);
            return false;
        }
        if (got == 0)
            return true;
        // bytes never exceeds limit, so the subtraction cannot wrap. With a limit of 100000, a
        // first block of 65536 leaves room for 34464.
        if ((size_t)got > limit - bytes->size()) {
            *reason = "it has more than " + std::to_string(limit) + " bytes; at most " + std::to_string(limit) +
                      " are taken";
            return false;
        }
        bytes->append(buffer, (size_t)got);
    }
}
