// An installer file as mksfx writes and reads it: stub, marker, InstallConfig,
// preamble, then each EntryHeader with its compressed data, and the records
// behind them (payload_records.h).
#ifndef TOOLS_MKSFX_INSTALLER_IMAGE_H
#define TOOLS_MKSFX_INSTALLER_IMAGE_H

#include <stddef.h>
#include <stdio.h>
#include <sys/types.h>
#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

#include "installer/payload.h"
#include "tools/mksfx/payload_records.h"

// The installer positions its own file with 32-bit signed offsets: every
// entry must end within this many bytes.
constexpr uint64_t MAX_INSTALLER_BYTES = 0x7FFFFFFF;
// The output count in front of each entry's stream.
constexpr size_t OUTPUT_COUNT_BYTES = 4;

// The payload marker, assembled so that no source holds it whole.
std::string payload_marker();

// A stub the installer can work with: an MZ or ELF executable image free of
// the marker itself. Its size, at most MAX_STUB_BYTES so that the marker
// follows within the searched bytes, is bounded as it is read.
bool check_stub(const std::vector<uint8_t> &stub, std::string *error);

// An installer being written into a new temporary file: one made beside its
// path (never through a link planted there) that takes the path's name with
// the execute bits once complete, or, for the path "-", an unnamed one that
// is then copied to standard output. A failure, an interrupt (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT) or an exception leaves nothing behind. For the
// empty path it goes into an unnamed temporary file that is handed on open
// (a preview): nothing is left behind either.
struct InstallerWriter {
    std::string path;          // "-" for standard output, empty for an unnamed file
    std::string temporary;     // the named temporary file, or empty
    FILE *file = nullptr;
    mode_t mode = 0755;        // of the finished file: executable, within the umask
    uint64_t preamble_offset = 0;
    off_t entry_offset = 0;    // where the header of the entry being written goes
    int unnamed = -1;          // the finished unnamed file, the caller's to close
    uint64_t packed_bytes = 0; // the entries' compressed data so far
    uint64_t size = 0;         // of the finished installer

    InstallerWriter() = default;
    InstallerWriter(const InstallerWriter &) = delete;
    InstallerWriter &operator=(const InstallerWriter &) = delete;
    ~InstallerWriter();   // abandons an installer that was not finished
};

// Starts the installer with the stub, the marker, the configuration record
// and the preamble.
bool begin_installer(const std::string &path, const std::vector<uint8_t> &stub, const InstallConfig &config,
                     InstallerWriter *writer, std::string *error);

// Appends one entry as its data comes (the 4-byte output count, then the bit
// stream), with room for its header in front; end_entry fills that in, and
// refuses an entry that ends beyond MAX_INSTALLER_BYTES.
bool begin_entry(InstallerWriter &writer, std::string *error);
bool write_entry_data(InstallerWriter &writer, const uint8_t *data, size_t length, std::string *error);
bool end_entry(InstallerWriter &writer, const EntryHeader &header, std::string *error);

// Starts an installer at path from the first length bytes of another (its
// stub, marker, configuration, preamble and entries), to be finished with new
// records; the finished file gets mode.
bool begin_installer_copy(const std::string &path, int source, uint64_t length, uint64_t preamble_offset,
                          mode_t mode, InstallerWriter *writer, std::string *error);

// Completes the installer with the records (and, when they sign it, the
// signature of the whole file in *detached); on failure, or when given up,
// the temporary file goes. Errors name the output and give the system's
// reason.
bool finish_installer(InstallerWriter &writer, const RecordsToWrite &records, Signature *detached,
                      std::string *error);
void abandon_installer(InstallerWriter &writer);

// Writes a file that takes path's place as the installer does (a new file
// beside it, renamed over it once complete), with mode within the umask.
bool replace_file(const std::string &path, const std::string &bytes, mode_t mode, std::string *error);

struct StoredEntry {
    EntryHeader header;
    uint64_t data_offset;    // file offset of the 4-byte output count
    uint32_t output_count;   // that count
    int folder;              // index in the reader's records.folders, -1 for the destination itself
    std::string problem;     // what is wrong with the entry's structure, or empty
};

// An installer opened for reading: the payload found and the configuration
// read; the entries are then walked one at a time, so that no more than one
// header is held whatever the file's size.
struct InstallerReader {
    std::string path;
    int descriptor = -1;
    uint64_t file_size = 0;
    size_t marker_offset = 0;
    InstallConfig config;
    InstallerRecords records;   // the extension, when the preamble announces it
    uint64_t next_header = 0;   // file offset of the next header
    size_t entries_read = 0;
    size_t next_folder = 0;     // the folder behind the entries' one
    uint32_t entries_left = 0;  // entries still to go into the entries' folder
    std::string damage;         // what ended the archive early, or empty

    InstallerReader() = default;
    InstallerReader(const InstallerReader &) = delete;
    InstallerReader &operator=(const InstallerReader &) = delete;
    ~InstallerReader();
};

// Opens an installer, finds its payload the way the stub does and reads the
// configuration and the records (whose damage is in reader->records.damage).
// False (with *error naming the file and the reason) when there is no
// payload to show at all.
bool open_installer(const std::string &path, InstallerReader *reader, std::string *error);

// The next entry, its sizes checked against the file, with its folder as
// the folder table places it (as the stubs do: past the folders whose
// entries are all in; one the table has no place for into the last
// folder); false at the end of the archive (the records, or the file's end
// without them), and also where damage ends it (then in reader->damage). An
// entry that is cut short is still given, with its problem, and ends the walk.
// An archive that ends after another number of entries than the
// configuration's file_count is damaged at its end.
bool next_entry(InstallerReader *reader, StoredEntry *entry);

// Entry name as stored up to its terminator; false when there is none.
bool stored_name(const EntryHeader &header, std::string *name);

// The entry's folder beneath the destination with a backslash behind
// ("SAVES\OLD\"), empty for the destination itself.
std::string folder_prefix(const InstallerReader &reader, const StoredEntry &entry);

// DOS stamp of a moment, in local time (or UTC), clamped to 1980-2107.
FileStamp dos_stamp(time_t moment, bool utc);

// CRC-16/ARC of bytes, continuing from crc (that of the bytes before them).
uint16_t crc16_of(const uint8_t *bytes, size_t length, uint16_t crc = 0);

// Reads up to length bytes at offset; the count read (fewer at the end of
// the file), or -1 with errno set.
ssize_t read_at(int descriptor, void *buffer, size_t length, uint64_t offset);

// All of the bytes to descriptor, through short writes and interruptions;
// false with errno set.
bool write_all(int descriptor, const void *bytes, size_t length);

#endif
