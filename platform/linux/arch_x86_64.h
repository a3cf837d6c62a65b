// x86-64: the system-call entry, the rename call, and for the static stub
// its start-up and the signal return path. Arguments go in rdi, rsi, rdx,
// r10, r8; the number and the result in rax; the kernel clobbers rcx and
// r11.
#ifndef PLATFORM_LINUX_ARCH_X86_64_H
#define PLATFORM_LINUX_ARCH_X86_64_H

static inline long system_call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0)
{
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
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
