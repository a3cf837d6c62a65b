// Program start on DOS: segment set-up, memory, argument 0, the command tail,
// the int 21h gate.
#include "platform/dos/dos.h"
#include "platform/platform.h"

// DOS enters with DS = ES = PSP and SS:SP from the executable header, where SS
// is the data segment. The compiled code addresses the stack through ESP, so
// its upper half is cleared before any C++ code runs; .bss is zeroed here.
__asm__(
    ".section .startup,\"ax\",@progbits\n"
    ".globl _start\n"
    "_start:\n"
    "    movw %ds, %bx\n"
    "    movw %ss, %ax\n"
    "    movw %ax, %ds\n"
    "    movw %ax, %es\n"
    "    movl $__stack_top, %esp\n"
    "    cld\n"
    "    movw $__bss_start, %di\n"
    "    movw $__bss_end, %cx\n"
    "    subw %di, %cx\n"
    "    xorw %ax, %ax\n"
    "    rep stosb\n"
    "    movw %bx, dos_psp_segment\n"
    "    calll dos_main\n"
    "    movb $0x4c, %ah\n"
    "    int $0x21\n"
    ".text\n");

uint16_t dos_psp_segment;

enum {
    PATH_CAPACITY = 128,
    DATA_SEGMENT_PARAGRAPHS = 0x1000,  // the full 64 KB: data, heap and stack
};

static char started_path[PATH_CAPACITY];

uint16_t dos_last_error;

int16_t dos_call(DosRegisters *registers)
{
    uint16_t ax = registers->ax, bx = registers->bx, cx = registers->cx;
    uint16_t dx = registers->dx, si = registers->si, di = registers->di;
    bool carry;
    __asm__ volatile("int $0x21"
                     : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(di), "=@ccc"(carry)
                     :
                     : "memory");
    registers->ax = ax;
    registers->bx = bx;
    registers->cx = cx;
    registers->dx = dx;
    registers->si = si;
    if (carry)
        dos_last_error = ax;
    return carry ? -1 : 0;
}

uint16_t data_segment()
{
    uint16_t segment;
    __asm__("movw %%ds, %0" : "=r"(segment));
    return segment;
}

uint8_t far_read_byte(uint16_t segment, uint16_t offset)
{
    uint8_t value;
    __asm__ volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
                     : "=q"(value)
                     : "r"(segment), "r"((uint32_t)offset));
    return value;
}

uint16_t far_read_word(uint16_t segment, uint16_t offset)
{
    return (uint16_t)(far_read_byte(segment, offset) |
                      far_read_byte(segment, (uint16_t)(offset + 1)) << 8);
}

// Gives back every paragraph behind the data segment's 64 KB, so that a
// chained program finds room.
static void release_unused_memory()
{
    uint16_t function = 0x4A00;
    uint16_t paragraphs = (uint16_t)(data_segment() + DATA_SEGMENT_PARAGRAPHS - dos_psp_segment);
    __asm__ volatile("pushw %%es\n\t"
                     "movw %w2, %%es\n\t"
                     "int $0x21\n\t"
                     "popw %%es"
                     : "+a"(function), "+b"(paragraphs)
                     : "r"(dos_psp_segment)
                     : "cc", "memory");
}

uint16_t next_environment_string(uint16_t environment, uint16_t offset)
{
    while (offset < ENVIRONMENT_LIMIT && far_read_byte(environment, offset) != 0)
        ++offset;
    return (uint16_t)(offset + 1);
}

// Argument 0 follows the environment strings (ended by an empty string) and a
// word holding the count of further strings (DOS 3.0 and later).
static void record_program_path()
{
    uint16_t environment = far_read_word(dos_psp_segment, PSP_ENVIRONMENT);
    if (environment == 0)
        return;
    uint16_t offset = 0;
    while (far_read_byte(environment, offset) != 0) {
        offset = next_environment_string(environment, offset);
        if (offset >= ENVIRONMENT_LIMIT)
            return;
    }
    if (far_read_word(environment, (uint16_t)(offset + 1)) == 0)
        return;
    offset = (uint16_t)(offset + 3);
    for (uint16_t n = 0; n < PATH_CAPACITY - 1; ++n) {
        char character = (char)far_read_byte(environment, (uint16_t)(offset + n));
        if (character == 0)
            break;
        started_path[n] = character;
    }
}

// Critical errors (a drive not ready, a write-protected disk) are answered
// "fail": the DOS call then returns an error, which the installer handles,
// instead of DOS asking "Abort, Retry, Fail?" over the installer's screen and
// ending it on Abort with the screen not restored. DOS puts the vector back
// when the program ends.
__asm__(
    ".text\n"
    ".type critical_error_handler, @function\n"
    "critical_error_handler:\n"
    "    movb $3, %al\n"
    "    iretw\n");

static void fail_critical_errors()
{
    __asm__ volatile("pushw %%ds\n\t"
                     "pushw %%cs\n\t"
                     "popw %%ds\n\t"
                     "movw $critical_error_handler, %%dx\n\t"
                     "int $0x21\n\t"
                     "popw %%ds"
                     :
                     : "a"(0x2524)
                     : "dx", "cc", "memory");
}

// Ctrl-C and Ctrl-Break (int 23h) while a handler is set: DOS calls the
// vector with the registers of the interrupted call, so SS is the data
// segment. The handler runs, then the program ends with status 2.
__asm__(
    ".text\n"
    ".type interrupt_entry, @function\n"
    "interrupt_entry:\n"
    "    movw %ss, %ax\n"
    "    movw %ax, %ds\n"
    "    movw %ax, %es\n"
    "    cld\n"
    "    calll dos_interrupted\n"
    "    movw $0x4c02, %ax\n"
    "    int $0x21\n");

static void (*interrupt_handler)();
static uint8_t vector_set;
static uint8_t saved_break_state;

// BREAK ON makes DOS look for Ctrl-C in every call, file reads and writes
// included, not only in character input and output.
static void set_break_state(uint8_t state)
{
    DosRegisters registers = {0x3301, 0, 0, state, 0, 0};
    dos_call(&registers);
}

extern "C" void dos_interrupted()
{
    void (*handler)() = interrupt_handler;
    interrupt_handler = 0;
    set_break_state(saved_break_state);
    if (handler)
        handler();
    give_back_start_state();
}

void catch_interrupts(void (*handler)())
{
    if (handler && !interrupt_handler) {
        DosRegisters registers = {0x3300, 0, 0, 0, 0, 0};
        dos_call(&registers);
        saved_break_state = (uint8_t)registers.dx;
        set_break_state(1);
    } else if (!handler && interrupt_handler) {
        set_break_state(saved_break_state);
    }
    interrupt_handler = handler;
    // DOS puts the vector back when the program ends.
    if (handler && !vector_set) {
        vector_set = 1;
        __asm__ volatile("pushw %%ds\n\t"
                         "pushw %%cs\n\t"
                         "popw %%ds\n\t"
                         "movw $interrupt_entry, %%dx\n\t"
                         "int $0x21\n\t"
                         "popw %%ds"
                         :
                         : "a"(0x2523)
                         : "dx", "cc", "memory");
    }
}

extern "C" int dos_main()
{
    record_command_tail();
    release_unused_memory();
    fail_critical_errors();
    heap_start();
    record_program_path();
    int status = run_installer();
    // A chained program ends the run inside run_installer: it is started
    // in the destination and leaves DOS where it ends.
    give_back_start_state();
    return status;
}

const char *program_path()
{
    return started_path;
}
