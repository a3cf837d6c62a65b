// What a new file's creation costs the file system, apart from everything
// else an install does: COUNT files of 4 KB (default 2,000) written in a
// directory, each dated and closed, made either with its name at once
// (O_CREAT | O_EXCL, as the archivers make theirs) or nameless until whole
// (O_TMPFILE, then linkat into place, as the stub makes a new file). The two
// take turns in each round; the medians and their ratio are printed.
//   create_bench [--in DIRECTORY] [COUNT]
#include <algorithm>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "tests/lzh/host_tools.h"

namespace {

enum { ROUNDS = 15, FILE_BYTES = 4096 };

double seconds_now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

// Seconds to make count files in a new directory, or -1 on a failure.
double make_files(const std::string &directory, int count, bool nameless)
{
    if (mkdir(directory.c_str(), 0755) != 0)
        return -1;
    int held = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (held < 0)
        return -1;
    std::vector<char> data(FILE_BYTES, 'x');
    const timespec stamp[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    double start = seconds_now();
    for (int i = 0; i < count; ++i) {
        char name[32];
        snprintf(name, sizeof name, "F%05d.TXT", i);
        int file = nameless ? openat(held, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666)
                            : openat(held, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        bool made = file >= 0 && write(file, data.data(), data.size()) == (ssize_t)data.size() &&
                    futimens(file, stamp) == 0 && (!nameless || linkat(file, "", held, name, AT_EMPTY_PATH) == 0);
        if (file >= 0)
            close(file);
        if (!made) {
            perror(name);
            close(held);
            return -1;
        }
    }
    double seconds = seconds_now() - start;
    close(held);
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string in;
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "--in") {
            in = arguments[i + 1];
            arguments.erase(arguments.begin() + (long)i, arguments.begin() + (long)i + 2);
            break;
        }
    int count = arguments.empty() ? 2000 : atoi(arguments[0].c_str());
    if (count <= 0 || arguments.size() > 1) {
        fprintf(stderr, "usage: %s [--in DIRECTORY] [COUNT]\n", argv[0]);
        return 2;
    }
    if (!in.empty())
        setenv("TMPDIR", in.c_str(), 1);
    lzh::TempDir temp;
    std::vector<double> named, nameless, ratios;
    for (int round = 0; round < ROUNDS; ++round) {
        std::string prefix = temp.file("r" + std::to_string(round));
        // Which goes first alternates, so neither always meets a cold cache.
        bool nameless_first = round % 2;
        double first = make_files(prefix + "a", count, nameless_first);
        double second = make_files(prefix + "b", count, !nameless_first);
        if (first < 0 || second < 0)
            return 1;
        named.push_back(nameless_first ? second : first);
        nameless.push_back(nameless_first ? first : second);
        ratios.push_back(nameless.back() / named.back());
    }
    printf("file creation: %d files of %d bytes in %s (%d rounds, in turn)\n", count, FILE_BYTES,
           in.empty() ? "the temporary directory" : in.c_str(), ROUNDS);
    printf("  named at once (O_CREAT | O_EXCL)   %.4f s   %.2f us a file\n", median(named),
           median(named) * 1e6 / count);
    printf("  nameless, then linked (O_TMPFILE)  %.4f s   %.2f us a file\n", median(nameless),
           median(nameless) * 1e6 / count);
    printf("  ratio nameless / named, median of the rounds: %.3f\n", median(ratios));
    return 0;
}
