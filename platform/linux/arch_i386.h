// i386: the system-call entry, the rename call, and for the static stub its
// start-up and the signal return path. int 0x80 takes the number in eax and
// the arguments in ebx, ecx, edx, esi, edi (no call here needs a sixth,
// which would take ebp).
#ifndef PLATFORM_LINUX_ARCH_I386_H
#define PLATFORM_LINUX_ARCH_I386_H

// The call with its first count values in the argument registers (see
// system_call in system.h).
template <int count>
__attribute__((always_inline)) inline long arch_system_call(long number, const long (&values)[5])
{
    long result;
    if constexpr (count <= 1)
        __asm__ volatile("int $0x80" : "=a"(result) : "a"(number), "b"(values[0]) : "memory");
    else if constexpr (count == 2)
        __asm__ volatile("int $0x80" : "=a"(result) : "a"(number), "b"(values[0]), "c"(values[1]) : "memory");
    else if constexpr (count == 3)
        __asm__ volatile("int $0x80"
                         : "=a"(result)
                         : "a"(number), "b"(values[0]), "c"(values[1]), "d"(values[2])
                         : "memory");
    else if constexpr (count == 4)
        __asm__ volatile("int $0x80"
                         : "=a"(result)
                         : "a"(number), "b"(values[0]), "c"(values[1]), "d"(values[2]), "S"(values[3])
                         : "memory");
    else
        __asm__ volatile("int $0x80"
                         : "=a"(result)
                         : "a"(number), "b"(values[0]), "c"(values[1]), "d"(values[2]), "S"(values[3]), "D"(values[4])
                         : "memory");
    return result;
}

// sys_rename_at's call.
#define ARCH_RENAME_CALL __NR_renameat

#define ARCH_START_CODE                                                                                      \
    ".text\n.global _start\n_start:\n"                                                                      \
    "xor %ebp, %ebp\nmov %esp, %eax\nand $-16, %esp\nsub $12, %esp\npush %eax\ncall stub_start\nhlt\n"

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
#define ARCH_RESTORER_CODE ".text\n.global signal_restorer\nsignal_restorer:\nmov $173, %eax\nint $0x80\n"

#endif
