// The stubs that can run here, and a Linux stub's installer run in a
// directory of its own (under qemu-user where foreign, on a small tmpfs
// where asked).
#include "tests/dos/every_stub.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/dos/dosbox_run.h"

namespace every_stub {

// Tries the PATH directories from left to right and returns the first executable match, or an
// empty string, which runnable_stubs tests for. With "/bin:/usr/bin" (13 characters) start goes 0,
// 5, 14 and the loop ends.
std::string program_on_path(const std::string &program)
{
    const char *path = getenv("PATH");
    std::string list = path ? path : "";
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string candidate = list.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

std::vector<Stub> runnable_stubs()
{
    std::vector<Stub> stubs;
    FILE *listing = popen(SFX_MKSFX " stubs", "r");
    if (!listing)
        return stubs;
    char line[512];
    while (fgets(line, sizeof line, listing)) {
        // The scan widths leave one byte in each buffer for the terminator: 63 of 64 and 399 of
        // 400.
        char name[64], path[400];
        if (sscanf(line, "%63s %399s", name, path) != 2 || strstr(line, "not built"))
            continue;
        Stub stub = {name, path, ""};
        // The x86 stubs run on this x86-64 machine; another runs under
        // qemu-user, named by its architecture as Debian's package names it.
        std::string architecture = stub.name.substr(stub.name.find('-') + 1);
        // The architecture is what follows the first dash. Without a dash find gives npos, and
        // npos + 1 wraps to 0, so the whole name is taken.
        if (!stub.dos() && architecture != "x86_64" && architecture != "i386") {
            std::string qemu = architecture == "arm64" ? "aarch64" : architecture == "armhf" ? "arm" : architecture;
            stub.runner = program_on_path("qemu-" + qemu + "-static");
            if (stub.runner.empty()) {
                fprintf(stderr, "%s: no qemu-%s-static, left out\n", name, qemu.c_str());
                continue;
            }
        }
        if (stub.dos() && dosbox::dosbox_missing()) {
            fprintf(stderr, "dos: no dosbox, left out\n");
            continue;
        }
        stubs.push_back(stub);
    }
    pclose(listing);
    return stubs;
}

Result run_linux(const Stub &stub, const std::string &installer, const std::string &directory,
                 const std::vector<std::string> &words, const std::string &input, const std::string &small)
{
    std::vector<std::string> command;
    // The mount is made in a mount namespace of the child's own, so it ends with the run. A user
    // other than root also needs a user namespace that maps it to root, hence -Urm. The shell
    // takes small as $0, and the rest of argv, the runner and installer, as "$@".
    if (!small.empty()) {
        mkdir(small.c_str(), 0755);
        command = {program_on_path("unshare"), geteuid() == 0 ? "-m" : "-Urm", "/bin/sh", "-c",
                   "mount -t tmpfs -o size=64k tmpfs \"$0\" && exec \"$@\"", small};
    }
    lzh::TempDir io;
    Result result;
    // Input and output go through files, not pipes, so a run that writes much before it reads
    // can't block against this process.
    lzh::write_file(io.file("in"), Bytes(input.begin(), input.end()));
    pid_t child = fork();
    if (child == 0) {
        int in = open(io.file("in").c_str(), O_RDONLY);
        int out = open(io.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(io.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 99 means the setup failed and 98 below that execv did, which keeps both apart from the
        // installer's own statuses. _exit leaves the stdio buffers copied by fork unflushed.
        if (in < 0 || out < 0 || err < 0 || chdir(directory.c_str()) != 0)
            _exit(99);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // A pending alarm survives execv, so an installer that hangs is killed after 60 seconds
        // and its status becomes -1.
        alarm(60);
        setenv("TZ", "UTC0", 1);
        std::vector<char *> argv;
        // The pointers borrow from command, stub, installer and words, which all outlive the
        // execv. The first word must be a full path, as execv doesn't search PATH.
        for (const std::string &word : command)
            argv.push_back(const_cast<char *>(word.c_str()));
        if (!stub.runner.empty())
            argv.push_back(const_cast<char *>(stub.runner.c_str()));
        argv.push_back(const_cast<char *>(installer.c_str()));
        for (const std::string &word : words)
            argv.push_back(const_cast<char *>(word.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(98);
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    Bytes bytes;
    lzh::read_file(io.file("out"), &bytes);
    result.out.assign(bytes.begin(), bytes.end());
    lzh::read_file(io.file("err"), &bytes);
    result.err.assign(bytes.begin(), bytes.end());
    return result;
}

Result run_mksfx(const std::string &arguments)
{
    Result result;
    // Standard error is discarded, so err stays empty in this Result.
    FILE *pipe = popen((std::string(SFX_MKSFX) + " " + arguments + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.out.append(buffer, got);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string place_installer(const lzh::TempDir &dir, const Bytes &installer)
{
    std::string path = dir.file("SETUP");
    EXPECT_TRUE(lzh::write_file(path, installer));
    // execv needs the execute permission when the installer is run directly.
    chmod(path.c_str(), 0755);
    return path;
}

} // namespace every_stub
