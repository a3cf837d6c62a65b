// End-to-end install benchmark: a payload of about 20 MB in many files (of
// 2 KB up to about 122 KB, or up to 2 KB + SPREAD bytes), installed by the
// host stub driven through piped keys, side by side with lhasa extracting
// the same -lh5- streams from the jlha-made .lzh and, with --vs, with a
// second stub installing the same payload. With --files the payload is
// that many files of 1 KB up to 1 KB + SPREAD (default 7 KB) instead, the
// stubs install them unattended (--target, the report to /dev/null), and
// bsdtar and 7-Zip, where installed, extract the .lzh beside lhasa. The
// commands take turns in every round, so that a drift of the machine's
// speed falls on all of them; the figures are each one's median and
// fastest round, and the median of the ratios round by round. --in puts
// the runs' directories (and the archive) in DIRECTORY: another file
// system, such as a tmpfs.
//
//   install_bench STUB [--vs OTHER_STUB] [--in DIRECTORY] [--files COUNT] [megabytes [SPREAD]]
//   (bench/install/run.sh builds and runs it)
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <map>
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

// Each file under its name, or (as lhasa writes the upper-case names of a
// level-0 archive) in lower case.
bool same_files(const std::string &directory, const std::vector<corpus::Sample> &files)
{
    for (const corpus::Sample &file : files) {
        std::string lower = file.name;
        for (char &c : lower)
            c = (char)tolower((unsigned char)c);
        std::vector<uint8_t> bytes;
        if (!(lzh::read_file(directory + "/" + file.name, &bytes) || lzh::read_file(directory + "/" + lower, &bytes)) ||
            bytes != file.bytes) {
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

// The system calls of one run of command in directory under strace -f -c,
// by name; empty when the run or its count failed.
std::map<std::string, long> system_calls(const std::string &directory, const std::string &command,
                                         const std::string &counts)
{
    std::map<std::string, long> calls;
    if (timed_run(directory, "strace -f -c -o '" + counts + "' " + command) < 0)
        return calls;
    FILE *file = fopen(counts.c_str(), "r");
    char line[256];
    while (file && fgets(line, sizeof line, file)) {
        // "% time  seconds  usecs/call  calls  [errors]  syscall"
        double percent, seconds;
        long per_call, count;
        char first[64], second[64];
        int fields = sscanf(line, "%lf %lf %ld %ld %63s %63s", &percent, &seconds, &per_call, &count, first, second);
        if (fields == 5 && strcmp(first, "total") != 0)
            calls[first] = count;
        else if (fields == 6 && strcmp(second, "total") != 0)
            calls[second] = count;
    }
    if (file)
        fclose(file);
    return calls;
}

// The value behind option in arguments, taken out of them; empty when absent.
std::string take_option(std::vector<std::string> *arguments, const std::string &option)
{
    for (size_t i = 0; i + 1 < arguments->size(); ++i) {
        if ((*arguments)[i] == option) {
            std::string value = (*arguments)[i + 1];
            arguments->erase(arguments->begin() + (long)i, arguments->begin() + (long)i + 2);
            return value;
        }
    }
    return "";
}

bool installed(const char *program)
{
    return system(("command -v " + std::string(program) + " >/dev/null").c_str()) == 0;
}

// Each stub's system calls a file, by kind, over a whole run (its start
// and its report lines included), side by side; the first stubs contenders.
bool print_system_calls(const std::vector<Contender> &contenders, size_t stubs, size_t files, const lzh::TempDir &temp)
{
    std::vector<std::map<std::string, long>> calls;
    std::map<std::string, long> kinds;
    for (size_t i = 0; i < stubs; ++i) {
        std::string directory = temp.file(contenders[i].kind + "-traced");
        mkdir(directory.c_str(), 0755);
        calls.push_back(system_calls(directory, contenders[i].command, temp.file("counts")));
        if (calls.back().empty())
            return false;
        for (const auto &call : calls.back())
            kinds[call.first] += call.second;
    }
    printf("  system calls a file (strace -f -c over the run)\n  %-20s", "");
    for (size_t i = 0; i < stubs; ++i)
        printf(" %18s", contenders[i].label.c_str());
    std::vector<double> totals(stubs);
    std::vector<std::pair<long, std::string>> order;
    for (const auto &kind : kinds)
        order.push_back({-kind.second, kind.first});
    std::sort(order.begin(), order.end());
    // The calls of the start and the end alone, under 0.01 a file, count
    // in the total only.
    for (const auto &kind : order) {
        if ((double)-kind.first / (double)files >= 0.01)
            printf("\n  %-20s", kind.second.c_str());
        for (size_t i = 0; i < stubs; ++i) {
            double each = (double)calls[i][kind.second] / (double)files;
            totals[i] += each;
            if ((double)-kind.first / (double)files >= 0.01)
                printf(" %18.2f", each);
        }
    }
    printf("\n  %-20s", "all");
    for (double total : totals)
        printf(" %18.2f", total);
    printf("\n");
    return true;
}

int main(int argc, char **argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string other_stub = take_option(&arguments, "--vs");
    std::string place = take_option(&arguments, "--in");
    const size_t count = (size_t)atol(take_option(&arguments, "--files").c_str());
    if (arguments.empty() || arguments[0].rfind("--", 0) == 0) {
        fprintf(stderr, "usage: %s STUB [--vs OTHER_STUB] [--in DIRECTORY] [--files COUNT] [megabytes [spread]]\n",
                argv[0]);
        return 2;
    }
    const size_t total = count ? SIZE_MAX : (size_t)((arguments.size() > 1 ? atof(arguments[1].c_str()) : 20.0) * 1e6);
    const uint32_t spread = arguments.size() > 2 ? (uint32_t)atoi(arguments[2].c_str()) : count ? 7001u : 120000u;
    const size_t smallest = count ? 1000 : 2000;
    if (spread == 0) {
        fprintf(stderr, "spread must be a positive number of bytes\n");
        return 2;
    }
    if (!place.empty())
        setenv("TMPDIR", place.c_str(), 1);
    lzh::TempDir temp;

    // Compressible kinds only: the installer decodes -lh5- members, and
    // jlha stores incompressible files as -lh0-.
    std::vector<corpus::Sample> files;
    size_t bytes = 0;
    for (uint32_t i = 0; bytes < total && (!count || i < count); ++i) {
        size_t size = smallest + (size_t)(i * 7919u % spread);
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
        // Unattended, the files go straight into the run's directory, as
        // the archivers put them.
        std::string run = count ? "'" + installer_path + "' --target . < /dev/null > /dev/null"
                                : "'" + installer_path + "' < '" + temp.file("keys") + "' > /dev/null";
        contenders.push_back({label, "sfx" + std::to_string(i), run, {}});
    }
    contenders.push_back({"lhasa x", "lhasa", "lhasa xq '" + archive + "' < /dev/null > /dev/null", {}});
    if (count && installed("bsdtar"))
        contenders.push_back({"bsdtar -x", "bsdtar", "bsdtar -xf '" + archive + "' < /dev/null > /dev/null", {}});
    if (count && installed("7zz"))
        contenders.push_back({"7zz x", "7zip", "7zz x -y '" + archive + "' < /dev/null > /dev/null", {}});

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
        if (!same_files(temp.file("sfx" + std::to_string(i) + (count ? "0" : "0/OUT")), files))
            return 1;
    for (const Contender &c : contenders)
        if (c.kind.rfind("sfx", 0) != 0 && !same_files(temp.file(c.kind + "0"), files))
            return 1;

    printf("install benchmark: %zu files, %.1f MB unpacked, %.1f MB of -lh5- streams (%d rounds, in turn)%s%s\n",
           files.size(), (double)bytes / 1e6, (double)(archive_bytes.size()) / 1e6, ROUNDS,
           place.empty() ? "" : ", in ", place.c_str());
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
    if (count && installed("strace"))
        return print_system_calls(contenders, stubs.size(), files.size(), temp) ? 0 : 1;
    return 0;
}
