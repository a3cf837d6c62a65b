// The host stub's process entry.
#include <limits.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/host.h"

int main(int argc, char **argv)
{
    // The kernel's link finds the executable even when it was started
    // through PATH, where argument 0 holds only its bare name.
    static char self[PATH_MAX];
    const char *path = argc > 0 ? argv[0] : "";
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        self[length] = 0;
        path = self;
    }
    host_start(path);
    if (argc > 1)
        host_set_command_words(argv + 1);
    int status = run_installer();
    host_finish();
    return status;
}
