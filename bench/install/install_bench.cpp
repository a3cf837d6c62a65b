// End-to-end install benchmark: a payload of about 20 MB in many files (of
// 2 KB up to about 122 KB, or up to 2 KB + SPREAD bytes),
// installed by the host stub driven through piped keys, side by side with
// lhasa extracting the same -lh5- streams from the jlha-made .lzh and, with
// --vs, with a second stub installing the same payload. The commands take
// turns in every round, so that a drift of the machine's speed falls on all
// of them; the figures are each one's median and fastest round, and the
// median of the ratios round by round.
//
//   install_bench STUB [--vs OTHER_STUB] [megabytes [SPREAD]]   (bench/install/run.sh builds and runs it)
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/compress/corpus.h"
#include "bench/install/lzh_installer.h"
#include "tests/lzh/host_tools.h"
#include "tests/lzh/lzh_archive.h"

namespace {

const int ROUNDS = 9;

double seconds_now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

// One wall-clock run of a shell command in directory; -1 when it failed.
double timed_run(const std::string &directory, const std::string &command_in)
{
    std::string command = "cd '" + directory + "' && " + command_in;
    double start = seconds_now();
    int status = system(command.c_str());
    double elapsed = seconds_now() - start;
    if (status != 0) {
        fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
        return -1;
    }
    return elapsed;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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

struct Contender {
    std::string label;
    std::string kind;       // names its directories: KIND0, KIND1, ...
    std::string command;
    std::vector<double> seconds;
};

int main(int argc, char **argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string other_stub;
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--vs") {
            other_stub = arguments[i + 1];
            arguments.erase(arguments.begin() + (long)i, arguments.begin() + (long)i + 2);
            break;
        }
    }
    if (arguments.empty() || arguments[0].rfind("--", 0) == 0) {
        fprintf(stderr, "usage: %s STUB [--vs OTHER_STUB] [megabytes [spread]]\n", argv[0]);
        return 2;
    }
    const size_t total = (size_t)((arguments.size() > 1 ? atof(arguments[1].c_str()) : 20.0) * 1e6);
    const uint32_t spread = arguments.size() > 2 ? (uint32_t)atoi(arguments[2].c_str()) : 120000u;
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

    // Enter on the welcome screen, in the dialog and at the completion box.
    lzh::write_file(temp.file("keys"), {'\r', '\r', '\r'});
    std::vector<Contender> contenders;
    std::vector<std::string> stubs = {arguments[0]};
    if (!other_stub.empty())
        stubs.push_back(other_stub);
    for (size_t i = 0; i < stubs.size(); ++i) {
        std::vector<uint8_t> stub, installer;
        if (!lzh::read_file(stubs[i], &stub)) {
            fprintf(stderr, "cannot read %s\n", stubs[i].c_str());
            return 1;
        }
        if (!bench::installer_from_members(stub, members, &installer, &error)) {
            fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const std::string installer_path = temp.file("SETUP" + std::to_string(i));
        lzh::write_file(installer_path, installer);
        chmod(installer_path.c_str(), 0755);
        std::string label = i == 0 ? "sfx stub install" : "other stub install";
        contenders.push_back({label, "sfx" + std::to_string(i),
                              "'" + installer_path + "' < '" + temp.file("keys") + "' > /dev/null", {}});
    }
    contenders.push_back({"lhasa x", "lhasa", "lhasa xq '" + archive + "' < /dev/null > /dev/null", {}});

    for (int round = 0; round < ROUNDS; ++round) {
        for (size_t turn = 0; turn < contenders.size(); ++turn) {
            Contender &c = contenders[(turn + (size_t)round) % contenders.size()];
            std::string directory = temp.file(c.kind + std::to_string(round));
            mkdir(directory.c_str(), 0755);
            double seconds = timed_run(directory, c.command);
            if (seconds < 0)
                return 1;
            c.seconds.push_back(seconds);
        }
    }
    for (size_t i = 0; i < stubs.size(); ++i)
        if (!same_files(temp.file("sfx" + std::to_string(i) + "0/OUT"), files, false))
            return 1;
    if (!same_files(temp.file("lhasa0"), files, true))
        return 1;

    printf("install benchmark: %zu files, %.1f MB unpacked, %.1f MB of -lh5- streams (%d rounds, in turn)\n",
           files.size(), (double)bytes / 1e6, (double)(archive_bytes.size()) / 1e6, ROUNDS);
    printf("  %-20s %10s %10s %9s\n", "", "median", "fastest", "MB/s");
    for (const Contender &c : contenders) {
        double typical = median(c.seconds);
        printf("  %-20s %8.3f s %8.3f s %9.1f\n", c.label.c_str(), typical,
               *std::min_element(c.seconds.begin(), c.seconds.end()), (double)bytes / 1e6 / typical);
    }
    for (size_t i = 1; i < contenders.size(); ++i) {
        std::vector<double> ratios;
        for (int round = 0; round < ROUNDS; ++round)
            ratios.push_back(contenders[0].seconds[(size_t)round] / contenders[i].seconds[(size_t)round]);
        printf("  ratio sfx / %s, median of the rounds: %.3f (below 1: the sfx stub is faster)\n",
               contenders[i].label.c_str(), median(ratios));
    }
    return 0;
}
