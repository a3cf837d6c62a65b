// Test helpers over the host's in-memory page, and a record of every key wait.
#ifndef TESTS_TUI_PAGE_H
#define TESTS_TUI_PAGE_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

// Every cell 0xB1 in attribute 0x17, as under the installer's screens.
void shade_page();
std::vector<uint8_t> page_copy();
uint8_t char_at(int column, int row);
uint8_t attribute_at(int column, int row);
// The 80 characters of a row.
std::string row_text(int row);
// Empties get_key's pending scan code, if an earlier test left one.
void drain_pending_scan_code();

// What the screen and cursor showed when a key was read from the keyboard
// (recorded by wrapping read_key_code at link time).
struct KeyWait {
    std::vector<uint8_t> page;
    uint8_t column, row, start_line, end_line; // cursor, counted from 0 as the BIOS does
};
std::vector<KeyWait> &key_waits();

// Heap requests made by the code under test (allocate_block and free_block
// wrapped at link time); refuse makes every request fail.
struct HeapLog {
    std::vector<std::pair<void *, uint16_t>> taken; // block and size asked for
    std::vector<void *> given_back;
    bool refuse = false;
};
HeapLog &heap_log();

#endif
