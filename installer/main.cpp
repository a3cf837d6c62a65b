// Temporary diagnostic run: finds the payload and lists the entries it walks.
#include <string.h>

#include "installer/payload.h"
#include "platform/platform.h"

static void print(const char *text)
{
    while (*text)
        console_put_char(*text++);
}

static void print_number(uint32_t value)
{
    char digits[11];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (n)
        console_put_char(digits[--n]);
}

int run_installer()
{
    int16_t archive = open_read(program_path());
    int32_t marker = archive >= 0 ? locate_payload(archive) : 0;
    if (marker == 0) {
        print("Error: SFX has no data!\n");
        close_file(archive);
        return 3;
    }
    read_config(archive, marker);
    EntryHeader header;
    while (read_entry_header(archive, &header)) {
        int32_t data_position = seek_file(archive, 0, SEEK_FROM_CURRENT);
        char name[sizeof header.name + 1];
        memcpy(name, header.name, sizeof header.name);
        name[sizeof header.name] = 0;
        print(name);
        print(" ");
        print_number(header.unpacked_size);
        print(" ");
        print_number(header.compressed_size);
        print("\r\n");
        seek_file(archive, data_position + (int32_t)header.compressed_size, SEEK_FROM_START);
    }
    close_file(archive);
    return 0;
}
