// Compression benchmark: our -lh5- encoder beside jlha's -lh5- in one run,
// over a corpus directory whose subdirectories are the classes (TEXT, SRC, ...).
// Per class and level: packed bytes against jlha's (its -lh0- members count
// at their stored size), and speed. Ours runs in this process on the files
// held in memory; jlha is timed as a whole command on the class's files.
//   compress_bench CORPUS_DIR [LEVELS] [THREADS]
// LEVELS is a comma-separated list (default 1,6,9); THREADS defaults to 1.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "encoder/lh5_encoder.h"
#include "tests/lzh/host_tools.h"
#include "tests/lzh/lzh_archive.h"

namespace {

// The steady clock does not jump when the system time is set, so a measured span cannot come out
// negative.
double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lists either the subdirectories or the other entries of path, as the directories flag picks.
// main calls it with true for the class names and with false for the files in each class. A
// directory that cannot be opened gives an empty list, not an error.
std::vector<std::string> sorted_entries(const std::string &path, bool directories)
{
    std::vector<std::string> names;
    DIR *dir = opendir(path.c_str());
    if (!dir)
        return names;
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        // This drops "." and ".." along with hidden names; without it the corpus root would itself
        // be taken for a class.
        if (name[0] == '.')
            continue;
        bool is_directory = entry->d_type == DT_DIR;
        if (is_directory == directories)
            names.push_back(name);
    }
    closedir(dir);
    // readdir gives no fixed order, so sorting keeps the rows and the order of the files the same
    // from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// files and contents run in parallel: contents[i] holds the bytes of files[i]. bytes is the
// unpacked size that both speeds are computed from.
struct CorpusClass {
    std::string name;
    std::string path;
    std::vector<std::string> files;
    std::vector<std::vector<uint8_t>> contents;
    uint64_t bytes = 0;
    uint64_t jlha_packed = 0;
    double jlha_seconds = 0;
};

bool run_jlha(CorpusClass *c, const lzh::TempDir &dir)
{
    std::string archive = dir.file(c->name + ".lzh");
    // Without this, an archive already at that path could be taken for the result of this run.
    remove(archive.c_str());
    auto start = std::chrono::steady_clock::now();
    bool ok = lzh::archive_with_jlha(c->path, archive, c->files);
    // The clock is read before the archive is loaded and parsed, so only the jlha command is
    // counted.
    c->jlha_seconds = seconds_since(start);
    std::vector<uint8_t> bytes;
    std::vector<lzh::Member> members;
    std::string error;
    // The member count must match the file count, or the packed sizes of the two encoders would
    // cover different files.
    if (!ok || !lzh::read_file(archive, &bytes) || !lzh::read_archive(bytes, &members, &error) ||
        members.size() != c->files.size())
        return false;
    // Only the members' streams are added up; the archive's headers stay out of the comparison.
    for (const lzh::Member &member : members)
        c->jlha_packed += member.stream.size();
    return true;
}

struct OurRun {
    uint64_t packed = 0;
    double seconds = 0;
};

// Encodes the files of one class in a single call and keeps nothing of the output but its length.
// The input callbacks refer to c.contents, so c must stay alive and unchanged until the encoder
// returns.
OurRun run_ours(const CorpusClass &c, int level, int threads)
{
    std::vector<Lh5Input> inputs;
    // content refers to an element of c.contents, so the reference each callback captures is still
    // good after its loop step has ended.
    for (const std::vector<uint8_t> &content : c.contents)
        inputs.push_back({content.size(), [&content](uint64_t offset, uint8_t *buffer, size_t length) {
                              std::copy(content.begin() + offset, content.begin() + offset + length, buffer);
                              return true;
                          }});
    OurRun run;
    Lh5Sink sink;
    sink.write = [&](size_t, const uint8_t *, size_t length) {
        run.packed += length;
        return true;
    };
    sink.finish = [](size_t, const Lh5Stats &) { return true; };
    // The inputs and the sink are ready by now, so their set-up is not timed.
    auto start = std::chrono::steady_clock::now();
    lh5_encode_inputs(inputs, level, threads, sink);
    run.seconds = seconds_since(start);
    return run;
}

// A megabyte is 1,000,000 bytes here: 5,000,000 bytes in 0.5 s give 10. A time of zero gives 0
// instead of a division by zero.
double mb_per_second(uint64_t bytes, double seconds)
{
    return seconds > 0 ? bytes / seconds / 1e6 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: compress_bench CORPUS_DIR [LEVELS] [THREADS]\n");
        return 2;
    }
    std::string root = argv[1];
    std::vector<int> levels;
    std::stringstream level_list(argc > 2 ? argv[2] : "1,6,9");
    for (std::string item; std::getline(level_list, item, ',');)
        levels.push_back(atoi(item.c_str()));
    int threads = argc > 3 ? atoi(argv[3]) : 1;

