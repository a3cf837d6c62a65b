// sfx-preview: runs the installer on standard input (a regular file, read
// where the core reads it and never whole) on the in-memory platform with
// scripted keys, and writes the screens it showed (screens.h) to standard
// output. Three runs: one that installs (welcome, dialog,
// progress, completion box, console), one that finds the largest entry in
// place with the policy set to ask (the prompt), and one with that entry's
// CRC changed (the error box); in the last two the whole-file check, when
// the installer has one, holds the changed file's CRC-32, as if it had been
// made so. With --png it reads one 4,000-byte page
// instead and writes it as a PNG picture of 8x16 VGA font cells (640x400),
// drawn by libansilove from the page as a BIN image.
#include <ansilove.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include <zlib.h>

#include "installer/payload.h"
#include "platform/memory/memory.h"
#include "tools/preview/screens.h"
#include "tui/progress.h"

namespace {

enum {
    KEY_ENTER = 0x1C0D,
    RUN_COMPLETED = 0,
    RUN_ENTRY_FAILED = 1,
    RUN_ABORTED = 2,
    MODE_ASK = 2,
    CELL_WIDTH = 8,   // VGA font cells: 8x16 pixels
};

const char PROGRAM[] = "C:\\SETUP.EXE";

// Where the installer keeps what the runs change, found by the core's own reader.
struct Survey {
    uint32_t check_at = 0;       // the whole-file check's head; 0: none
    uint32_t config_offset = 0;
    InstallConfig config;
    bool has_entry = false;      // an entry with at least one byte
    uint32_t largest_header = 0; // file offset of the largest entry's header
    EntryHeader largest;
};

struct Screens {
    bool shown[PREVIEW_SCREEN_COUNT] = {};
    std::vector<uint8_t> pages[PREVIEW_SCREEN_COUNT];
    std::string console;
};

Screens screens;
uint32_t watched_size;    // unpacked size of the entry whose progress is caught
bool progress_passed;     // that entry got past its middle

void set(PreviewScreen screen, const uint8_t *page)
{
    screens.shown[screen] = true;
    screens.pages[screen].assign(page, page + SCREEN_BYTES);
}

// Before each block is written the page shows the bar for the bytes so far:
// keeps the last page up to the middle of the watched entry.
void catch_progress(uint32_t written)
{
    if (progress_passed || progress_total != watched_size)
        return;
    if ((uint64_t)written * 2 > progress_total) {
        progress_passed = screens.shown[PREVIEW_PROGRESS];
        return;
    }
    set(PREVIEW_PROGRESS, memory_video_page());
}

// The installer as the program's own file on a fresh drive C.
void start_machine()
{
    memory_start(PROGRAM);
    memory_put_host_file(PROGRAM, STDIN_FILENO);
}

bool survey(Survey *found)
{
    start_machine();
    int16_t archive = open_read(PROGRAM);
    int32_t marker = locate_payload(archive);
    if (marker <= 0)
        return false;
    read_config(archive, marker);
    found->config = install_config;
    found->config_offset = (uint32_t)marker + MARKER_LENGTH;
    // The check stands first behind the guard, or behind the folder table.
    RecordHead head;
    uint32_t record = payload_preamble.records_offset + ENTRY_HEADER_BYTES;
    for (int kind = 0; announces_records() && kind < 2; ++kind) {
        if (seek_file(archive, (int32_t)record, SEEK_FROM_START) != (int32_t)record ||
            read_bytes(archive, &head, sizeof head) != (int32_t)sizeof head)
            break;
        if (head.tag == RECORD_SUM4)
            found->check_at = record;
        if (head.tag != RECORD_DIRS)
            break;
        record += RECORD_HEAD_BYTES + head.length;
    }
    seek_file(archive, first_entry_at, SEEK_FROM_START);
    EntryHeader header;
    for (;;) {
        int32_t at = seek_file(archive, 0, SEEK_FROM_CURRENT);
        if (read_entry_header(archive, &header) <= 0)
            break;
        if (header.unpacked_size > 0 && (!found->has_entry || header.unpacked_size > found->largest.unpacked_size)) {
            found->has_entry = true;
            found->largest = header;
            found->largest_header = (uint32_t)at;
        }
        int64_t next = (int64_t)at + ENTRY_HEADER_BYTES + header.compressed_size;
        if (next > INT32_MAX || seek_file(archive, (int32_t)next, SEEK_FROM_START) < 0)
            break;
    }
    close_file(archive);
    return true;
}

// A byte of the installer as one run sees it.
struct ChangedByte {
    uint32_t offset;
    uint8_t value;
};

uint32_t whole_file_check_at;   // the survey's check_at

// The whole-file check made to hold the CRC-32 of the installer with the
// byte changed, read from standard input; false on a read error.
bool seal(const ChangedByte &change)
{
    std::vector<uint8_t> buffer(1 << 16);
    uLong crc = crc32(0, Z_NULL, 0);
    for (uint32_t at = 0; at < whole_file_check_at;) {
        size_t count = std::min<size_t>(buffer.size(), whole_file_check_at - at);
        if (pread(STDIN_FILENO, buffer.data(), count, at) != (ssize_t)count)
            return false;
        if (change.offset >= at && change.offset - at < count)
            buffer[change.offset - at] = change.value;
        crc = crc32(crc, buffer.data(), (uInt)count);
        at += (uint32_t)count;
    }
    for (uint32_t byte = 0; byte < SUM4_BODY_BYTES; ++byte)
        memory_change_byte(PROGRAM, whole_file_check_at + RECORD_HEAD_BYTES + byte, (uint8_t)(crc >> (8 * byte)));
    return true;
}

// One run of the installer on a fresh drive C, with existing (when not
// empty) in place and the installer's byte changed (when given); its exit status.
int run(const std::vector<uint16_t> &keys, const std::string &existing, const ChangedByte *change = nullptr,
        void (*watcher)(uint32_t) = nullptr)
{
    start_machine();
    memory_watch_writes(watcher);
    if (change) {
        memory_change_byte(PROGRAM, change->offset, change->value);
        if (whole_file_check_at && !seal(*change))
            return -1;
    }
    if (!existing.empty())
        memory_put_file(existing.c_str(), 1);
    memory_script_keys(keys);
    return run_installer();
}

// The second and third runs see one byte of the installer changed each.
void preview(const Survey &found)
{
    const std::vector<uint16_t> accept = {KEY_ENTER, KEY_ENTER, KEY_ENTER};
    watched_size = found.has_entry ? found.largest.unpacked_size : 0;
    whole_file_check_at = found.check_at;
    int status = run(accept, "", nullptr, found.has_entry ? catch_progress : nullptr);
    const std::vector<KeyWait> &waits = memory_key_waits();
    if (waits.size() > 0)
        set(PREVIEW_WELCOME, waits[0].page.data());
    if (waits.size() > 1)
        set(PREVIEW_DIALOG, waits[1].page.data());
    if (status == RUN_COMPLETED)
        set(PREVIEW_DONE, waits.back().page.data());
    screens.console = memory_console();
    if (!found.has_entry)
        return;

    // A run that is not aborted took the default destination at the first
    // Enter; the key read behind it is the prompt.
    const ChangedByte ask = {found.config_offset + (uint32_t)offsetof(InstallConfig, overwrite_mode), MODE_ASK};
    const InstallConfig &c = found.config;
    std::string target = "C:" + std::string(c.default_dir, strnlen(c.default_dir, sizeof c.default_dir)) + "\\" +
                         std::string(found.largest.name, strnlen(found.largest.name, sizeof found.largest.name));
    status = run({KEY_ENTER, KEY_ENTER}, target, &ask);
    if (status != RUN_ABORTED && memory_key_waits().size() > 3)
        set(PREVIEW_OVERWRITE, memory_key_waits()[2].page.data());

    const ChangedByte damaged = {found.largest_header + (uint32_t)offsetof(EntryHeader, crc),
                                 (uint8_t)(found.largest.crc ^ 0xFF)};
    status = run(accept, "", &damaged);
    if (status == RUN_ENTRY_FAILED)
        set(PREVIEW_ERROR, memory_key_waits().back().page.data());
}

// Up to limit bytes of what the descriptor gives; false on a read error or
// when more follow.
bool read_all(int descriptor, size_t limit, std::vector<uint8_t> *bytes)
{
    uint8_t buffer[SCREEN_BYTES + 1];
    for (;;) {
        ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if ((size_t)got > limit - bytes->size())
            return false;
        bytes->insert(bytes->end(), buffer, buffer + got);
    }
}

bool write_all(const uint8_t *bytes, size_t length)
{
    return fwrite(bytes, 1, length, stdout) == length && fflush(stdout) == 0;
}

// The page on standard input as a PNG on standard output.
int draw_png()
{
    std::vector<uint8_t> page;
    if (!read_all(STDIN_FILENO, SCREEN_BYTES, &page) || page.size() != SCREEN_BYTES) {
        fprintf(stderr, "sfx-preview: --png takes a %d-byte screen on standard input\n", (int)SCREEN_BYTES);
        return 1;
    }
    struct ansilove_ctx context;
    struct ansilove_options options;
    if (ansilove_init(&context, &options) != 0) {
        fprintf(stderr, "sfx-preview: the picture renderer cannot start\n");
        return 1;
    }
    context.buffer = page.data();
    context.length = page.size();
    options.columns = SCREEN_COLUMNS;
    options.font = ANSILOVE_FONT_CP437;
    options.bits = CELL_WIDTH;
    options.icecolors = false;   // attribute bit 7 blinks, as on the PC
    bool drawn = ansilove_binary(&context, &options) == 0 && context.png.buffer && context.png.length > 0;
    if (!drawn)
        fprintf(stderr, "sfx-preview: the picture cannot be drawn: %s\n", ansilove_error(&context));
    bool written = drawn && write_all(context.png.buffer, (size_t)context.png.length);
    // The page is this program's, not the library's to unmap.
    context.buffer = nullptr;
    context.maplen = 0;
    ansilove_clean(&context);
    return written ? 0 : 1;
}

int preview_main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--png") == 0)
        return draw_png();
    if (argc != 1) {
        fprintf(stderr, "usage: sfx-preview [--png] <INPUT >OUTPUT (run by mksfx preview)\n");
        return 2;
    }
    struct stat input;
    if (fstat(STDIN_FILENO, &input) != 0 || !S_ISREG(input.st_mode)) {
        fprintf(stderr, "sfx-preview: standard input must be the installer file\n");
        return 1;
    }
    Survey found;
    if (!survey(&found)) {
        fprintf(stderr, "sfx-preview: no installer payload\n");
        return 1;
    }
    preview(found);
    static const uint8_t blank[SCREEN_BYTES] = {};
    for (int screen = 0; screen < PREVIEW_SCREEN_COUNT; ++screen) {
        uint8_t shown = screens.shown[screen];
        fwrite(&shown, 1, 1, stdout);
        fwrite(shown ? screens.pages[screen].data() : blank, 1, SCREEN_BYTES, stdout);
    }
    // A failed write of a screen leaves the error flag of standard output set.
    return write_all((const uint8_t *)screens.console.data(), screens.console.size()) && !ferror(stdout) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return preview_main(argc, argv);
    } catch (const std::bad_alloc &) {
        fputs("sfx-preview: out of memory\n", stderr);
        return 1;
    }
}
