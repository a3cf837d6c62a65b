// Files, directories, drives and file stamps over int 21h. DOS handles are
// opened in binary mode: no byte is ever translated.
#include <string.h>

#include "platform/dos/dos.h"
#include "platform/platform.h"

// DOS's extended error for a disk without room, which function 40h itself
// never gives: it writes fewer bytes than asked instead.
enum { DOS_DISK_FULL = 0x27 };

// One call with AX and DX set (BX = CX = 0), giving AX, or -1 when DOS reports failure.
static int16_t dos_simple(uint16_t ax, uint16_t dx)
{
    DosRegisters registers = {ax, 0, 0, dx, 0, 0};
    return dos_call(&registers) == 0 ? (int16_t)registers.ax : -1;
}

int16_t open_read(const char *path)
{
    return dos_simple(0x3D00, near_offset(path));
}

int16_t create_file(const char *path)
{
    return dos_simple(0x3C00, near_offset(path));  // CX = 0: normal attribute
}

int16_t create_unique_file(char *path)
{
    return dos_simple(0x5A00, near_offset(path));  // DOS appends the name it made
}

// DOS has no file without a name: each is made under a unique one.
int16_t create_nameless_file(const char *)
{
    return -1;
}

int16_t name_file(int16_t, const char *)
{
    return -1;
}

int16_t delete_file(const char *path)
{
    return dos_simple(0x4100, near_offset(path)) >= 0 ? 0 : -1;
}

static int16_t dos_rename(const char *from, const char *to)
{
    DosRegisters registers = {0x5600, 0, 0, near_offset(from), 0, near_offset(to)};
    return dos_call(&registers) == 0 ? 0 : -1;
}

// Function 56h renames only to a free name. An old file at to moves aside
// to a fresh name first, and back again if from cannot take its place, so
// that no failure loses it. A read-only file or a directory there stays.
int16_t rename_file(const char *from, const char *to)
{
    if (dos_rename(from, to) == 0)
        return 0;
    int16_t attributes = get_attributes(to);
    if (attributes < 0 || (attributes & (ATTRIBUTE_READ_ONLY | ATTRIBUTE_DIRECTORY)))
        return -1;
    char aside[128 + UNIQUE_NAME_ROOM];   // a directory of a DOS path, and a name
    size_t directory = strlen(to);
    while (directory > 0 && to[directory - 1] != '\\' && to[directory - 1] != ':')
        --directory;
    if (directory + UNIQUE_NAME_ROOM > sizeof aside)
        return -1;
    memcpy(aside, to, directory);
    aside[directory] = 0;
    // DOS runs nothing else meanwhile, so the name stays free.
    int16_t handle = create_unique_file(aside);
    if (handle < 0)
        return -1;
    close_file(handle);
    delete_file(aside);
    if (dos_rename(to, aside) != 0)
        return -1;
    if (dos_rename(from, to) != 0) {
        dos_rename(aside, to);
        return -1;
    }
    delete_file(aside);
    return 0;
}

// Function 3Fh or 40h; the count DOS moved, which may be short.
static int32_t transfer(uint16_t function, int16_t handle, uint16_t buffer, uint16_t count)
{
    DosRegisters registers = {function, (uint16_t)handle, count, buffer, 0, 0};
    return dos_call(&registers) == 0 ? (int32_t)registers.ax : -1;
}

int32_t read_bytes(int16_t handle, void *buffer, uint16_t count)
{
    return transfer(0x3F00, handle, near_offset(buffer), count);
}

int32_t write_bytes(int16_t handle, const void *buffer, uint16_t count)
{
    // Function 40h with a count of 0 cuts the file at its position.
    if (count == 0)
        return 0;
    int32_t written = transfer(0x4000, handle, near_offset(buffer), count);
    if (written >= 0 && written < count)
        dos_last_error = DOS_DISK_FULL;
    return written;
}

int32_t seek_file(int16_t handle, int32_t offset, int16_t origin)
{
    uint32_t position = (uint32_t)offset;
    DosRegisters registers = {(uint16_t)(0x4200 | (uint8_t)origin), (uint16_t)handle,
                              (uint16_t)(position >> 16), (uint16_t)position, 0, 0};
    if (dos_call(&registers) != 0)
        return -1;
    return (int32_t)((uint32_t)registers.dx << 16 | registers.ax);
}

int16_t close_file(int16_t handle)
{
    DosRegisters registers = {0x3E00, (uint16_t)handle, 0, 0, 0, 0};
    return dos_call(&registers) == 0 ? 0 : -1;
}

