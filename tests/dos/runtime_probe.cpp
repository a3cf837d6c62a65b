// RTPROBE.EXE: the DOS platform's run time, near heap and critical error
// handler on the target. Its
// "installer" prints one line per probe on the console; runtime_test.cpp
// compares them with the host's own results for the same cases.
#include <stdint.h>
#include <string.h>

#include "platform/platform.h"
#include "tests/dos/runtime_cases.h"

// Exercises the DOS run time from inside a program and reports on the console, so that a single
// text comparison on the host can judge it. Division and memmove results are printed in full,
// while the other probes reduce their checks to a name followed by 1 or 0. The probes share no
// variables, but their order fixes the order of the expected lines.
static void print(const char *text)
{
    while (*text)
        console_put_char(*text++);
}

static void print_hex(uint64_t value)
{
    // Starting at bit 60 gives 16 digits with leading zeros, as the host's %016llx does.
    for (int shift = 60; shift >= 0; shift -= 4)
        console_put_char("0123456789abcdef"[value >> shift & 15]);
}

static void print_flag(const char *name, int value)
{
    print(name);
    print(value ? " 1\r\n" : " 0\r\n");
}

// volatile keeps the compiler from working the results out itself: each
// division goes through the run time's helper.
static void probe_divisions()
{
    // A new case needs a nonzero divisor and must not pair the lowest int64_t with -1, whose
    // quotient does not fit. For -7 and 2 the signed results are -3 and -1, printed as
    // fffffffffffffffd and ffffffffffffffff.
    for (const DivisionCase &c : division_cases) {
        volatile uint64_t dividend = c.dividend, divisor = c.divisor;
        volatile int64_t signed_dividend = (int64_t)c.dividend, signed_divisor = (int64_t)c.divisor;
        print_hex(dividend / divisor);
        console_put_char(' ');
        print_hex(dividend % divisor);
        console_put_char(' ');
        print_hex((uint64_t)(signed_dividend / signed_divisor));
        console_put_char(' ');
        print_hex((uint64_t)(signed_dividend % signed_divisor));
        print("\r\n");
    }
}

static void probe_strings()
{
    char up[11] = "0123456789", down[11] = "0123456789";
    // The ranges overlap in both directions: this move must copy from the end and gives
    // 0101234589, the next from the start and gives 3456756789.
    memmove(up + 2, up, 6);
    memmove(down, down + 3, 5);
    print(up);
    console_put_char(' ');
    print(down);
    print("\r\n");
    // 0x80 sorts above 0x01 only when bytes compare as unsigned; as signed char it would be -128.
    static const uint8_t low[] = {'a', 0x01}, high[] = {'a', 0x80};
    print_flag("memcmp", memcmp(high, low, 2) > 0 && memcmp(low, high, 2) < 0 && memcmp(low, low, 2) == 0);
    print_flag("strcmp", strcmp("\x80", "\x01") > 0 && strcmp("ab", "abc") < 0 && strcmp("x", "x") == 0);
    print_flag("memchr", memchr(up, '5', 10) == up + 7 && memchr(up, 'z', 10) == 0);
    char joined[16];
    strcpy(joined, "AB");
    strcat(joined, "CDE");
    // Six bytes take in the terminating null.
    print_flag("strcat", strlen(joined) == 5 && memcmp(joined, "ABCDE", 6) == 0);
}

// First fit over a freed block, neighbours merged, refusal past the heap.
static void probe_heap()
{
    uint8_t *search = (uint8_t *)allocate_block(40000);
    free_block(search);
    uint8_t *input = (uint8_t *)allocate_block(16000);
    uint8_t *window = (uint8_t *)allocate_block(8192);
    print_flag("heap reuse", search && input == search);
    print_flag("heap apart", window && (window >= input + 16000 || window + 8192 <= input));
    free_block(input);
    free_block(window);
    // 40000 bytes fit at the old address only if the freed 16000 and 8192 byte blocks have joined
    // the free space behind them.
    uint8_t *again = (uint8_t *)allocate_block(40000);
    print_flag("heap merge", again == search);
    print_flag("heap refuse", allocate_block(65535) == 0);
    free_block(again);
    uint8_t *whole = (uint8_t *)allocate_block(50000);
    print_flag("heap whole", whole != 0);
    free_block(whole);
    uint8_t *first = (uint8_t *)allocate_block(4000);
    uint8_t *second = (uint8_t *)allocate_block(4000);
    memset(first, 0xAA, 4000);
    memset(second, 0x55, 4000);
    int kept = first && second;
    for (uint16_t n = 0; kept && n < 4000; ++n)
        kept = first[n] == 0xAA && second[n] == 0x55;
    print_flag("heap keeps", kept);
}

// The start-up code's critical error handler answers "fail" (3).
static void probe_critical_error_handler()
{
    uint16_t answer = 0;
    // AX goes in as 0, so a 3 in AL can only come from the handler.
    __asm__ volatile("int $0x24" : "+a"(answer) : : "cc", "memory");
    print_flag("critical error fails", (answer & 0xFF) == 3);
}

static int write_text(const char *path, const char *text)
{
    int16_t handle = create_file(path);
    if (handle < 0)
        return 0;
    int written = write_bytes(handle, text, (uint16_t)strlen(text)) == (int32_t)strlen(text);
    // Closing comes first in the condition, so a short write still releases the handle.
    return close_file(handle) == 0 && written;
}

static int holds(const char *path, const char *text)
{
    char buffer[16] = {0};
    int16_t handle = open_read(path);
    if (handle < 0)
        return 0;
    // Reading past the expected length exposes a longer file through its count; this needs texts
    // shorter than 15 characters.
    int32_t count = read_bytes(handle, buffer, sizeof buffer - 1);
    close_file(handle);
    return count == (int32_t)strlen(text) && memcmp(buffer, text, (size_t)count) == 0;
}

static int is_directory(const char *path)
{
    int16_t attributes = get_attributes(path);
    // The sign is tested first because a negative error value could also have the directory bit
    // set.
    return attributes >= 0 && (attributes & ATTRIBUTE_DIRECTORY);
}

// Replacing a file by rename: done, refused with the old file kept, and
// nothing left beside it (runtime_test.cpp lists C:\R afterwards).
static void probe_replace()
{
    // Each step builds on the last: after the first rename OLD.TXT holds "new", which both refused
    // renames must leave intact.
    int ready = make_directory("C:\\R") == 0 && make_directory("C:\\R\\SUB") == 0 &&
                write_text("C:\\R\\OLD.TXT", "old") && write_text("C:\\R\\NEW.TXT", "new");
    print_flag("replace", ready && rename_file("C:\\R\\NEW.TXT", "C:\\R\\OLD.TXT") == 0 &&
                              holds("C:\\R\\OLD.TXT", "new") && path_exists("C:\\R\\NEW.TXT") != 0);
    print_flag("replace from nothing keeps", rename_file("C:\\R\\NONE.TXT", "C:\\R\\OLD.TXT") != 0 &&
                                                 holds("C:\\R\\OLD.TXT", "new"));
    print_flag("replace keeps a directory", rename_file("C:\\R\\OLD.TXT", "C:\\R\\SUB") != 0 &&
                                                is_directory("C:\\R\\SUB") &&
                                                holds("C:\\R\\OLD.TXT", "new"));
}

int run_installer()
{
    probe_divisions();
    probe_strings();
    probe_heap();
    probe_critical_error_handler();
    probe_replace();
    return 0;
}
