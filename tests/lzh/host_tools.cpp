/*
 * Gives tests their files, scratch directories and external archivers. The archiver calls and the
 * removal of a scratch directory are shell command lines, with paths passed through shell_quoted
 * and the exit status taken from run_command. File helpers report failure by their return value
 * and throw nothing of their own. Extraction joins both halves: the tool writes into a scratch
 * directory, and the bytes are read back before it is removed.
 */
#include "tests/lzh/host_tools.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lzh {

// Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string &text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

TempDir::TempDir() {
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sfx-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    // On failure path stays empty, and the destructor then removes nothing.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path = buffer.data();
}

TempDir::~TempDir() {
    if (!path.empty()) run_command("rm -rf " + shell_quoted(path));
}

bool read_file(const std::string &path, std::vector<uint8_t> *bytes) {
    bytes->clear();
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
    // fread returns 0 at the end and on an error alike; ferror tells them apart. After an error,
    // bytes holds what was read before it.
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; it also flushes,
    // which is where a full disk may first show.
    return fclose(f) == 0 && ok;
}

size_t entry_count(const std::string &directory) {
    size_t count = 0;
    if (DIR *dir = opendir(directory.c_str())) {
        while (struct dirent *entry = readdir(dir))
            count += strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0;
        closedir(dir);
    }
    return count;
}

// Compares the targets of the process's descriptor links in /proc with the directory. Those are
// resolved paths, hence realpath; the closing slash keeps /tmp/a from matching /tmp/ab. Files open
// only for reading count too.
bool writes_in(pid_t process, const std::string &directory) {
    char *real = realpath(directory.c_str(), nullptr);
    std::string prefix = real ? std::string(real) + "/" : directory + "/";
    free(real);
    std::string descriptors = "/proc/" + std::to_string(process) + "/fd";
    bool found = false;
    if (DIR *dir = opendir(descriptors.c_str())) {
        char target[4096];
        while (struct dirent *entry = readdir(dir)) {
            // readlinkat adds no terminator, so the length bounds the string; entries that are not
            // links give -1 and are passed over.
            ssize_t length = readlinkat(dirfd(dir), entry->d_name, target, sizeof target - 1);
            found = found || (length > 0 && std::string(target, (size_t)length).compare(0, prefix.size(), prefix) == 0);
        }
        closedir(dir);
    }
    return found;
}

int run_command(const std::string &command) {
    int status = system((command + " </dev/null").c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The command changes into directory first, so a relative archive path is taken from there.
bool archive_with_jlha(const std::string &directory, const std::string &archive,
                       const std::vector<std::string> &names, int level) {
    // The header level digit must follow the `a` directly.
    std::string command =
        "cd " + shell_quoted(directory) + " && jlha a" + std::to_string(level) + "qo5 " + shell_quoted(archive);
    for (const std::string &name : names) command += " " + shell_quoted(name);
    return run_command(command + " >/dev/null 2>&1") == 0;
}

bool lhasa_accepts(const std::string &archive) {
    return run_command("lhasa tq " + shell_quoted(archive) + " >/dev/null 2>&1") == 0;
}

bool lhasa_extract(const std::string &archive, const std::string &member, std::vector<uint8_t> *bytes) {
    TempDir out;
    std::string target = out.file("member");
    if (run_command("lhasa pq " + shell_quoted(archive) + " " + shell_quoted(member) + " >" + shell_quoted(target) +
                    " 2>/dev/null") != 0)
        return false;
    return read_file(target, bytes);
}

} // namespace lzh
