// The static stub's own run time, in place of a C library: the process
// entry, the string functions the code uses, a fixed heap, the environment
// and exit functions. Linked only into the stub; every other program that
// uses the host platform has its C library for these.
// No C library header is included: its declarations are C++ overloads and
// carry exception specifications that these plain C definitions are not.
#include "platform/platform.h"
#include "platform/linux/host.h"
#include "platform/linux/host_internal.h"
#include "platform/linux/system.h"

// These loops must stay loops, not calls to the functions they define. The
// functions the compiler calls on its own (copies, fills, the run time's
// division by zero) are kept whatever the link-time optimiser sees.
#pragma GCC optimize("no-tree-loop-distribute-patterns")

extern "C" {

char **environ;

// --- Strings -----------------------------------------------------------------

__attribute__((used)) void *memcpy(void *target, const void *source, size_t count)
{
    uint8_t *to = (uint8_t *)target;
    const uint8_t *from = (const uint8_t *)source;
    while (count--)
        *to++ = *from++;
    return target;
}

__attribute__((used)) void *memmove(void *target, const void *source, size_t count)
{
    uint8_t *to = (uint8_t *)target;
    const uint8_t *from = (const uint8_t *)source;
    if (to <= from || to >= from + count)
        return memcpy(target, source, count);
    while (count--)
        to[count] = from[count];
    return target;
}

__attribute__((used)) void *memset(void *target, int value, size_t count)
{
    uint8_t *to = (uint8_t *)target;
    while (count--)
        *to++ = (uint8_t)value;
    return target;
}

__attribute__((used)) int memcmp(const void *a, const void *b, size_t count)
{
    const uint8_t *x = (const uint8_t *)a, *y = (const uint8_t *)b;
    for (; count; --count, ++x, ++y)
        if (*x != *y)
            return *x - *y;
    return 0;
}

void *memchr(const void *bytes, int value, size_t count)
{
    for (const uint8_t *at = (const uint8_t *)bytes; count; --count, ++at)
        if (*at == (uint8_t)value)
            return (void *)at;
    return 0;
}

size_t strlen(const char *text)
{
    const char *end = text;
    while (*end)
        ++end;
    return (size_t)(end - text);
}

int strncmp(const char *a, const char *b, size_t count)
{
    for (; count; --count, ++a, ++b)
        if (*a != *b || !*a)
            return (uint8_t)*a - (uint8_t)*b;
    return 0;
}

int strcmp(const char *a, const char *b)
{
    return strncmp(a, b, (size_t)-1);
}

int tolower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

int toupper(int c)
{
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

int strcasecmp(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        int x = tolower((uint8_t)*a), y = tolower((uint8_t)*b);
        if (x != y || !x)
            return x - y;
    }
}

char *strchr(const char *text, int c)
{
    for (;; ++text) {
        if (*text == (char)c)
            return (char *)text;
        if (!*text)
            return 0;
    }
}

char *strrchr(const char *text, int c)
{
    const char *found = 0;
    for (;; ++text) {
        if (*text == (char)c)
            found = text;
        if (!*text)
            return (char *)found;
    }
}

char *strcpy(char *target, const char *source)
{
    return (char *)memcpy(target, source, strlen(source) + 1);
}

char *strcat(char *target, const char *source)
{
    strcpy(target + strlen(target), source);
    return target;
}

// --- The heap ------------------------------------------------------------------
// First fit over one fixed region, neighbouring free blocks merged as they
// are passed. It holds the decoder's buffers, a few saved screens and the
// names of the directories written into. The region lies above the
// program's break, taken at the first request, not in the image's data,
// which arm64's tiny code model must reach within 1 MiB; its pages, as the
// data's, are given only as they are used.

enum : size_t { HEAP_BYTES = 4u << 20, BLOCK_HEADER = 16 };

struct Block {
    size_t size;    // header included, a multiple of BLOCK_HEADER
    size_t free;
};

static uint8_t *heap;
static size_t heap_end;   // the blocks lie below

// 0, or -1 when the break cannot be moved.
static int take_heap()
{
    uint8_t *start = (uint8_t *)system_call(__NR_brk, 0);
    if ((uint8_t *)system_call(__NR_brk, (long)(start + HEAP_BYTES)) != start + HEAP_BYTES)
        return -1;
    heap = start;
    return 0;
}

static Block *block_at(size_t offset)
{
    return (Block *)(heap + offset);
}

static void merge_free_followers(size_t offset)
{
    Block *block = block_at(offset);
    while (offset + block->size < heap_end && block_at(offset + block->size)->free)
        block->size += block_at(offset + block->size)->size;
    if (offset + block->size == heap_end)
        heap_end = offset;   // the free block was the last: give its room back
}

void *malloc(size_t count)
{
    if (count > HEAP_BYTES || (!heap && take_heap() != 0))
        return 0;
    size_t size = (count + 2 * BLOCK_HEADER - 1) / BLOCK_HEADER * BLOCK_HEADER;
    for (size_t offset = 0; offset < heap_end; offset += block_at(offset)->size) {
        Block *block = block_at(offset);
        if (!block->free)
            continue;
        merge_free_followers(offset);
        if (offset >= heap_end)
            break;
        if (block->size >= size) {
            if (block->size - size >= 2 * BLOCK_HEADER) {
                Block *rest = block_at(offset + size);
                rest->size = block->size - size;
                rest->free = 1;
                block->size = size;
            }
            block->free = 0;
            return block + 1;
        }
    }
    if (HEAP_BYTES - heap_end < size)
        return 0;
    Block *block = block_at(heap_end);
    block->size = size;
    block->free = 0;
    heap_end += size;
    return block + 1;
}

void free(void *pointer)
{
    if (!pointer)
        return;
    Block *block = (Block *)pointer - 1;
    block->free = 1;
    merge_free_followers((size_t)((uint8_t *)block - heap));
}

void *realloc(void *pointer, size_t count)
{
    if (!pointer)
        return malloc(count);
    Block *block = (Block *)pointer - 1;
    size_t held = block->size - BLOCK_HEADER;
    if (count <= held)
        return pointer;
    void *moved = malloc(count);
    if (moved) {
        memcpy(moved, pointer, held);
        free(pointer);
    }
    return moved;
}

// --- Environment and exit ------------------------------------------------------

char *getenv(const char *name)
{
    size_t length = strlen(name);
    for (char **entry = environ; entry && *entry; ++entry)
        if (strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
            return *entry + length + 1;
    return 0;
}

// The compiler's run time calls it on a division by zero.
__attribute__((used)) int raise(int signal_number)
{
    return (int)sys_kill(sys_process_id(), signal_number);
}

// The stub ends only through stub_start, which calls host_finish, the one
// function registered, itself: nothing need be kept.
int atexit(void (*)())
{
    return 0;
}

// --- Process entry ---------------------------------------------------------------

enum { AUXILIARY_END = 0, AUXILIARY_RANDOM = 25, AUXILIARY_EXECUTED_NAME = 31 };

// The linker defines both, hidden, in every static link.
extern void (*__init_array_start[])() __attribute__((visibility("hidden")));
extern void (*__init_array_end[])() __attribute__((visibility("hidden")));

// The kernel's stack: argc, the arguments, 0, the environment, 0, then the
// auxiliary vector of (type, value) pairs.
[[noreturn]] __attribute__((used)) void stub_start(long *stack)
{
    int count = (int)stack[0];
    char **arguments = (char **)(stack + 1);
    environ = arguments + count + 1;
    char **end = environ;
    while (*end)
        ++end;
    const char *executed = count > 0 ? arguments[0] : "";
    for (long *pair = (long *)(end + 1); pair[0] != AUXILIARY_END; pair += 2) {
        if (pair[0] == AUXILIARY_RANDOM)
            host_set_start_seed(*(const uint32_t *)pair[1]);
        else if (pair[0] == AUXILIARY_EXECUTED_NAME)
            executed = (const char *)pair[1];
    }
    for (void (**initialise)() = __init_array_start; initialise < __init_array_end; ++initialise)
        (*initialise)();
    // The kernel's link opens the executable whatever its path's length;
    // without /proc, the name it was executed by does, which holds the
    // directory a search of PATH found it in.
    host_set_program_file("/proc/self/exe");
    host_start(executed);
    if (count > 1)
        host_set_command_words(arguments + 1);
    int status = run_installer();
    host_finish();
    sys_exit(status);
}

__asm__(ARCH_START_CODE);

}
