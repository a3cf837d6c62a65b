// Program chaining: the search of run_program and the EXEC that replaces the
// installer with the program found.
#include <string.h>

#include "platform/dos/dos.h"
#include "platform/platform.h"

enum {
    CANDIDATE_CAPACITY = 160,  // drive, 64-byte current directory, 80-byte text, ".COM"
    PATH_VALUE_CAPACITY = 256,
    CURRENT_DIRECTORY_BYTES = 64,
    PSP_FIRST_FCB = 0x5C,
    PSP_SECOND_FCB = 0x6C,
};

enum PlaceResult { NOT_FOUND, FOUND_NOT_STARTED };

#pragma pack(push, 1)
// Parameter block of EXEC (function 4B00h).
struct ExecBlock {
    uint16_t environment;  // 0: a copy of the installer's
    uint16_t tail_offset, tail_segment;
    uint16_t first_fcb_offset, first_fcb_segment;
    uint16_t second_fcb_offset, second_fcb_segment;
};
#pragma pack(pop)

static const char empty_tail[2] = {0, '\r'};

// Loads and runs the program. When it has run, the installer ends at once
// with the program's exit code: nothing after EXEC relies on registers that
// DOS may not give back. Returns only when DOS refused to load it.
static void execute(const char *path)
{
    ExecBlock block = {0, near_offset(empty_tail), data_segment(), PSP_FIRST_FCB, dos_psp_segment,
                       PSP_SECOND_FCB, dos_psp_segment};
    uint16_t ax = 0x4B00, bx = near_offset(&block), dx = near_offset(path);
    __asm__ volatile("int $0x21\n\t"
                     "jc 1f\n\t"
                     "movb $0x4d, %%ah\n\t"
                     "int $0x21\n\t"
                     "movb $0x4c, %%ah\n\t"
                     "int $0x21\n"
                     "1:"
                     : "+a"(ax), "+b"(bx), "+d"(dx)
                     :
                     : "cx", "si", "di", "cc", "memory");
}

static int appends(char *text, size_t *length, const char *more, size_t count)
{
    if (*length + count >= CANDIDATE_CAPACITY)
        return 0;
    memcpy(text + *length, more, count);
    *length += count;
    text[*length] = 0;
    return 1;
}

// Writes the place's directory in full (drive, root, current directory) into
// candidate, ending in a backslash; 0 when the drive has no current directory
// or the text is too long.
static int qualify_place(const char *place, size_t place_length, char *candidate, size_t *length)
{
    char drive[3] = {(char)('A' + current_drive()), ':', 0};
    if (place_length >= 2 && place[1] == ':') {
        drive[0] = (char)(place[0] & ~0x20);  // upper case
        place += 2;
        place_length -= 2;
    }
    *length = 0;
    appends(candidate, length, drive, 2);
    if (place_length == 0 || place[0] != '\\') {
        char directory[CURRENT_DIRECTORY_BYTES];
        DosRegisters registers = {0x4700, 0, 0, (uint16_t)(drive[0] - 'A' + 1), near_offset(directory), 0};
        if (dos_call(&registers) != 0)
            return 0;
        appends(candidate, length, "\\", 1);
        size_t directory_length = strlen(directory);
        if (directory_length && !(appends(candidate, length, directory, directory_length) &&
                                  appends(candidate, length, "\\", 1)))
            return 0;
    }
    if (!appends(candidate, length, place, place_length))
        return 0;
    if (candidate[*length - 1] != '\\' && !appends(candidate, length, "\\", 1))
        return 0;
    return 1;
}

// Tries the name as written and, without an extension, with ".COM" and ".EXE"
// in the place's directory. The first existing file is started.
static PlaceResult try_place(const char *place, size_t place_length, const char *name, int has_extension)
{
    static const char *const extensions[] = {"", ".COM", ".EXE"};
    char candidate[CANDIDATE_CAPACITY];
    size_t directory_length;
    if (!qualify_place(place, place_length, candidate, &directory_length))
        return NOT_FOUND;
    for (int n = 0; n < (has_extension ? 1 : 3); ++n) {
        size_t length = directory_length;
        candidate[length] = 0;
        if (!appends(candidate, &length, name, strlen(name)) ||
            !appends(candidate, &length, extensions[n], strlen(extensions[n])))
            return NOT_FOUND;
        int16_t attributes = get_attributes(candidate);
        if (attributes >= 0 && !(attributes & ATTRIBUTE_DIRECTORY)) {
            execute(candidate);
            return FOUND_NOT_STARTED;
        }
    }
    return NOT_FOUND;
}

// Copies the value of PATH from the environment block; an empty text when
// there is none.
static void read_path_variable(char *value)
{
    static const char key[] = "PATH=";
    value[0] = 0;
    uint16_t environment = far_read_word(dos_psp_segment, PSP_ENVIRONMENT);
    if (environment == 0)
        return;
    uint16_t offset = 0;
    while (offset < ENVIRONMENT_LIMIT && far_read_byte(environment, offset) != 0) {
        uint16_t matched = 0;
        while (matched < sizeof key - 1 && far_read_byte(environment, (uint16_t)(offset + matched)) == key[matched])
            ++matched;
        if (matched == sizeof key - 1) {
            offset = (uint16_t)(offset + matched);
            for (size_t n = 0; n < PATH_VALUE_CAPACITY - 1; ++n) {
                value[n] = (char)far_read_byte(environment, (uint16_t)(offset + n));
                value[n + 1] = 0;
                if (value[n] == 0)
                    break;
            }
            return;
        }
        offset = next_environment_string(environment, offset);
    }
}

int16_t run_program(const char *program)
{
    size_t length = strlen(program);
    if (memchr(program, '*', length) || memchr(program, '?', length))
        return -1;
    size_t name_at = length;
    while (name_at > 0 && program[name_at - 1] != '\\' && program[name_at - 1] != ':')
        --name_at;
    const char *name = program + name_at;
    if (*name == 0)
        return -1;
    int has_extension = memchr(name, '.', length - name_at) != 0;
    if (try_place(program, name_at, name, has_extension) == FOUND_NOT_STARTED)
        return -1;
    if (memchr(program, '\\', name_at))
        return -1;
    char path[PATH_VALUE_CAPACITY];
    read_path_variable(path);
    for (const char *element = path; *element;) {
        const char *end = element;
        while (*end && *end != ';')
            ++end;
        size_t element_length = (size_t)(end - element);
        // An element of a drive alone names that drive's root directory.
        const char root[4] = {element[0], ':', '\\', 0};
        const char *place = element_length == 2 && element[1] == ':' ? root : element;
        if (place == root)
            element_length = 3;
        if (element_length && try_place(place, element_length, name, has_extension) == FOUND_NOT_STARTED)
            return -1;
        element = *end ? end + 1 : end;
    }
    return -1;
}
