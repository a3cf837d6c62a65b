// ARMv7 (EABI, hard float, code in Thumb-2): the system-call entry, the
// rename call, and for the static stub its start-up and the signal return
// path. svc 0 takes the number in r7 and the arguments in r0 to r4; the
// result comes back in r0.
// r7 is Thumb's frame pointer, so it is saved and set inside the asm.
#ifndef PLATFORM_LINUX_ARCH_ARMHF_H
#define PLATFORM_LINUX_ARCH_ARMHF_H

// The call with its first count values in the argument registers (see
// system_call in system.h).
template <int count>
__attribute__((always_inline)) inline long arch_system_call(long number, const long (&values)[5])
{
    register long r0 __asm__("r0") = values[0];
    register long r1 __asm__("r1") = values[1];
    register long r2 __asm__("r2") = values[2];
    register long r3 __asm__("r3") = values[3];
    register long r4 __asm__("r4") = values[4];
    register long r5 __asm__("r5") = number;
#define ARMHF_SVC "mov ip, r7\nmov r7, r5\nsvc 0\nmov r7, ip"
    if constexpr (count <= 1)
        __asm__ volatile(ARMHF_SVC : "+r"(r0) : "r"(r5) : "ip", "memory");
    else if constexpr (count == 2)
        __asm__ volatile(ARMHF_SVC : "+r"(r0) : "r"(r5), "r"(r1) : "ip", "memory");
    else if constexpr (count == 3)
        __asm__ volatile(ARMHF_SVC : "+r"(r0) : "r"(r5), "r"(r1), "r"(r2) : "ip", "memory");
    else if constexpr (count == 4)
        __asm__ volatile(ARMHF_SVC : "+r"(r0) : "r"(r5), "r"(r1), "r"(r2), "r"(r3) : "ip", "memory");
    else
        __asm__ volatile(ARMHF_SVC : "+r"(r0) : "r"(r5), "r"(r1), "r"(r2), "r"(r3), "r"(r4) : "ip", "memory");
#undef ARMHF_SVC
    return r0;
}

// sys_rename_at's call.
#define ARCH_RENAME_CALL __NR_renameat

// Start-up and restorer are ARM code: the kernel enters in ARM state, and a
// restorer address with bit 0 clear returns in it.
#define ARCH_START_CODE                                                                                      \
    ".text\n.arm\n.global _start\n_start:\n"                                                                \
    "mov fp, #0\nmov lr, #0\nmov r0, sp\nbic sp, sp, #15\nblx stub_start\nudf #0\n"

// Signals: rt_sigaction's record. A handler returns to signal_restorer,
// whose rt_sigreturn (173) unwinds the rt frame; without SA_SIGINFO the
// kernel would build the old frame, which only sigreturn (119) unwinds.
struct KernelSignalAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask[2];   // 64 signals
};
#define ARCH_SIGNAL_ACTION(handler, flags) {handler, (flags) | SA_SIGINFO | SA_RESTORER, signal_restorer, {0}}
#define ARCH_RESTORER_CODE ".text\n.arm\n.balign 4\n.global signal_restorer\nsignal_restorer:\nmov r7, #173\nsvc 0\n"

#endif
