// Starts a program with some system calls answered by an error number in
// place of the kernel, as a kernel without them or a seccomp profile older
// than them answers:
//   seccomp_errno openat2=ENOSYS [statx=EPERM ...] -- PROGRAM [ARGUMENT...]
// The filter answers for the x86-64 and the i386 system-call tables alike,
// so that it holds for a 32-bit program started under it. Before starting
// the program it makes each call once itself, through both tables, and fails
// unless the answer is the one asked for.
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct Call {
    const char *name;
    unsigned x86_64;   // the number in each table
    unsigned i386;
};

const Call calls[] = {
    {"openat2", 437, 437},       {"statx", 332, 383},    {"memfd_create", 319, 356},
    {"getrandom", 318, 355},     {"execveat", 322, 358}, {"linkat", 265, 303},
};

struct ErrorName {
    const char *name;
    int number;
};

const ErrorName error_names[] = {{"ENOSYS", ENOSYS}, {"EPERM", EPERM}, {"EACCES", EACCES}, {"EINVAL", EINVAL}};

struct Rule {
    const Call *call;
    int error;
};

[[noreturn]] void fail(const std::string &problem)
{
    fprintf(stderr, "seccomp_errno: %s\n", problem.c_str());
    exit(2);
}

[[noreturn]] void usage(const std::string &problem)
{
    fail(problem + "\nusage: seccomp_errno CALL=ERROR... -- PROGRAM [ARGUMENT...]");
}

Rule parse_rule(const std::string &word)
{
    size_t equals = word.find('=');
    if (equals == std::string::npos)
        usage("not CALL=ERROR: " + word);
    std::string name = word.substr(0, equals), error = word.substr(equals + 1);
    Rule rule = {nullptr, 0};
    for (const Call &call : calls)
        if (name == call.name)
            rule.call = &call;
    for (const ErrorName &known : error_names)
        if (error == known.name)
            rule.error = known.number;
    if (!rule.call)
        usage("no system call of that name here: " + name);
    if (!rule.error)
        usage("no error number of that name here: " + error);
    return rule;
}

// For the table of arch: each rule's number answered by its error, any
// other call let through.
void add_table(std::vector<sock_filter> *program, unsigned arch, const std::vector<Rule> &rules, bool i386)
{
    // The table's instructions after its test (each call is named once at most).
    unsigned char skip = (unsigned char)(1 + 2 * rules.size() + 1);
    program->push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 0, skip));
    program->push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    for (const Rule &rule : rules) {
        program->push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, i386 ? rule.call->i386 : rule.call->x86_64, 0, 1));
        program->push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned)rule.error));
    }
    program->push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
}

// A call through the i386 table from this 64-bit process; its arguments
// are never looked at, the filter answers first.
long call_i386(unsigned number)
{
    long result;
    __asm__ volatile("int $0x80" : "=a"(result) : "a"(number), "b"(0), "c"(0), "d"(0) : "memory");
    return result;
}

// Each rule's call answered as asked through the x86-64 table, and, in a
// child (a kernel without 32-bit entry kills it, and then no 32-bit program
// runs here anyway), through the i386 table.
void check(const std::vector<Rule> &rules)
{
    for (const Rule &rule : rules) {
        errno = 0;
        if (syscall(rule.call->x86_64, 0, 0, 0, 0) != -1 || errno != rule.error)
            fail(std::string("the x86-64 table does not answer ") + rule.call->name + " as asked");
    }
    pid_t child = fork();
    if (child == 0) {
        for (const Rule &rule : rules)
            if (call_i386(rule.call->i386) != -rule.error)
                _exit(1);
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || (WIFEXITED(status) && WEXITSTATUS(status) != 0))
        fail("the i386 table does not answer as asked");
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<Rule> rules;
    int at = 1;
    for (; at < argc && strcmp(argv[at], "--") != 0; ++at) {
        Rule rule = parse_rule(argv[at]);
        for (const Rule &earlier : rules)
            if (earlier.call == rule.call)
                usage(std::string(rule.call->name) + " named twice");
        rules.push_back(rule);
    }
    if (rules.empty() || at + 1 >= argc)
        usage("no rule, or no program");
    std::vector<sock_filter> program;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    add_table(&program, AUDIT_ARCH_X86_64, rules, false);
    add_table(&program, AUDIT_ARCH_I386, rules, true);
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog filter = {(unsigned short)program.size(), program.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        fail(std::string("the filter cannot be installed: ") + strerror(errno));
    }
    check(rules);
    execvp(argv[at + 1], argv + at + 1);
    fprintf(stderr, "seccomp_errno: %s: %s\n", argv[at + 1], strerror(errno));
    return 127;
}
