// Internals shared by the DOS implementation of platform.h: the int 21h call,
// far memory access and the state the start-up code records.
#ifndef PLATFORM_DOS_DOS_H
#define PLATFORM_DOS_DOS_H

#include <stdint.h>

// Registers in and out of one int 21h call. DS and ES are the data segment.
struct DosRegisters {
    uint16_t ax, bx, cx, dx, si, di;
};

// Issues int 21h with the registers given and stores the ones DOS returns;
// 0 when DOS cleared the carry flag (success), -1 when it set it.
int16_t dos_call(DosRegisters *registers);
// The error code DOS gave in AX for the last call that failed.
extern uint16_t dos_last_error;

// Near pointers in the small model are offsets into the data segment.
static inline uint16_t near_offset(const void *pointer)
{
    return (uint16_t)(uintptr_t)pointer;
}

// The data segment (DS = SS = ES) as a segment value.
uint16_t data_segment();

uint8_t far_read_byte(uint16_t segment, uint16_t offset);
uint16_t far_read_word(uint16_t segment, uint16_t offset);

// Segment of the program segment prefix, recorded by the start-up code.
extern "C" uint16_t dos_psp_segment;

// Copies the PSP's command tail into the words command_word gives; called
// once at start, before anything uses the PSP's default transfer area.
void record_command_tail();

// From now on the current drive and each drive's current directory are
// noted before they change, for give_back_start_state to put back when the
// program ends (an unattended install leaves DOS as it found it).
void keep_start_state();
void give_back_start_state();

// Makes the whole near heap one free block; called once before the run.
void heap_start();

// Offset of the environment block's segment within the PSP; the block holds
// NUL-terminated strings up to an empty one, and never more than 32 KB.
enum { PSP_ENVIRONMENT = 0x2C, ENVIRONMENT_LIMIT = 0x8000 };

// Offset of the string behind the one at offset in the environment block at
// segment environment; ENVIRONMENT_LIMIT or more when the block has no end.
uint16_t next_environment_string(uint16_t environment, uint16_t offset);

#endif
