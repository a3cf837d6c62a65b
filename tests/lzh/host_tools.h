// Files, temporary directories and the Debian archivers, for host tests and
// benchmarks that exchange archives with them.
#ifndef TESTS_LZH_HOST_TOOLS_H
#define TESTS_LZH_HOST_TOOLS_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace lzh {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents when
// the object goes.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string path;
    std::string file(const std::string &name) const { return path + "/" + name; }
};

bool read_file(const std::string &path, std::vector<uint8_t> *bytes);
bool write_file(const std::string &path, const std::vector<uint8_t> &bytes);
// Entries of a directory other than "." and ".."; 0 when it cannot be read.
size_t entry_count(const std::string &directory);
// True while process holds a file of directory open: one being written
// shows so before it has a name.
bool writes_in(pid_t process, const std::string &directory);

// text as one word of a shell command, in single quotes.
std::string shell_quoted(const std::string &text);

// Runs a shell command with standard input from /dev/null; returns its exit
// status, or -1 when it did not exit normally.
int run_command(const std::string &command);

// Archives the named files of directory into archive (level 0, 1 or 2) with
// the -lh5- method, using the jlha archiver; true when it succeeded.
bool archive_with_jlha(const std::string &directory, const std::string &archive,
                       const std::vector<std::string> &names, int level = 0);

// True when `lhasa tq` finds every member of the archive intact.
bool lhasa_accepts(const std::string &archive);

// The bytes of one member as `lhasa pq` extracts them.
bool lhasa_extract(const std::string &archive, const std::string &member, std::vector<uint8_t> *bytes);

} // namespace lzh

#endif
