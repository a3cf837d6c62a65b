// Writes an installer carrying exactly the -lh5- streams of an .lzh archive:
//
//   lzh_installer STUB ARCHIVE OUTPUT
#include <stdio.h>
#include <sys/stat.h>

#include "bench/install/lzh_installer.h"
#include "tests/lzh/host_tools.h"

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s STUB ARCHIVE OUTPUT\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> stub, archive, installer;
    std::vector<lzh::Member> members;
    // This text stands for a failed read_file, which has no access to error; the later steps are
    // handed error for a reason of their own.
    std::string error = "cannot read the stub or the archive";
    // The order matters: parsing needs the archive's bytes, and building needs the stub and the
    // parsed members. The first failure skips the rest.
    if (!lzh::read_file(argv[1], &stub) || !lzh::read_file(argv[2], &archive) ||
        !lzh::read_archive(archive, &members, &error) ||
        !bench::installer_from_members(stub, members, &installer, &error)) {
        fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
        return 1;
    }
    // The mode makes the output executable, so it can be started directly.
    if (!lzh::write_file(argv[3], installer) || chmod(argv[3], 0755) != 0) {
        fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
