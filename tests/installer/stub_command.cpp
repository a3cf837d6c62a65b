// The host stub's installer built and run as a command, its output kept.
#include "tests/installer/stub_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "encoder/lh5_encoder.h"
#include "tests/lzh/lzh_archive.h"

using namespace harness;
using support::PayloadEntry;

namespace stub_command {

// Seconds are even in both stamps because DOS packed times count in steps of two.
const FileStamp OLD = stamp(1994, 7, 14, 9, 30, 20);
const FileStamp NEW = stamp(2003, 1, 2, 3, 4, 6);

std::vector<uint8_t> bytes_of(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Packs the text as an -lh5- entry, while size and CRC describe the unpacked text, so an unpacker
// can check its result against them.
PayloadEntry text_entry(const std::string &name, const std::string &text, FileStamp when)
{
    std::vector<uint8_t> content = bytes_of(text);
    // The unpacked size goes first, low byte first. The upper two bytes are fixed at 0, so the
    // text must stay below 65536 bytes: 21 bytes give 15 00 00 00 in hex.
    std::vector<uint8_t> data = {(uint8_t)content.size(), (uint8_t)(content.size() >> 8), 0, 0};
    std::vector<uint8_t> stream = lh5_encode(content.data(), content.size(), 5);
    data.insert(data.end(), stream.begin(), stream.end());
    PayloadEntry entry = support::entry(name.c_str(), data);
    entry.stamp = when;
    entry.unpacked_size = (uint32_t)content.size();
    entry.crc = lzh::reference_crc16(content.data(), content.size());
    return entry;
}

void Cli::SetUp()
{
    ASSERT_EQ(mkdir(run_dir.c_str(), 0755), 0);
    // Must equal the number of entries the fixture starts with.
    config.file_count = 3;
}

// The payload is laid out for a stub of this size, and the stub is then copied over the front of
// that image. Changes to config or entries count only when made before this call.
void Cli::build()
{
    std::vector<uint8_t> stub;
    ASSERT_TRUE(lzh::read_file(SFX_STUB, &stub));
    std::vector<uint8_t> file = support::payload_file(stub.size(), config, entries);
    std::copy(stub.begin(), stub.end(), file.begin());
    ASSERT_TRUE(lzh::write_file(installer, file));
    ASSERT_EQ(chmod(installer.c_str(), 0755), 0);
}

// The child waits at a pipe until the parent has run prepare. Since exec keeps the process id,
// what prepare sets up for that id is in place before the installer's first instruction. The
// output files have fixed names, so finish one run before starting the next.
pid_t Cli::start(const std::vector<std::string> &words, const std::string &input,
                 const std::function<void(pid_t)> &prepare)
{
    std::string out_file = temp.file("out"), err_file = temp.file("err"), in_file = temp.file("in");
    lzh::write_file(in_file, bytes_of(input));
    int gate[2];
    if (pipe(gate) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        char go;
        // With its own copy of the write end open, the child would never see end of file if the
        // parent went away, and would wait forever.
        close(gate[1]);
        int in = open(in_file.c_str(), O_RDONLY);
        int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(run_dir.c_str()) != 0 || read(gate[0], &go, 1) != 1)
            _exit(99);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        alarm(60);   // kept across the exec: a stub that hangs ends all the same
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);   // SIGQUIT leaves no core file in the run
        std::vector<char *> argv = {const_cast<char *>(installer.c_str())};
        for (const std::string &word : words)
            argv.push_back(const_cast<char *>(word.c_str()));
        argv.push_back(nullptr);
        execv(installer.c_str(), argv.data());
        // Reached only when execv fails; 98 tells this from the 99 of a failed preparation.
        _exit(98);
    }
    close(gate[0]);
    if (prepare)
        prepare(child);
    // Without its byte the child must not go on; once killed, it shows as status -1 in finish.
    if (write(gate[1], "g", 1) != 1)
        kill(child, SIGKILL);
    close(gate[1]);
    return child;
}

// Reads the output files only after the process has ended, when they are complete. A death by
// signal, the alarm's included, gives -1.
Result Cli::finish(pid_t child)
{
    Result result;
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::vector<uint8_t> bytes;
    lzh::read_file(temp.file("out"), &bytes);
    result.out.assign(bytes.begin(), bytes.end());
    lzh::read_file(temp.file("err"), &bytes);
    result.err.assign(bytes.begin(), bytes.end());
    return result;
}

Result Cli::run(const std::vector<std::string> &words, const std::string &input)
{
    return finish(start(words, input));
}

// Repeats the texts and the fill byte of the fixture's entries, so change both together; an
// unknown name gets the text of NOTES.TXT.
std::string Cli::content_of(const PayloadEntry &entry)
{
    const std::string name = entry.name;
    if (name == "DATA.BIN")
        return std::string(30000, 0x5A);
    return name == "README.TXT" ? "Read me first.\nThen the rest.\n" : "Notes, notes, notes.\n";
}

// The marker keeps a missing file apart from an empty one, which gives "".
std::string Cli::file_text(const std::string &path)
{
    std::vector<uint8_t> bytes;
    if (!lzh::read_file(path, &bytes))
        return "(missing)";
    return std::string(bytes.begin(), bytes.end());
}

time_t Cli::modified(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
}

// Terminal control sequences begin with the escape character, so its absence from both streams is
// enough.
void Cli::expect_no_screen(const Result &result)
{
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
}

} // namespace stub_command
