// Compression benchmark: our -lh5- encoder beside jlha's -lh5- in one run, over
// the standard corpus and a 20 MB mixed file. Prints compressed sizes, MB/s
// and ratios. jlha is timed as a whole command, start-up included; its time
// on an empty file is printed so the start-up can be told apart.
//   compress_bench [LEVEL] [THREADS]
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/compress/corpus.h"
#include "encoder/lh5_encoder.h"
#include "tests/lzh/host_tools.h"
#include "tests/lzh/lzh_archive.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Result {
    size_t ours = 0;
    double our_seconds = 0;
    size_t theirs = 0;
    std::string their_method;
    double their_seconds = 0;
};

bool run_jlha(const lzh::TempDir &dir, const corpus::Sample &sample, Result *result)
{
    std::string name = "sample.bin";
    std::string archive = dir.file("sample.lzh");
    remove(archive.c_str());
    if (!lzh::write_file(dir.file(name), sample.bytes))
        return false;
    auto start = std::chrono::steady_clock::now();
    bool ok = lzh::archive_with_jlha(dir.path, archive, {name});
    result->their_seconds = seconds_since(start);
    std::vector<uint8_t> bytes;
    std::vector<lzh::Member> members;
    std::string error;
    if (!ok || !lzh::read_file(archive, &bytes) || !lzh::read_archive(bytes, &members, &error) || members.size() != 1)
        return false;
    result->theirs = members[0].stream.size();
    result->their_method = members[0].method;
    return true;
}

double megabytes_per_second(size_t bytes, double seconds)
{
    return seconds > 0 ? bytes / seconds / 1e6 : 0;
}

void print_row(const std::string &name, size_t size, const Result &r)
{
    printf("%-10s %10zu %10zu %10zu %-6s %7.3f %9.2f %9.2f\n", name.c_str(), size, r.ours, r.theirs,
           r.their_method.c_str(), r.theirs ? (double)r.ours / r.theirs : 0.0,
           megabytes_per_second(size, r.our_seconds), megabytes_per_second(size, r.their_seconds));
}

} // namespace

int main(int argc, char **argv)
{
    int level = argc > 1 ? atoi(argv[1]) : LH5_DEFAULT_LEVEL;
    int threads = argc > 2 ? atoi(argv[2]) : 0;
    std::vector<corpus::Sample> samples = corpus::standard_corpus();
    lzh::TempDir dir;

    Result startup;
    if (!run_jlha(dir, {"empty", {}}, &startup)) {
        fprintf(stderr, "compress_bench: jlha did not run (install jlha-utils)\n");
        return 1;
    }
    printf("level %d, threads %s; jlha start-up (empty file) %.3f s\n\n", level,
           threads ? std::to_string(threads).c_str() : "all (up to 8)", startup.their_seconds);
    printf("%-10s %10s %10s %10s %-6s %7s %9s %9s\n", "file", "size", "ours", "jlha", "method", "ours/j",
           "ours MB/s", "jlha MB/s");

    Result total;
    size_t total_size = 0;
    size_t both_lh5_ours = 0, both_lh5_theirs = 0;
    int larger = 0;
    auto measure = [&](const corpus::Sample &sample, Result *r) -> bool {
        auto start = std::chrono::steady_clock::now();
        r->ours = lh5_encode(sample.bytes.data(), sample.bytes.size(), level, nullptr, nullptr, threads).size();
        r->our_seconds = seconds_since(start);
        return run_jlha(dir, sample, r);
    };
    for (const corpus::Sample &sample : samples) {
        Result r;
        if (!measure(sample, &r)) {
            fprintf(stderr, "compress_bench: jlha failed on %s\n", sample.name.c_str());
            return 1;
        }
        print_row(sample.name, sample.bytes.size(), r);
        total.ours += r.ours;
        total.theirs += r.theirs;
        total.our_seconds += r.our_seconds;
        total.their_seconds += r.their_seconds;
        total_size += sample.bytes.size();
        if (r.their_method == "-lh5-") {
            both_lh5_ours += r.ours;
            both_lh5_theirs += r.theirs;
            larger += r.ours > r.theirs;
        }
    }
    total.their_method = "";
    print_row("corpus", total_size, total);
    printf("files jlha packed with -lh5-: ours %zu, jlha %zu (%.3f); ours larger on %d of them\n", both_lh5_ours,
           both_lh5_theirs, both_lh5_theirs ? (double)both_lh5_ours / both_lh5_theirs : 0.0, larger);
    printf("(jlha stores incompressible, empty and 1-byte files as -lh0-; the payload has only -lh5-)\n\n");

    corpus::Sample big{"mixed-20M", corpus::mixed(20000000, 99)};
    Result r;
    if (!measure(big, &r)) {
        fprintf(stderr, "compress_bench: jlha failed on the 20 MB file\n");
        return 1;
    }
    print_row(big.name, big.bytes.size(), r);
    return 0;
}