int16_t get_attributes(const char *path)
{
    DosRegisters registers = {0x4300, 0, 0, near_offset(path), 0, 0};
    return dos_call(&registers) == 0 ? (int16_t)registers.cx : -1;
}

int16_t path_exists(const char *path)
{
    return get_attributes(path) >= 0 ? 0 : -1;
}

int16_t make_directory(const char *path)
{
    return dos_simple(0x3900, near_offset(path)) >= 0 ? 0 : -1;
}

enum { DRIVE_COUNT = 26, CURRENT_DIRECTORY_BYTES = 64 };

// What give_back_start_state puts back: the drive current when keeping
// began, and each drive's current directory as it stood before its first
// change since (function 47h's form, without drive and first backslash).
struct StartState {
    uint8_t keeping;
    uint8_t drive;             // 0 = A
    uint32_t saved_drives;     // bit n: directories[n] holds drive n's
    char directories[DRIVE_COUNT][CURRENT_DIRECTORY_BYTES];
};
static StartState start_state;

void keep_start_state()
{
    start_state.keeping = 1;
    start_state.drive = (uint8_t)current_drive();
}

// Notes the current directory of the drive path names (else of the current
// drive) before it changes for the first time.
static void note_start_directory(const char *path)
{
    StartState &s = start_state;
    int16_t drive = path[0] && path[1] == ':' ? (int16_t)((path[0] & ~0x20) - 'A') : current_drive();
    if (!s.keeping || drive < 0 || drive >= DRIVE_COUNT || (s.saved_drives >> drive & 1))
        return;
    DosRegisters registers = {0x4700, 0, 0, (uint16_t)(drive + 1), near_offset(s.directories[drive]), 0};
    if (dos_call(&registers) == 0)
        s.saved_drives |= (uint32_t)1 << drive;
}

int16_t change_directory(const char *path)
{
    note_start_directory(path);
    return dos_simple(0x3B00, near_offset(path)) >= 0 ? 0 : -1;
}

void give_back_start_state()
{
    StartState &s = start_state;
    if (!s.keeping)
        return;
    for (int16_t drive = 0; drive < DRIVE_COUNT; ++drive) {
        if (!(s.saved_drives >> drive & 1))
            continue;
        char path[3 + CURRENT_DIRECTORY_BYTES] = {(char)('A' + drive), ':', '\\'};
        strcpy(path + 3, s.directories[drive]);
        change_directory(path);
    }
    select_drive((int16_t)(s.drive + 1));
}

int16_t current_drive()
{
    DosRegisters registers = {0x1900, 0, 0, 0, 0, 0};
    dos_call(&registers);
    return (int16_t)(registers.ax & 0xFF);
}

int16_t select_drive(int16_t drive)
{
    DosRegisters registers = {0x0E00, 0, 0, (uint16_t)(drive - 1), 0, 0};
    dos_call(&registers);
    return current_drive() == drive - 1 ? 0 : -1;
}

uint32_t free_bytes(int16_t drive)
{
    DosRegisters registers = {0x3600, 0, 0, (uint16_t)drive, 0, 0};
    dos_call(&registers);
    if (registers.ax == 0xFFFF)  // the drive is not valid
        return 0;
    return (uint32_t)registers.ax * registers.bx * registers.cx;
}

int16_t get_file_stamp(int16_t handle, FileStamp *stamp)
{
    DosRegisters registers = {0x5700, (uint16_t)handle, 0, 0, 0, 0};
    if (dos_call(&registers) != 0)
        return -1;
    stamp->time = registers.cx;
    stamp->date = registers.dx;
    return 0;
}

int16_t set_file_stamp(int16_t handle, const FileStamp *stamp)
{
    DosRegisters registers = {0x5701, (uint16_t)handle, stamp->time, stamp->date, 0, 0};
    return dos_call(&registers) == 0 ? 0 : -1;
}

int16_t set_directory_stamp(const char *, const FileStamp *)
{
    return -1;
}

// DOS's own words for the errors its file functions give; 27h stands for a
// write that DOS cut short, which is how a full disk shows.
static const uint8_t described_errors[] = {0x02, 0x03, 0x04, 0x05, 0x0F, 0x13, 0x15, DOS_DISK_FULL, 0x50, 0x52};
static const char error_descriptions[] =
    "File not found\0Path not found\0Too many open files\0Access denied\0Invalid drive\0"
    "Write protect error\0Drive not ready\0Insufficient disk space\0File exists\0Cannot make directory entry";

const char *failure_reason()
{
    const char *text = error_descriptions;
    for (uint8_t error : described_errors) {
        if (error == dos_last_error)
            return text;
        text += strlen(text) + 1;
    }
    return 0;
}
