// -lh5- entry decoder: bit input, Huffman code tables, window copy and CRC-16.
#ifndef DECODER_DECODER_H
#define DECODER_DECODER_H

#include <stdint.h>

// Takes every decoder buffer once per run and fills the CRC-16 table.
void prepare_extractor();

// Decodes the entry whose compressed data (4-byte output count, then the bit
// stream) starts at the archive's current position into target_path, and
// returns the CRC-16 of the bytes written.
uint16_t extract_entry(int16_t archive, const char *target_path, uint32_t compressed_size);

#endif
