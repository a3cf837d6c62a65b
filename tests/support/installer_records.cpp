/*
 * Finds the preamble and the records in an installer's bytes and renews its whole-file CRC. A
 * lookup goes from the marker to the preamble and from there along the chain of records, with
 * offset 0 standing for not found.
 */
#include "tests/support/installer_records.h"

#include <string.h>

#include <string>

#include <zlib.h>

namespace installer_records {

size_t preamble_offset(const Bytes &installer)
{
    std::string marker = std::string("___") + "EXE" + "___" + "CONFIG";
    std::string text(installer.begin(), installer.end());
    // Searching from offset 1 keeps 0 free to mean that there is no marker.
    size_t at = text.find(marker, 1);
    return at == std::string::npos ? 0 : at + MARKER_LENGTH + CONFIG_BYTES;
}

Preamble preamble_of(const Bytes &installer)
{
    Preamble preamble;
    memset(&preamble, 0, sizeof preamble);
    size_t at = preamble_offset(installer);
    if (at && at + sizeof preamble <= installer.size())
        memcpy(&preamble, &installer[at], sizeof preamble);
    return preamble;
}

size_t record_at(const Bytes &installer, uint32_t tag)
{
    Preamble preamble = preamble_of(installer);
    // Without a preamble total_length is zero, so the loop below never runs.
    size_t end = preamble.total_length < installer.size() ? preamble.total_length : installer.size();
    for (size_t at = (size_t)preamble.records_offset + ENTRY_HEADER_BYTES; at + RECORD_HEAD_BYTES <= end;) {
        RecordHead head;
        memcpy(&head, &installer[at], sizeof head);
        if (head.tag == tag)
            return at;
        at += RECORD_HEAD_BYTES + head.length;
    }
    return 0;
}

void refresh_whole_file_check(Bytes *installer)
{
    size_t at = record_at(*installer, RECORD_SUM4);
    if (!at)
        return;
    // The sum covers the bytes before the SUM4 head, so change those first.
    uint32_t crc = (uint32_t)crc32(0, installer->data(), (uInt)at);
    memcpy(&(*installer)[at + RECORD_HEAD_BYTES], &crc, sizeof crc);
}

} // namespace installer_records
