// Where an installer's preamble and records stand in its bytes, for tests
// that change them.
#ifndef TESTS_SUPPORT_INSTALLER_RECORDS_H
#define TESTS_SUPPORT_INSTALLER_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "installer/payload.h"

namespace installer_records {

using Bytes = std::vector<uint8_t>;

// Offset of the preamble (behind the marker and the configuration), 0 when
// there is no marker.
size_t preamble_offset(const Bytes &installer);

Preamble preamble_of(const Bytes &installer);

// Offset of the head of the record with this tag, 0 when there is none.
size_t record_at(const Bytes &installer, uint32_t tag);

// The CRC-32 of the bytes in front of the SUM4 record put in it, as a
// writer that changed those bytes on purpose would.
void refresh_whole_file_check(Bytes *installer);

} // namespace installer_records

#endif
