// x86-64: the system-call entry, the rename call, and for the static stub
// its start-up and the signal return path. Arguments go in rdi, rsi, rdx,
// r10, r8; the number and the result in rax; the kernel clobbers rcx and
// r11.
#ifndef PLATFORM_LINUX_ARCH_X86_64_H
#define PLATFORM_LINUX_ARCH_X86_64_H

// The call with its first count values in the argument registers (see
// system_call in system.h).
template <int count>
__attribute__((always_inline)) inline long arch_system_call(long number, const long (&values)[5])
{
    register long rdi __asm__("rdi") = values[0];
    register long rsi __asm__("rsi") = values[1];
    register long rdx __asm__("rdx") = values[2];
    register long r10 __asm__("r10") = values[3];
    register long r8 __asm__("r8") = values[4];
    long result;
    if constexpr (count <= 1)
        __asm__ volatile("syscall" : "=a"(result) : "a"(number), "r"(rdi) : "rcx", "r11", "memory");
    else if constexpr (count == 2)
        __asm__ volatile("syscall" : "=a"(result) : "a"(number), "r"(rdi), "r"(rsi) : "rcx", "r11", "memory");
    else if constexpr (count == 3)
        __asm__ volatile("syscall" : "=a"(result) : "a"(number), "r"(rdi), "r"(rsi), "r"(rdx) : "rcx", "r11", "memory");
    else if constexpr (count == 4)
        __asm__ volatile("syscall"
                         : "=a"(result)
                         : "a"(number), "r"(rdi), "r"(rsi), "r"(rdx), "r"(r10)
                         : "rcx", "r11", "memory");
    else
        __asm__ volatile("syscall"
                         : "=a"(result)
                         : "a"(number), "r"(rdi), "r"(rsi), "r"(rdx), "r"(r10), "r"(r8)
                         : "rcx", "r11", "memory");
    return result;
}

// sys_rename_at's call.
#define ARCH_RENAME_CALL __NR_renameat

// The kernel enters at _start with argc, argv, the environment and the
// auxiliary vector on the stack; stub_start takes their address.
#define ARCH_START_CODE                                                                                      \
    ".text\n.global _start\n_start:\n"                                                                      \
    "xor %ebp, %ebp\nmov %rsp, %rdi\nand $-16, %rsp\ncall stub_start\nhlt\n"

// Signals: rt_sigaction's record. A handler returns to signal_restorer,
// whose rt_sigreturn (15) unwinds the rt frame, the only one built here
// (SA_SIGINFO or not).
struct KernelSignalAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask[1];   // 64 signals
};
#define ARCH_SIGNAL_ACTION(handler, flags) {handler, (flags) | SA_RESTORER, signal_restorer, {0}}
#define ARCH_RESTORER_CODE ".text\n.global signal_restorer\nsignal_restorer:\nmov $15, %eax\nsyscall\n"

#endif
