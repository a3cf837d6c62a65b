#include "installer/payload.h"

#include <string.h>

InstallConfig install_config;

// Held in the "!" form so that the stub's own image never contains the marker.
static char marker_text[MARKER_LENGTH + 1] = "!__EXE___CONFIG";

uint16_t search_block(const char *pattern, const uint8_t *block, uint16_t length)
{
    uint16_t pattern_length = (uint16_t)strlen(pattern);
    if (pattern_length == 0 || pattern_length > length)
        return 0;
    // Cannot wrap, as the pattern is no longer than the block: 40,000 bytes and a 15-byte marker
    // give 39,985, the last offset where it fits.
    uint16_t last = (uint16_t)(length - pattern_length);
    for (uint16_t offset = 0; offset <= last; ++offset) {
        if (block[offset] == (uint8_t)pattern[0] &&
            memcmp(block + offset, pattern, pattern_length) == 0)
            return offset;
    }
    return 0;
}

int32_t locate_payload(int16_t handle)
{
    uint8_t *block = (uint8_t *)allocate_block(SEARCH_LENGTH);
    if (!block)
        return -1;
    int32_t got = read_bytes(handle, block, SEARCH_LENGTH);
    marker_text[0] = '_';
    // A match at offset 0 counts as none: the executable header stands there.
    uint16_t offset = got > 0 ? search_block(marker_text, block, (uint16_t)got) : 0;
    free_block(block);
    return offset;
}

Preamble payload_preamble;
int32_t first_entry_at;

int32_t entries_end;

int16_t read_config(int16_t handle, int32_t marker_offset)
{
    Preamble &preamble = payload_preamble;
    seek_file(handle, marker_offset + MARKER_LENGTH, SEEK_FROM_START);
    int32_t got = read_bytes(handle, &install_config, CONFIG_BYTES);
    int16_t whole = got == CONFIG_BYTES && read_bytes(handle, &preamble, PREAMBLE_BYTES) == PREAMBLE_BYTES;
    if (!whole)
        memset(&preamble, 0, sizeof preamble);
    first_entry_at = marker_offset + MARKER_LENGTH + CONFIG_BYTES + PREAMBLE_BYTES;
    entries_end = announces_records() && preamble.version == PREAMBLE_VERSION ? (int32_t)preamble.records_offset : 0;
    return whole;
}

int16_t announces_records()
{
    return memcmp(payload_preamble.tag, PREAMBLE_TAG, 2) == 0;
}

int16_t read_entry_header(int16_t handle, EntryHeader *header)
{
    if (entries_end && seek_file(handle, 0, SEEK_FROM_CURRENT) >= entries_end)
        return 0;
    int32_t got = read_bytes(handle, header, ENTRY_HEADER_BYTES);
    return got == ENTRY_HEADER_BYTES ? 1 : got == 0 ? 0 : -1;
}
