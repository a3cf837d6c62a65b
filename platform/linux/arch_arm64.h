// arm64: the system-call entry, the rename call, and for the static stub its
// start-up and the signal return path. svc 0 takes the number in x8 and the
// arguments in x0 to x4; the result comes back in x0.
#ifndef PLATFORM_LINUX_ARCH_ARM64_H
#define PLATFORM_LINUX_ARCH_ARM64_H

// The call with its first count values in the argument registers (see
// system_call in system.h).
template <int count>
__attribute__((always_inline)) inline long arch_system_call(long number, const long (&values)[5])
{
    register long x8 __asm__("x8") = number;
    register long x0 __asm__("x0") = values[0];
    register long x1 __asm__("x1") = values[1];
    register long x2 __asm__("x2") = values[2];
    register long x3 __asm__("x3") = values[3];
    register long x4 __asm__("x4") = values[4];
    if constexpr (count <= 1)
        __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8) : "memory");
    else if constexpr (count == 2)
        __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1) : "memory");
    else if constexpr (count == 3)
        __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2) : "memory");
    else if constexpr (count == 4)
        __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
    else
        __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4) : "memory");
    return x0;
}

// sys_rename_at's call.
#define ARCH_RENAME_CALL __NR_renameat

// The stack is 16-byte aligned at entry already.
#define ARCH_START_CODE                                                                                      \
    ".text\n.global _start\n_start:\n"                                                                      \
    "mov x29, #0\nmov x30, #0\nmov x0, sp\nbl stub_start\nbrk #0\n"

// Signals: rt_sigaction's record. A handler returns to signal_restorer,
// whose rt_sigreturn (139) unwinds the rt frame, the only one built here
// (SA_SIGINFO or not).
struct KernelSignalAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask[1];   // 64 signals
};
#define ARCH_SIGNAL_ACTION(handler, flags) {handler, (flags) | SA_RESTORER, signal_restorer, {0}}
#define ARCH_RESTORER_CODE ".text\n.global signal_restorer\nsignal_restorer:\nmov x8, #139\nsvc 0\n"

#endif
