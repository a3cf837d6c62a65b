#include "tools/mksfx/installer_image.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tools/mksfx/input_file.h"

namespace {

// A length of 0 succeeds without looking at bytes, which may be null for an empty vector.
bool write_all(FILE *file, const void *bytes, size_t length)
{
    return length == 0 || fwrite(bytes, 1, length, file) == length;
}

// The casts keep a byte of 0x80 or more from being shifted into an int's sign bit. 10 27 00 00
// gives 0x2710, which is 10000.
uint32_t little_endian32(const uint8_t *bytes)
{
    return bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

} // namespace

// open_installer steps over the marker by MARKER_LENGTH, so the text's 15 characters and that
// constant must stay equal.
std::string payload_marker()
{
    return std::string("___") + "EXE" + "___" + "CONFIG";
}

bool check_stub(const std::vector<uint8_t> &stub, std::string *error)
{
    bool mz = stub.size() >= 2 && stub[0] == 'M' && stub[1] == 'Z';
    // The literal is split because E is a hex digit: unsplit, it would become part of the \x
    // escape.
    bool elf = stub.size() >= 4 && memcmp(stub.data(), "\x7F" "ELF", 4) == 0;
    if (!mz && !elf) {
        *error = "not an executable image (neither MZ for DOS nor ELF)";
        return false;
    }
    std::string marker = payload_marker();
    // The whole stub is searched, not only its beginning, because open_installer takes the first
    // match as the payload's start.
    std::string image(stub.begin(), stub.end());
    if (image.find(marker) != std::string::npos) {
        *error = "the stub contains the payload marker itself, so the installer would find the wrong payload";
        return false;
    }
    return true;
}

bool write_all(int descriptor, const void *bytes, size_t length)
{
    const uint8_t *at = (const uint8_t *)bytes;
    // write may take only part: if 60 of 100 bytes go out, the next round starts at byte 60 with
    // 40 left. An interrupted call is repeated with nothing lost.
    while (length > 0) {
        ssize_t written = write(descriptor, at, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of 0 bytes sets no errno, so one is supplied for callers that report
            // strerror(errno).
            if (written == 0)
                errno = EIO;
            return false;
        }
        at += written;
        length -= (size_t)written;
    }
    return true;
}

namespace {

// The named temporary file a signal must not leave behind; empty when there is none.
char pending_temporary[4096];

// Calls only functions allowed in a signal handler. Restoring the default action and raising the
// signal again makes the process end by that signal, so its parent sees the true cause.
void remove_pending_temporary(int signal_number)
{
    if (pending_temporary[0])
        unlink(pending_temporary);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// The path has three meanings throughout the writer: "-" is standard output, empty is an unnamed
// installer for the preview, and anything else is a file.
std::string output_name(const InstallerWriter &writer)
{
    return writer.path == "-" ? "standard output" : writer.path.empty() ? "the installer for the preview" : writer.path;
}

// Reads errno, so it must be called before any cleanup. It always returns false, which lets
// callers return its result directly.
bool write_failed(const InstallerWriter &writer, std::string *error)
{
    *error = output_name(writer) + ": writing failed: " + strerror(errno);
    return false;
}

// A new file for the installer. mkstemp creates it exclusively, so a link
// planted at its name is never followed.
bool open_temporary(InstallerWriter *writer, std::string *error)
{
    // end_entry has to seek back, which a pipe does not allow, so output for standard output is
    // collected in a file first. tmpfile leaves no name behind, and signals have nothing to
    // remove.
    if (writer->path == "-" || writer->path.empty()) {
        writer->file = tmpfile();
        if (!writer->file)
            *error = output_name(*writer) + ": cannot make a temporary file: " + strerror(errno);
        return writer->file != nullptr;
    }
    // The temporary file is put beside the target because rename works only within one file
    // system: "out/SETUP.EXE" is written as "out/.SETUP.EXE." and six characters chosen by
    // mkstemp.
    size_t slash = writer->path.rfind('/');
    std::string directory = slash == std::string::npos ? "" : writer->path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? writer->path : writer->path.substr(slash + 1);
    std::string pattern = directory + "." + name + ".XXXXXX";
    // Equal length is refused too, as the terminator needs a byte; the strcpy below relies on this
    // check.
    if (pattern.size() >= sizeof pending_temporary) {
        *error = writer->path + ": the name is too long";
        return false;
    }
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back(0);
    // The signals wait while the file is made and its name noted, so none
    // can end the process between the two and leave the file behind.
    sigset_t interrupts, before;
    sigemptyset(&interrupts);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&interrupts, signal_number);
        // A signal the process was started ignoring (a background job's) stays ignored.
        struct sigaction action;
        if (sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
            signal(signal_number, remove_pending_temporary);
    }
    sigprocmask(SIG_BLOCK, &interrupts, &before);
    int descriptor = mkstemp(temporary.data());
    // Saved at once, because the calls before the message may change errno.
    int made = errno;
    if (descriptor >= 0)
        strcpy(pending_temporary, temporary.data());
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (descriptor < 0) {
        *error = writer->path + ": cannot make a temporary file beside it: " + strerror(made);
        return false;
    }
    writer->temporary = temporary.data();
    writer->file = fdopen(descriptor, "w+b");
    if (!writer->file) {
        *error = writer->path + ": " + strerror(errno);
        // fdopen takes over the descriptor only when it succeeds. abandon_installer finds no
        // stream here, but it still removes the named file.
        close(descriptor);
        abandon_installer(*writer);
        return false;
    }
    return true;
}

// The finished unnamed temporary file, from its start, to standard output.
bool copy_to_standard_output(FILE *file)
{
    uint8_t buffer[65536];
    size_t got;
    // The stream stands at its end after the last entry.
    rewind(file);
    // The :: is needed, as inside this unnamed namespace the plain name finds only the overload
    // for FILE.
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        if (!::write_all(STDOUT_FILENO, buffer, got))
            return false;
    // fread gives 0 at the end and on an error alike; ferror tells them apart.
    return !ferror(file);
}

} // namespace

bool begin_installer(const std::string &path, const std::vector<uint8_t> &stub, const InstallConfig &config,
                     InstallerWriter *writer, std::string *error)
{
    writer->path = path;
    mode_t mask = umask(0);
    umask(mask);
    writer->mode = 0777 & ~mask;
    if (!open_temporary(writer, error))
        return false;
    std::string marker = payload_marker();
    // Zero until finish_installer fills it in.
    uint8_t preamble[PREAMBLE_BYTES] = {};
    writer->preamble_offset = stub.size() + MARKER_LENGTH + CONFIG_BYTES;
    if (write_all(writer->file, stub.data(), stub.size()) && write_all(writer->file, marker.data(), marker.size()) &&
        write_all(writer->file, &config, sizeof config) && write_all(writer->file, preamble, sizeof preamble))
        return true;
    write_failed(*writer, error);
    abandon_installer(*writer);
    return false;
}

bool begin_entry(InstallerWriter &writer, std::string *error)
{
    // The final header comes only with end_entry, after the data, so zeros hold its place and
    // entry_offset remembers where it goes.
    EntryHeader room;
    memset(&room, 0, sizeof room);
    writer.entry_offset = ftello(writer.file);
    if (writer.entry_offset >= 0 && write_all(writer.file, &room, sizeof room))
        return true;
    return write_failed(writer, error);
}

// May be called several times for one entry. The lengths must add up to the compressed_size later
// given to end_entry, since the reader finds the next header by that number.
bool write_entry_data(InstallerWriter &writer, const uint8_t *data, size_t length, std::string *error)
{
    if (write_all(writer.file, data, length))
        return true;
    return write_failed(writer, error);
}

bool end_entry(InstallerWriter &writer, const EntryHeader &header, std::string *error)
{
    // The sum is made in 64 bits, so it cannot wrap before it is compared with the limit. strnlen
    // is used for the message because the name may fill its field.
    if ((uint64_t)writer.entry_offset + ENTRY_HEADER_BYTES + header.compressed_size > MAX_INSTALLER_BYTES) {
        *error = output_name(writer) + ": entry " + std::string(header.name, strnlen(header.name, sizeof header.name)) +
                 " would end beyond " + std::to_string(MAX_INSTALLER_BYTES) +
                 " bytes, where the installer cannot reach it (it reads its own file with 32-bit signed positions)";
        return false;
    }
    writer.packed_bytes += header.compressed_size;
    // Fills in the header at the place kept by begin_entry, then goes back to the end, where the
    // next entry or finish_installer expects to be.
    if (fseeko(writer.file, writer.entry_offset, SEEK_SET) == 0 && write_all(writer.file, &header, sizeof header) &&
        fseeko(writer.file, 0, SEEK_END) == 0)
        return true;
    return write_failed(writer, error);
}

bool begin_installer_copy(const std::string &path, int source, uint64_t length, uint64_t preamble_offset,
                          mode_t mode, InstallerWriter *writer, std::string *error)
{
    writer->path = path;
    writer->mode = mode;
    writer->preamble_offset = preamble_offset;
    if (!open_temporary(writer, error))
        return false;
    std::vector<uint8_t> buffer(1 << 16);
    for (uint64_t at = 0; at < length;) {
        size_t want = length - at < buffer.size() ? (size_t)(length - at) : buffer.size();
        ssize_t got = read_at(source, buffer.data(), want, at);
        if (got != (ssize_t)want) {
            *error = path + ": " + (got < 0 ? strerror(errno) : "the file ended while copied: it changed meanwhile");
            abandon_installer(*writer);
            return false;
        }
        if (!write_all(writer->file, buffer.data(), want)) {
            write_failed(*writer, error);
            abandon_installer(*writer);
            return false;
        }
        at += want;
    }
    return true;
}

namespace {

// The written file put where it belongs: handed on open, copied to standard
// output, or renamed into place with its mode.
bool complete_file(InstallerWriter &writer, std::string *error)
{
    // Every write leaves the file at its end.
    off_t end = ftello(writer.file);
    writer.size = end > 0 ? (uint64_t)end : 0;
    if (writer.path.empty()) {
        // The file stays open in a descriptor of its own when the stream goes.
        if (fflush(writer.file) == 0)
            writer.unnamed = fcntl(fileno(writer.file), F_DUPFD_CLOEXEC, 0);
        bool ok = writer.unnamed >= 0;
        if (!ok)
            *error = output_name(writer) + ": writing failed: " + strerror(errno);
        abandon_installer(writer);
        return ok;
    }
    int descriptor = fileno(writer.file);
    bool ok = fflush(writer.file) == 0;
    if (writer.temporary.empty())
        ok = ok && copy_to_standard_output(writer.file);
    else
        ok = ok && fchmod(descriptor, writer.mode) == 0 && fsync(descriptor) == 0;
    ok = fclose(writer.file) == 0 && ok;
    writer.file = nullptr;
    const char *step = "writing";
    if (ok && !writer.temporary.empty() && rename(writer.temporary.c_str(), writer.path.c_str()) != 0) {
        step = "renaming the finished file into place";
        ok = false;
    }
    if (!ok) {
        *error = output_name(writer) + ": " + step + " failed: " + strerror(errno);
        abandon_installer(writer);
    }
    pending_temporary[0] = 0;
    return ok;
}

} // namespace

bool finish_installer(InstallerWriter &writer, const RecordsToWrite &records, Signature *detached,
                      std::string *error)
{
    if (!write_records(writer.file, writer.preamble_offset, records, detached)) {
        write_failed(writer, error);
        abandon_installer(writer);
        return false;
    }
    return complete_file(writer, error);
}

bool replace_file(const std::string &path, const std::string &bytes, mode_t mode, std::string *error)
{
    InstallerWriter writer;
    writer.path = path;
    mode_t mask = umask(0);
    umask(mask);
    writer.mode = mode & ~mask;
    if (!open_temporary(&writer, error))
        return false;
    if (!write_all(writer.file, bytes.data(), bytes.size())) {
        write_failed(writer, error);
        abandon_installer(writer);
        return false;
    }
    return complete_file(writer, error);
}

// finish_installer leaves file null, so only an unfinished writer is cleaned up here. The
// descriptor in unnamed is not closed and stays with its user.
InstallerWriter::~InstallerWriter()
{
    if (file)
        abandon_installer(*this);
}

// Works at any stage: a stream that is not open and a name that was never made are passed over.
// The name is unlinked before it is cleared, so a signal in between still finds it.
void abandon_installer(InstallerWriter &writer)
{
    if (writer.file)
        fclose(writer.file);
    writer.file = nullptr;
    if (!writer.temporary.empty())
        unlink(writer.temporary.c_str());
    pending_temporary[0] = 0;
}

bool stored_name(const EntryHeader &header, std::string *name)
{
    // A name that fills the field without a terminator gives false and leaves *name as it was.
    const void *end = memchr(header.name, 0, sizeof header.name);
    if (!end)
        return false;
    name->assign(header.name, (const char *)end - header.name);
    return true;
}

std::string folder_prefix(const InstallerReader &reader, const StoredEntry &entry)
{
    return entry.folder < 0 ? "" : reader.records.folders[(size_t)entry.folder].path + "\\";
}

InstallerReader::~InstallerReader()
{
    if (descriptor >= 0)
        close(descriptor);
}

// Reads up to length bytes at offset; the count read, or -1 with errno set.
ssize_t read_at(int descriptor, void *buffer, size_t length, uint64_t offset)
{
    // Goes on after partial reads, so a count below length means the end of the file. pread is
    // given the position each time and leaves the descriptor's own unchanged.
    size_t done = 0;
    while (done < length) {
        ssize_t got = pread(descriptor, (uint8_t *)buffer + done, length - done, (off_t)(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += (size_t)got;
    }
    return (ssize_t)done;
}

bool open_installer(const std::string &path, InstallerReader *reader, std::string *error)
{
    reader->path = path;
    std::string reason;
    reader->descriptor = open_input_file(path, &reader->file_size, &reason);
    if (reader->descriptor < 0) {
        *error = path + ": cannot be read: " + reason;
        return false;
    }
    // The stub searches only the first SEARCH_LENGTH bytes, and a match at
    // offset 0 counts as none.
    std::string head(SEARCH_LENGTH, '\0');
    ssize_t searched = read_at(reader->descriptor, &head[0], head.size(), 0);
    if (searched < 0) {
        *error = path + ": cannot be read: " + strerror(errno);
        return false;
    }
    head.resize((size_t)searched);
    size_t offset = head.find(payload_marker(), 1);
    if (offset == std::string::npos) {
        *error = path + ": no installer payload (no marker in the first " + std::to_string((int)SEARCH_LENGTH) +
                 " bytes)";
        return false;
    }
    reader->marker_offset = offset;
    uint64_t config_at = offset + MARKER_LENGTH;
    ssize_t got = read_at(reader->descriptor, &reader->config, CONFIG_BYTES, config_at);
    if (got < 0) {
        *error = path + ": cannot be read: " + strerror(errno);
        return false;
    }
    if ((size_t)got < CONFIG_BYTES || reader->file_size < config_at + CONFIG_BYTES + PREAMBLE_BYTES) {
        *error = path + ": the configuration record is cut short (file ends at byte " +
                 std::to_string(reader->file_size) + ")";
        return false;
    }
    read_records(reader->descriptor, reader->file_size, config_at + CONFIG_BYTES, &reader->records);
    reader->next_header = config_at + CONFIG_BYTES + PREAMBLE_BYTES;
    reader->entries_read = 0;
    reader->next_folder = 0;
    reader->entries_left = reader->records.folder_head.root_entries;
    reader->damage.clear();
    return true;
}

bool next_entry(InstallerReader *reader, StoredEntry *entry)
{
    uint64_t at = reader->next_header;
    uint64_t end = reader->records.entries_end;
    if (!reader->damage.empty())
        return false;
    if (at >= end) {
        // The stub's own list and check count the entries against file_count too.
        if (reader->entries_read != (size_t)reader->config.file_count)
            reader->damage = "the archive ends after " + std::to_string(reader->entries_read) +
                             " entries, and the configuration counts " + std::to_string(reader->config.file_count);
        return false;
    }
    std::string number = std::to_string(reader->entries_read + 1);
    uint8_t head[ENTRY_HEADER_BYTES + 4];
    ssize_t got = read_at(reader->descriptor, head, std::min<uint64_t>(sizeof head, end - at), at);
    if (got < 0) {
        reader->damage = "entry " + number + " cannot be read: " + strerror(errno);
        return false;
    }
    if (got < ENTRY_HEADER_BYTES) {
        reader->damage = std::to_string(got) + " bytes after entry " + std::to_string(reader->entries_read) +
                         " are too few for a header (file cut short?)";
        return false;
    }
    memcpy(&entry->header, head, ENTRY_HEADER_BYTES);
    entry->data_offset = at + ENTRY_HEADER_BYTES;
    entry->output_count = 0;
    entry->problem.clear();
    ++reader->entries_read;
    const std::vector<StoredFolder> &folders = reader->records.folders;
    while (!reader->entries_left && reader->next_folder < folders.size())
        reader->entries_left = folders[reader->next_folder++].entries;
    if (reader->entries_left)
        --reader->entries_left;
    entry->folder = (int)reader->next_folder - 1;
    std::string name;
    uint32_t packed = entry->header.compressed_size;
    if (!stored_name(entry->header, &name))
        entry->problem = "name has no terminator";
    if (packed > end - entry->data_offset || (packed >= 4 && got < (ssize_t)sizeof head)) {
        entry->problem = "compressed data (" + std::to_string(packed) + " bytes) runs past the end of the " +
                         (end < reader->file_size ? "entries, into the records" : "file");
        reader->damage = "entry " + number + " is cut short";
        return true;
    }
    reader->next_header = entry->data_offset + packed;
    if (packed < 4) {
        entry->problem = "compressed data (" + std::to_string(packed) + " bytes) cannot hold the 4-byte output count";
        return true;
    }
    entry->output_count = little_endian32(&head[ENTRY_HEADER_BYTES]);
    if (entry->problem.empty() && entry->output_count != entry->header.unpacked_size)
        entry->problem = "stream announces " + std::to_string(entry->output_count) + " bytes, header " +
                         std::to_string(entry->header.unpacked_size);
    return true;
}

FileStamp dos_stamp(time_t moment, bool utc)
{
    struct tm parts;
    // A moment whose year does not fit the broken-down time lies far outside.
    bool converted = utc ? gmtime_r(&moment, &parts) != nullptr : localtime_r(&moment, &parts) != nullptr;
    FileStamp stamp;
    // When the conversion fails, the sign of the moment decides: a negative one goes to the lower
    // limit, any other to the upper.
    int year = converted ? parts.tm_year + 1900 : moment < 0 ? 0 : 9999;
    if (year < 1980) {
        stamp.date = (1 << 5) | 1;   // 1980-01-01 00:00:00
        stamp.time = 0;
        return stamp;
    }
    // Seven bits hold at most 127, which is 2107. Later moments become 2107-12-31 23:59:58, the
    // last a stamp can hold.
    if (year > 2107) {
        stamp.date = (uint16_t)(127 << 9 | 12 << 5 | 31);
        stamp.time = (uint16_t)(23 << 11 | 59 << 5 | 29);
        return stamp;
    }
    // tm_mon counts from 0 and DOS months from 1. 2024-03-15 gives 44, 3 and 15, packed as 0x586F.
    stamp.date = (uint16_t)((year - 1980) << 9 | (parts.tm_mon + 1) << 5 | parts.tm_mday);
    int seconds = parts.tm_sec > 59 ? 59 : parts.tm_sec;   // leap second
    // Seconds are stored in steps of two, so 13:45:59 becomes 0x6DBD and reads back as 13:45:58.
    stamp.time = (uint16_t)(parts.tm_hour << 11 | parts.tm_min << 5 | seconds / 2);
    return stamp;
}

// The crc argument carries on from an earlier block: passing the result for the first part with
// the second part gives the CRC of both together.
uint16_t crc16_of(const uint8_t *bytes, size_t length, uint16_t crc)
{
    // CRC-16/ARC: reflected polynomial 0xA001, initial value 0.
    static uint16_t table[256];
    // Entry 1 of a filled table is 0xC0C1, so zero there means that the table has not been built
    // yet.
    if (!table[1]) {
        for (int i = 0; i < 256; ++i) {
            uint16_t value = (uint16_t)i;
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 1) ? (uint16_t)(value >> 1 ^ 0xA001) : (uint16_t)(value >> 1);
            table[i] = value;
        }
    }
    // The shift binds tighter than the ^. Starting from 0, the nine characters "123456789" give
    // 0xBB3D, the usual check value for this CRC.
    for (size_t i = 0; i < length; ++i)
        crc = (uint16_t)(table[(crc ^ bytes[i]) & 0xFF] ^ crc >> 8);
    return crc;
}
