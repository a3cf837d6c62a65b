// End-to-end install benchmark: a payload of about 20 MB in many files (of
// 2 KB up to about 122 KB, or up to 2 KB + SPREAD bytes),
// installed by the host stub driven through piped keys, side by side with
// lhasa extracting the same -lh5- streams from the jlha-made .lzh.
//
//   install_bench STUB [megabytes [SPREAD]]   (bench/install/run.sh builds and runs it)
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "bench/compress/corpus.h"
#include "bench/install/lzh_installer.h"
#include "tests/lzh/host_tools.h"
#include "tests/lzh/lzh_archive.h"

namespace {

const int ROUNDS = 3;

double seconds_now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

// Best of ROUNDS wall-clock runs of a shell command, each in a fresh
// directory made by prepare(round); -1 when a run failed.
template <typename Prepare>
double best_time(const std::string &command_in, Prepare prepare)
{
    double best = -1;
    for (int round = 0; round < ROUNDS; ++round) {
        std::string directory = prepare(round);
        std::string command = "cd '" + directory + "' && " + command_in;
        double start = seconds_now();
        int status = system(command.c_str());
        double elapsed = seconds_now() - start;
        if (status != 0) {
            fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
            return -1;
        }
        if (best < 0 || elapsed < best)
            best = elapsed;
    }
    return best;
}

// lhasa writes the upper-case names of a level-0 archive in lower case.
bool same_files(const std::string &directory, const std::vector<corpus::Sample> &files, bool lower_case)
{
    for (const corpus::Sample &file : files) {
        std::string name = file.name;
        for (char &c : name)
            c = lower_case ? (char)tolower((unsigned char)c) : c;
        std::vector<uint8_t> bytes;
        if (!lzh::read_file(directory + "/" + name, &bytes) || bytes != file.bytes) {
            fprintf(stderr, "%s/%s differs from the original\n", directory.c_str(), file.name.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s STUB [megabytes [spread]]\n", argv[0]);
        return 2;
    }
    const size_t total = (size_t)((argc > 2 ? atof(argv[2]) : 20.0) * 1e6);
    const uint32_t spread = argc > 3 ? (uint32_t)atoi(argv[3]) : 120000u;
    if (spread == 0) {
        fprintf(stderr, "spread must be a positive number of bytes\n");
        return 2;
    }
    lzh::TempDir temp;

    // Compressible kinds only: the installer decodes -lh5- members, and
    // jlha stores incompressible files as -lh0-.
    std::vector<corpus::Sample> files;
    size_t bytes = 0;
    for (uint32_t i = 0; bytes < total; ++i) {
        size_t size = 2000 + (size_t)(i * 7919u % spread);
        std::vector<uint8_t> content = i % 3 == 0 ? corpus::prose(size, i)
                                     : i % 3 == 1 ? corpus::source(size, i)
                                                  : corpus::records(size, i);
        char name[13];
        snprintf(name, sizeof name, "F%04u.%s", i, i % 3 == 0 ? "TXT" : i % 3 == 1 ? "C" : "DAT");
        lzh::write_file(temp.file(name), content);
        bytes += content.size();
        files.push_back({name, content});
    }
    std::vector<std::string> names;
    for (const corpus::Sample &file : files)
        names.push_back(file.name);

    const std::string archive = temp.file("files.lzh");
    std::vector<uint8_t> archive_bytes;
    std::vector<lzh::Member> members;
    std::string error;
    if (!lzh::archive_with_jlha(temp.path, archive, names) || !lzh::read_file(archive, &archive_bytes) ||
        !lzh::read_archive(archive_bytes, &members, &error)) {
        fprintf(stderr, "could not make or read the archive: %s\n", error.c_str());
        return 1;
    }

    std::vector<uint8_t> stub, installer;
    if (!lzh::read_file(argv[1], &stub)) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    if (!bench::installer_from_members(stub, members, &installer, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string installer_path = temp.file("SETUP");
    lzh::write_file(installer_path, installer);
    chmod(installer_path.c_str(), 0755);
    // Enter on the welcome screen, in the dialog and at the completion box.
    lzh::write_file(temp.file("keys"), {'\r', '\r', '\r'});

    auto fresh = [&](const char *kind) {
        return [&, kind](int round) {
            std::string directory = temp.file(std::string(kind) + std::to_string(round));
            mkdir(directory.c_str(), 0755);
            return directory;
        };
    };
    double sfx = best_time("'" + installer_path + "' < '" + temp.file("keys") + "' > /dev/null", fresh("sfx"));
    double lhasa = best_time("lhasa xq '" + archive + "' < /dev/null > /dev/null", fresh("lhasa"));
    if (sfx < 0 || lhasa < 0)
        return 1;
    if (!same_files(temp.file("sfx0/OUT"), files, false) || !same_files(temp.file("lhasa0"), files, true))
        return 1;

    printf("install benchmark: %zu files, %.1f MB unpacked, %.1f MB of -lh5- streams (best of %d)\n",
           files.size(), (double)bytes / 1e6, (double)(archive_bytes.size()) / 1e6, ROUNDS);
    printf("  %-28s %8.3f s  %7.1f MB/s\n", "sfx stub install (piped keys)", sfx, (double)bytes / 1e6 / sfx);
    printf("  %-28s %8.3f s  %7.1f MB/s\n", "lhasa x", lhasa, (double)bytes / 1e6 / lhasa);
    printf("  ratio sfx / lhasa: %.2f (below 1: the installer is faster)\n", sfx / lhasa);
    return 0;
}
