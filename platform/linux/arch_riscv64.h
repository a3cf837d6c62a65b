// riscv64 (RV64GC, LP64D): the system-call entry, the rename call, for the
// static stub its start-up, and the signal record. ecall takes the number
// in a7 and the arguments in a0 to a5; the result comes back in a0.
#ifndef PLATFORM_LINUX_ARCH_RISCV64_H
#define PLATFORM_LINUX_ARCH_RISCV64_H

// The call with its first count values in the argument registers (see
// system_call in system.h).
template <int count>
__attribute__((always_inline)) inline long arch_system_call(long number, const long (&values)[5])
{
    register long a7 __asm__("a7") = number;
    register long a0 __asm__("a0") = values[0];
    register long a1 __asm__("a1") = values[1];
    register long a2 __asm__("a2") = values[2];
    register long a3 __asm__("a3") = values[3];
    register long a4 __asm__("a4") = values[4];
    if constexpr (count <= 1)
        __asm__ volatile("ecall" : "+r"(a0) : "r"(a7) : "memory");
    else if constexpr (count == 2)
        __asm__ volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1) : "memory");
    else if constexpr (count == 3)
        __asm__ volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1), "r"(a2) : "memory");
    else if constexpr (count == 4)
        __asm__ volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1), "r"(a2), "r"(a3) : "memory");
    else
        __asm__ volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1), "r"(a2), "r"(a3), "r"(a4) : "memory");
    return a0;
}

// The architecture has no renameat: renameat2 with no flags.
#define ARCH_RENAME_CALL __NR_renameat2

// The linker turns accesses near __global_pointer$ into ones relative to
// gp, so gp is set first, by an instruction it must not turn so itself.
// The stack is 16-byte aligned at entry already.
#define ARCH_START_CODE                                                                                      \
    ".text\n.global _start\n_start:\n"                                                                      \
    ".option push\n.option norelax\nlla gp, __global_pointer$\n.option pop\n"                              \
    "mv s0, zero\nmv a0, sp\ncall stub_start\nunimp\n"

// Signals: rt_sigaction's record, without a restorer: the kernel has no
// SA_RESTORER here, and a handler returns through the rt_sigreturn of its
// vDSO (so no ARCH_RESTORER_CODE). qemu-user (7.2) still takes a restorer
// before the mask: it reads the new record's mask from the spare word and
// writes the old record that far, which would otherwise run into the new
// one on the stack and set the handler to the default action. The kernel
// reads no further than the mask.
struct KernelSignalAction {
    void (*handler)(int);
    unsigned long flags;
    unsigned long mask[1];   // 64 signals
    unsigned long emulator_spare;
};
#define ARCH_SIGNAL_ACTION(handler, flags) {handler, (flags), {0}, 0}

#endif
