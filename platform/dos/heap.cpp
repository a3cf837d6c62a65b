// The near heap: the part of the data segment between .bss and the stack,
// kept as a chain of blocks, each led by a 16-bit word holding its length
// (header included, always even) with bit 0 set while it is in use. A request
// takes the first free block that fits, merging free neighbours on the way,
// so the 40,000-byte search block can be reused once it is given back.
#include "platform/dos/dos.h"
#include "platform/platform.h"

extern "C" uint8_t __heap_start[], __heap_end[];

enum { HEADER_BYTES = 2, IN_USE = 1 };

static uint16_t block_word(const uint8_t *block)
{
    return *(const uint16_t *)block;
}

static void set_block_word(uint8_t *block, uint16_t word)
{
    *(uint16_t *)block = word;
}

void heap_start()
{
    set_block_word(__heap_start, (uint16_t)((__heap_end - __heap_start) & ~1));
}

void *allocate_block(uint16_t size)
{
    uint32_t need = ((uint32_t)size + HEADER_BYTES + 1) & ~(uint32_t)1;
    uint8_t *block = __heap_start;
    while (block < __heap_end) {
        uint16_t length = (uint16_t)(block_word(block) & ~IN_USE);
        if (!(block_word(block) & IN_USE)) {
            uint8_t *next = block + length;
            while (next < __heap_end && !(block_word(next) & IN_USE)) {
                length = (uint16_t)(length + block_word(next));
                next = block + length;
            }
            set_block_word(block, length);
            if (length >= need) {
                // A rest too small to hold a header and a byte stays with the block.
                if (length - need >= HEADER_BYTES + 2) {
                    set_block_word(block + need, (uint16_t)(length - need));
                    length = (uint16_t)need;
                }
                set_block_word(block, (uint16_t)(length | IN_USE));
                return block + HEADER_BYTES;
            }
        }
        block += length;
    }
    return 0;
}

void free_block(void *pointer)
{
    uint8_t *block = (uint8_t *)pointer - HEADER_BYTES;
    if (!pointer || block < __heap_start || block >= __heap_end)
        return;
    set_block_word(block, (uint16_t)(block_word(block) & ~IN_USE));
}
