#include "installer/entry.h"

#include <string.h>

#include "decoder/decoder.h"
#include "installer/destination.h"
#include "installer/overwrite.h"
#include "platform/platform.h"
#include "text/text.h"
#include "tui/progress.h"

enum {
    STEM_CHARACTERS = 8,
    EXTENSION_CHARACTERS = 3,
};

// The file being written: its handle while open, and its path while it has
// a name of its own (none while nameless).
struct PendingOutput {
    // Empty when there is no temporary file to delete; handle is -1 when there is none to close.
    char path[DESTINATION_BYTES];
    int16_t handle;
};
static PendingOutput pending_output = {{0}, -1};

// DOS opens these devices, not files, whatever extension follows the name.
static const char device_names[] = "CON\0PRN\0AUX\0NUL\0CLOCK$\0COM1\0COM2\0COM3\0COM4\0"
                                   "LPT1\0LPT2\0LPT3\0";

static int16_t is_device_name(const char *name, size_t stem)
{
    // The literal's own final NUL forms an empty name that ends the walk. Equal lengths are
    // required, so the stem of con.txt matches CON but COM10 does not match COM1.
    for (const char *device = device_names; *device; device += strlen(device) + 1)
        if (strlen(device) == stem && same_text_ignoring_case(name, device, stem))
            return 1;
    return 0;
}

static int16_t is_name_character(uint8_t c)
{
    static const char others[] = "!#$%&'()-@^_`{}~";
    // The size less one keeps the string's terminator out of the accepted characters.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           memchr(others, c, sizeof others - 1) != 0;
}

const char *dos_name_fault(const char *name, size_t field_size)
{
    static const char not_a_name[] = "not a DOS 8.3 name";
    const char *end = (const char *)memchr(name, 0, field_size);
    if (!end)
        return not_a_name;
    size_t length = (size_t)(end - name);
    const char *dot = (const char *)memchr(name, '.', length);
    size_t stem = dot ? (size_t)(dot - name) : length;
    size_t extension = dot ? length - stem - 1 : 0;
    if (stem == 0 || stem > STEM_CHARACTERS || extension > EXTENSION_CHARACTERS || (dot && extension == 0))
        return not_a_name;
    for (size_t i = 0; i < length; ++i) {
        // Only the first dot is exempt: A.B.C passes the length test with stem 1 and extension 3,
        // and is refused here at its second dot.
        if (name + i != dot && !is_name_character((uint8_t)name[i]))
            return not_a_name;
    }
    return is_device_name(name, stem) ? "a device name" : 0;
}

int16_t is_dos_file_name(const char *name, size_t field_size)
{
    return !dos_name_fault(name, field_size);
}

const char *entry_fault(const EntryHeader *header, uint32_t data_position, uint32_t archive_end,
                        size_t folder_length, uint8_t longest_path)
{
    const char *fault = dos_name_fault(header->name, sizeof header->name);
    if (!fault && longest_path && folder_length + strlen(header->name) > longest_path)
        fault = "too long for DOS";
    if (!fault && (data_position > archive_end || header->compressed_size > archive_end - data_position))
        fault = "runs past the archive";
    return fault;
}

const char *entry_failure;
const char wrong_size[] = "wrong size";
const char wrong_crc[] = "wrong CRC-16";

// The system's words for the failure just met; "cause unknown" where it
// gave none, which may still tell the user to look.
static EntryOutcome write_failure()
{
    const char *reason = failure_reason();
    entry_failure = reason ? reason : "cause unknown";
    return ENTRY_WRITE_FAILED;
}

void abandon_entry()
{
    PendingOutput &p = pending_output;
    if (p.handle >= 0)
        close_file(p.handle);
    // Resetting both fields makes a repeated call do nothing.
    p.handle = -1;
    if (p.path[0])
        delete_file(p.path);
    p.path[0] = 0;
}

// Decodes into a new file in directory, kept in pending_output: nameless
// where it is to take a free name (fresh) and the system makes one, else
// under a unique name, closed. The outcome is ENTRY_WRITTEN (stamped),
// ENTRY_DAMAGED or ENTRY_WRITE_FAILED, with entry_failure set for the two.
static EntryOutcome decode_to_pending(int16_t archive, const EntryHeader *header, const char *directory,
                                      int16_t fresh, const FileStamp *stored)
{
    PendingOutput &p = pending_output;
    // The entry's activity shows while its file is made, on a slow drive too.
    show_activity(ACTIVITY_EXTRACTING);
    int16_t handle = fresh ? create_nameless_file(directory) : -1;
    if (handle < 0) {
        if (strlen(directory) + UNIQUE_NAME_ROOM > sizeof p.path) {
            entry_failure = "too long for DOS";
            return ENTRY_WRITE_FAILED;
        }
        strcpy(p.path, directory);
        handle = create_unique_file(p.path);
        if (handle < 0) {
            p.path[0] = 0;
            return write_failure();
        }
    }
    p.handle = handle;
    uint16_t crc = extract_entry_to(archive, handle, header->compressed_size, header->unpacked_size);
    int16_t failed = extract_failed() || (!extract_damaged() && crc == header->crc && set_file_stamp(handle, stored) != 0);
    // A nameless file stays open until it is named: closed, it is gone.
    if (p.path[0]) {
        p.handle = -1;
        failed |= close_file(handle) != 0;
    }
    if (failed)
        return write_failure();
    if (extract_damaged() || crc != header->crc) {
        entry_failure = extract_damaged() ? wrong_size : wrong_crc;
        return ENTRY_DAMAGED;
    }
    return ENTRY_WRITTEN;
}

EntryOutcome install_entry(int16_t archive, const EntryHeader *header, const char *directory, int16_t entry_number)
{
    char target[DESTINATION_BYTES];
    size_t prefix = strlen(directory);
    entry_failure = dos_name_fault(header->name, sizeof header->name);
    if (!entry_failure && prefix + strlen(header->name) >= DESTINATION_BYTES)
        entry_failure = "too long for DOS";
    if (entry_failure)
        return ENTRY_BAD_NAME;
    memcpy(target, directory, prefix);
    strcpy(target + prefix, header->name);
    // The packed header holds the stamp unaligned.
    FileStamp stored;
    memcpy(&stored, &header->stamp, sizeof stored);
    int16_t attributes = get_attributes(target);
    if (attributes >= 0 && !should_extract(target, &stored))
        return ENTRY_KEPT;

    show_file_fields(entry_number, header->name);
    progress_total = header->unpacked_size;
    if (attributes >= 0 && (attributes & (ATTRIBUTE_READ_ONLY | ATTRIBUTE_DIRECTORY))) {
        entry_failure = attributes & ATTRIBUTE_DIRECTORY ? "a directory in the way"
                        : attributes & ATTRIBUTE_DEVICE  ? "a device in the way"
                                                         : "read-only";
        return ENTRY_WRITE_FAILED;
    }
    EntryOutcome outcome = decode_to_pending(archive, header, directory, attributes < 0, &stored);
    // A damaged entry replaces no file, but is kept where there was none,
    // unless its stream could not even give its size. A file that appeared
    // at a nameless one's name meanwhile stays, and the entry fails.
    PendingOutput &p = pending_output;
    int16_t keep = outcome == ENTRY_WRITTEN || (outcome == ENTRY_DAMAGED && attributes < 0 && !extract_damaged());
    if (keep && (p.path[0] ? rename_file(p.path, target) : name_file(p.handle, target)) == 0)
        p.path[0] = 0;
    else if (keep)
        outcome = write_failure();
    abandon_entry();
    return outcome;
}
