#include "tests/tui/page.h"

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tui/screen.h"

void shade_page()
{
    video_fill_cells(0, 0xB1, 0x17, SCREEN_BYTES / 2);
}

std::vector<uint8_t> page_copy()
{
    std::vector<uint8_t> page(SCREEN_BYTES);
    video_read(0, page.data(), SCREEN_BYTES);
    return page;
}

uint8_t char_at(int column, int row)
{
    // Column 5 of row 3 is byte 2 * 160 + 4 * 2 = 328.
    return video_read_byte((uint16_t)((row - 1) * 160 + (column - 1) * 2));
}

uint8_t attribute_at(int column, int row)
{
    return video_read_byte((uint16_t)((row - 1) * 160 + (column - 1) * 2 + 1));
}

std::string row_text(int row)
{
    std::string text;
    for (int column = 1; column <= 80; ++column)
        text += (char)char_at(column, row);
    return text;
}

void drain_pending_scan_code()
{
    const uint16_t probe = 0x1E61;
    host_script_keys(&probe, 1);
    if (get_key() != 'a')
        get_key(); // the first call gave the pending code; this one takes the probe
    host_script_keys(nullptr, 0);
    // The probe's own waits must not count as a test's.
    key_waits().clear();
}

std::vector<KeyWait> &key_waits()
{
    static std::vector<KeyWait> waits;
    return waits;
}

// The link wraps the mangled read_key_code (see CMakeLists.txt).
uint16_t real_read_key_code() asm("__real__Z13read_key_codev");
uint16_t wrapped_read_key_code() asm("__wrap__Z13read_key_codev");

uint16_t wrapped_read_key_code()
{
    KeyWait wait;
    wait.page = page_copy();
    host_cursor_state(&wait.column, &wait.row, &wait.start_line, &wait.end_line);
    // Stored before the real call, so the record lacks the effect of the key about to be read.
    key_waits().push_back(wait);
    return real_read_key_code();
}

HeapLog &heap_log()
{
    static HeapLog log;
    return log;
}

// The t and Pv that end these names encode the parameter types; changing a parameter changes the
// mangled name, and these strings must follow.
void *real_allocate_block(uint16_t size) asm("__real__Z14allocate_blockt");
void *wrapped_allocate_block(uint16_t size) asm("__wrap__Z14allocate_blockt");
void real_free_block(void *block) asm("__real__Z10free_blockPv");
void wrapped_free_block(void *block) asm("__wrap__Z10free_blockPv");

void *wrapped_allocate_block(uint16_t size)
{
    void *block = heap_log().refuse ? nullptr : real_allocate_block(size);
    // A refused request is logged too, with a null block.
    heap_log().taken.push_back({block, size});
    return block;
}

void wrapped_free_block(void *block)
{
    heap_log().given_back.push_back(block);
    real_free_block(block);
}
