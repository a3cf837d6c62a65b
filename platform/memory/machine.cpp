// The in-memory platform's program start, console, heap, video page, cursor,
// keyboard, clock, chaining and interrupts.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "platform/memory/memory.h"
#include "platform/memory/memory_internal.h"

namespace {

enum { KEY_ESC = 0x011B };

struct Machine {
    std::string program;
    std::string console;
    uint8_t page[SCREEN_BYTES];
    uint8_t *video = page;   // where the video operations act: the page, or one the core chose
    uint8_t cursor_column = 0, cursor_row = 0, cursor_start = 6, cursor_end = 7;
    std::vector<uint16_t> keys;
    size_t next_key = 0;
    std::vector<KeyWait> key_waits;
};

Machine machine;

// Bytes of a run that fall inside the page; the rest is dropped.
uint16_t inside(uint16_t offset, uint16_t count)
{
    if (offset >= SCREEN_BYTES)
        return 0;
    return count < SCREEN_BYTES - offset ? count : (uint16_t)(SCREEN_BYTES - offset);
}

} // namespace

void memory_start(const char *program)
{
    machine = Machine();
    machine.video = machine.page;
    machine.program = program;
    for (int offset = 0; offset < SCREEN_BYTES; offset += 2) {
        machine.page[offset] = ' ';
        machine.page[offset + 1] = 0x07;
    }
    disk_reset();
}

void memory_script_keys(const std::vector<uint16_t> &codes)
{
    machine.keys = codes;
    machine.next_key = 0;
}

const std::vector<KeyWait> &memory_key_waits()
{
    return machine.key_waits;
}

const uint8_t *memory_video_page()
{
    return machine.page;
}

const std::string &memory_console()
{
    return machine.console;
}

const char *program_path()
{
    return machine.program.c_str();
}

// No words follow the program's name: every run is the interactive one.
const char *command_word(int32_t)
{
    return nullptr;
}

// The in-memory machine stands in for DOS.
int16_t dos_option_form()
{
    return 1;
}

int16_t target_destination(const char *, char *, uint16_t)
{
    return -1;
}

// The machine's failures are the files it lacks: it gives no reason.
const char *failure_reason()
{
    return nullptr;
}

// The host's steady clock: reading an installer in memory takes the time
// its host file takes.
uint32_t clock_milliseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)now.tv_sec * 1000u + (uint32_t)(now.tv_nsec / 1000000);
}

// Nothing interrupts a run in memory.
void catch_interrupts(void (*)()) {}

// Nothing is started: the run goes on as after a program that was not found.
int16_t run_program(const char *)
{
    return -1;
}

void console_put_char(char character)
{
    machine.console.push_back(character);
}

void console_write(const char *bytes, uint16_t count)
{
    machine.console.append(bytes, count);
}

// Only the console is shown; the installer's reports on standard error
// belong to unattended runs, which a preview never makes.
void error_put_char(char) {}

const char *console_line_end()
{
    return "\r\n";
}

void *allocate_block(uint16_t size)
{
    return malloc(size ? size : 1);
}

void free_block(void *block)
{
    free(block);
}

void video_write(uint16_t offset, const void *bytes, uint16_t count)
{
    memcpy(machine.video + offset, bytes, inside(offset, count));
}

void video_read(uint16_t offset, void *bytes, uint16_t count)
{
    uint16_t present = inside(offset, count);
    memcpy(bytes, machine.video + (present ? offset : 0), present);
    memset((uint8_t *)bytes + present, 0, count - present);
}

void video_write_byte(uint16_t offset, uint8_t value)
{
    video_write(offset, &value, 1);
}

uint8_t video_read_byte(uint16_t offset)
{
    return offset < SCREEN_BYTES ? machine.video[offset] : 0;
}

void video_fill_cells(uint16_t offset, uint8_t character, uint8_t attribute, uint16_t count)
{
    for (uint32_t at = offset; count > 0 && at < SCREEN_BYTES; --count, at += 2) {
        machine.video[at] = character;
        if (at + 1 < SCREEN_BYTES)
            machine.video[at + 1] = attribute;
    }
}

void video_use_page(uint8_t *page)
{
    machine.video = page ? page : machine.page;
}

void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line)
{
    machine.cursor_start = start_line;
    machine.cursor_end = end_line;
}

void bios_set_cursor_position(uint8_t column, uint8_t row)
{
    machine.cursor_column = column;
    machine.cursor_row = row;
}

void bios_read_cursor(uint8_t *column, uint8_t *row, uint8_t *start_line, uint8_t *end_line)
{
    *column = machine.cursor_column;
    *row = machine.cursor_row;
    *start_line = machine.cursor_start;
    *end_line = machine.cursor_end;
}

uint16_t read_key_code()
{
    KeyWait wait;
    wait.page.assign(machine.page, machine.page + SCREEN_BYTES);
    bios_read_cursor(&wait.column, &wait.row, &wait.start_line, &wait.end_line);
    machine.key_waits.push_back(wait);
    if (machine.next_key < machine.keys.size())
        return machine.keys[machine.next_key++];
    return KEY_ESC;
}
