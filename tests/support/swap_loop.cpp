// Exchanges two names again and again until it is killed, as a local user
// racing an installer swaps a directory on its path with a link:
//   swap_loop NAME OTHER
// Both must exist; renameat2 with RENAME_EXCHANGE swaps them in one step.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/fs.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: swap_loop NAME OTHER\n");
        return 2;
    }
    for (;;) {
        if (syscall(SYS_renameat2, AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) {
            perror("swap_loop");
            return 1;
        }
    }
}
