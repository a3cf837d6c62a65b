// The whole-file check's cost: a stub's --help on an installer of some
// megabytes with the records (help itself reads nothing of the entries, so
// the run is the check's pass and the process), side by side with a second
// stub, such as the previous main's, whose check is not there, on the same
// payload. The commands take turns in every round; the figures are each
// one's median and fastest round, and the median of the round-by-round
// differences per installer byte.
//
//   check_bench STUB [--vs OTHER_STUB] [megabytes]   (bench/install/check.sh builds and runs it)
//   check_bench --write STUB OUTPUT megabytes        an installer for the DOSBox run
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/lzh/host_tools.h"
#include "tests/support/payload_builder.h"

namespace {

const int ROUNDS = 15;
const uint32_t ENTRY_BYTES = 1 << 20;

double seconds_now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The stub, then megabytes of entries of 1 MiB (bytes no run decodes) and
// the records behind them.
std::vector<uint8_t> installer_of(const std::vector<uint8_t> &stub, int megabytes)
{
    std::vector<support::PayloadEntry> entries;
    uint32_t state = 12345;
    for (int i = 0; i < megabytes; ++i) {
        std::vector<uint8_t> data(ENTRY_BYTES);
        for (uint8_t &byte : data) {
            state = state * 1103515245u + 12345u;
            byte = (uint8_t)(state >> 24);
        }
        char name[13];
        snprintf(name, sizeof name, "F%04u.DAT", (unsigned)i % 10000);
        support::PayloadEntry entry = support::entry(name, data);
        entry.unpacked_size = ENTRY_BYTES;
        entries.push_back(entry);
    }
    InstallConfig config = support::default_config();
    config.file_count = (int16_t)megabytes;
    return support::payload_file_with_records(stub, config, entries);
}

// Wall seconds of one run of installer --help, its output dropped; -1 when
// it did not end with status 0.
double timed_help(const std::string &installer)
{
    double start = seconds_now();
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execl(installer.c_str(), installer.c_str(), "--help", (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    double elapsed = seconds_now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 4 && arguments[0] == "--write") {
        std::vector<uint8_t> stub;
        if (!lzh::read_file(arguments[1], &stub) ||
            !lzh::write_file(arguments[2], installer_of(stub, atoi(arguments[3].c_str())))) {
            fprintf(stderr, "cannot read %s or write %s\n", arguments[1].c_str(), arguments[2].c_str());
            return 1;
        }
        return 0;
    }
    std::string other;
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--vs") {
            other = arguments[i + 1];
            arguments.erase(arguments.begin() + (long)i, arguments.begin() + (long)i + 2);
            break;
        }
    }
    if (arguments.empty() || arguments[0].rfind("--", 0) == 0) {
        fprintf(stderr, "usage: %s STUB [--vs OTHER_STUB] [megabytes]\n       %s --write STUB OUTPUT megabytes\n",
                argv[0], argv[0]);
        return 2;
    }
    const int megabytes = arguments.size() > 1 ? atoi(arguments[1].c_str()) : 64;
    lzh::TempDir temp;
    std::vector<std::string> stubs = {arguments[0]};
    if (!other.empty())
        stubs.push_back(other);
    std::vector<std::string> installers;
    size_t bytes = 0;
    for (size_t i = 0; i < stubs.size(); ++i) {
        std::vector<uint8_t> stub;
        if (!lzh::read_file(stubs[i], &stub)) {
            fprintf(stderr, "cannot read %s\n", stubs[i].c_str());
            return 1;
        }
        std::vector<uint8_t> installer = installer_of(stub, megabytes);
        bytes = installer.size();
        installers.push_back(temp.file("SETUP" + std::to_string(i)));
        lzh::write_file(installers.back(), installer);
        chmod(installers.back().c_str(), 0755);
        if (timed_help(installers.back()) < 0) {   // and into the page cache
            fprintf(stderr, "%s: --help failed on its installer\n", stubs[i].c_str());
            return 1;
        }
    }
    std::vector<std::vector<double>> seconds(stubs.size());
    for (int round = 0; round < ROUNDS; ++round) {
        for (size_t turn = 0; turn < stubs.size(); ++turn) {
            size_t i = (turn + (size_t)round) % stubs.size();
            seconds[i].push_back(timed_help(installers[i]));
        }
    }
    printf("check benchmark: --help on an installer of %.1f MB with the records (%d rounds, in turn)\n",
           (double)bytes / 1e6, ROUNDS);
    printf("  %-12s %10s %10s %12s\n", "", "median", "fastest", "ns per byte");
    for (size_t i = 0; i < stubs.size(); ++i) {
        double typical = median(seconds[i]);
        printf("  %-12s %8.4f s %8.4f s %12.3f\n", i == 0 ? "stub" : "other stub", typical,
               *std::min_element(seconds[i].begin(), seconds[i].end()), typical * 1e9 / (double)bytes);
    }
    if (stubs.size() > 1) {
        std::vector<double> differences;
        for (int round = 0; round < ROUNDS; ++round)
            differences.push_back(seconds[0][(size_t)round] - seconds[1][(size_t)round]);
        printf("  stub less other stub, median of the rounds: %.3f ns per installer byte\n",
               median(differences) * 1e9 / (double)bytes);
    }
    return 0;
}