    std::vector<CorpusClass> classes;
    for (const std::string &name : sorted_entries(root, true)) {
        CorpusClass c;
        c.name = name;
        c.path = root + "/" + name;
        c.files = sorted_entries(c.path, false);
        for (const std::string &file : c.files) {
            std::vector<uint8_t> bytes;
            if (!lzh::read_file(c.path + "/" + file, &bytes)) {
                fprintf(stderr, "compress_bench: cannot read %s/%s\n", c.path.c_str(), file.c_str());
                return 1;
            }
            // The size must be added before the move on the next line, which takes the contents
            // out of bytes.
            c.bytes += bytes.size();
            c.contents.push_back(std::move(bytes));
        }
        if (!c.files.empty())
            classes.push_back(std::move(c));
    }
    if (classes.empty()) {
        fprintf(stderr, "compress_bench: no class directories with files in %s\n", root.c_str());
        return 1;
    }
    lzh::TempDir dir;
    // All jlha runs come before the first line of the table, so a failure ends the program without
    // a partial table.
    for (CorpusClass &c : classes)
        if (!run_jlha(&c, dir)) {
            fprintf(stderr, "compress_bench: jlha failed on %s (install jlha-utils)\n", c.name.c_str());
            return 1;
        }

    printf("threads %d; jlha a0qo5 timed as a whole command per class, start-up included\n\n", threads);
    printf("%-7s %6s %11s %11s %7s |", "class", "files", "bytes", "jlha", "MB/s");
    for (int level : levels)
        printf("   L%d ours/j   MB/s |", level);
    printf("\n");
    // The sums are kept in a CorpusClass so that print_class can format the last row like the
    // others. Its path and contents stay empty.
    CorpusClass total;
    total.name = "total";
    // A level's entry is created with zeros when it is first used.
    std::map<int, OurRun> level_totals;
    auto print_class = [&](const CorpusClass &c, const std::vector<OurRun> &runs) {
        printf("%-7s %6zu %11llu %11llu %7.2f |", c.name.c_str(), c.files.size(), (unsigned long long)c.bytes,
               (unsigned long long)c.jlha_packed, mb_per_second(c.bytes, c.jlha_seconds));
        // The ratio is our packed bytes over jlha's: 950 against 1,000 prints 0.9500, so below 1
        // ours is smaller.
        for (const OurRun &run : runs)
            printf(" %7.4f %8.2f |", c.jlha_packed ? (double)run.packed / c.jlha_packed : 0.0,
                   mb_per_second(c.bytes, run.seconds));
        printf("\n");
    };
    for (const CorpusClass &c : classes) {
        std::vector<OurRun> runs;
        for (int level : levels) {
            runs.push_back(run_ours(c, level, threads));
            level_totals[level].packed += runs.back().packed;
            level_totals[level].seconds += runs.back().seconds;
        }
        print_class(c, runs);
        // Only the number of names matters here, for the files column.
        total.files.insert(total.files.end(), c.files.begin(), c.files.end());
        total.bytes += c.bytes;
        total.jlha_packed += c.jlha_packed;
        // The total speed is summed bytes over summed seconds, not a mean of the class speeds: 10
        // MB in 1 s and 10 MB in 4 s give 4 MB/s, not 6.25.
        total.jlha_seconds += c.jlha_seconds;
    }
    std::vector<OurRun> totals;
    // Going through levels again, not through the map, keeps the totals under the columns of the
    // header, whatever order the user gave.
    for (int level : levels)
        totals.push_back(level_totals[level]);
    print_class(total, totals);
    printf("\npacked bytes of the total per level:");
    for (int level : levels)
        printf(" L%d %llu", level, (unsigned long long)level_totals[level].packed);
    printf("\n");
    return 0;
}
