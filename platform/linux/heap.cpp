// Heap blocks from the C library.
#include <stdlib.h>

#include "platform/platform.h"

void *allocate_block(uint16_t size)
{
    return malloc(size ? size : 1);
}

void free_block(void *block)
{
    free(block);
}
