/*
 * Runs another program in the foreground and finds one along PATH. The InterruptHold given to
 * run_child must already be in force, since it blocks the interrupts and SIGCHLD that run_child
 * collects with sigtimedwait instead of handlers. A run forks, sets up the child, then loops
 * between reaping it, watching the timeout and passing signals on. A close-on-exec pipe brings
 * back the child's errno when the program could not be started.
 */
#include "tools/mksfx/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {

const int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// How long a program stopped by SIGTERM may take before SIGKILL.
const int GRACE_SECONDS = 5;

double now_seconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// mksfx's environment with the entries given put over it.
std::vector<std::string> environment_with(const std::vector<std::string> &entries)
{
    std::vector<std::string> result;
    for (char **variable = environ; *variable; ++variable) {
        const char *equals = strchr(*variable, '=');
        // The length takes in the equals sign, so an entry PATH=x replaces PATH=/bin (5 characters
        // compared) but leaves PATHEXT=y alone.
        size_t name_length = equals ? (size_t)(equals - *variable) + 1 : strlen(*variable);
        bool replaced = false;
        for (const std::string &entry : entries)
            replaced = replaced || entry.compare(0, name_length, *variable, name_length) == 0;
        if (!replaced)
            result.push_back(*variable);
    }
    result.insert(result.end(), entries.begin(), entries.end());
    return result;
}

// The pointers lead into the strings themselves, so texts must outlive them unchanged. The closing
// null is the end mark execve needs.
std::vector<char *> pointers_to(std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    for (std::string &text : texts)
        pointers.push_back(&text[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// In the child, before exec: the signal mask as mksfx found it (exec keeps
// the mask, and the ignored signals of a background job), the streams, the
// directory. Only calls that are safe after fork.
[[noreturn]] void become(const ChildRun &run, char *const *argv, char *const *envp, const sigset_t &mask, int report)
{
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    int input = run.no_input ? open("/dev/null", O_RDONLY) : STDIN_FILENO;
    // The chain stops at the first call that fails, which leaves its errno for the report below.
    bool ready = input >= 0 && (input == STDIN_FILENO || dup2(input, STDIN_FILENO) == STDIN_FILENO) &&
                 (run.output < 0 ||
                  (dup2(run.output, STDOUT_FILENO) == STDOUT_FILENO && dup2(run.output, STDERR_FILENO) == STDERR_FILENO)) &&
                 chdir(run.directory.c_str()) == 0;
    if (ready)
        execve(argv[0], argv, envp);
    int failure = errno;
    ssize_t written = write(report, &failure, sizeof failure);
    (void)written;
    // Unlike exit, this does not flush stdio buffers copied from the parent, whose text would then
    // appear twice.
    _exit(127);
}

} // namespace

InterruptHold::InterruptHold()
{
    sigemptyset(&held_);
    for (int signal_number : INTERRUPTS)
        sigaddset(&held_, signal_number);
    sigaddset(&held_, SIGCHLD);
    sigprocmask(SIG_BLOCK, &held_, &before_);
}

InterruptHold::~InterruptHold()
{
    received();
    sigprocmask(SIG_SETMASK, &before_, nullptr);
}

void InterruptHold::note(int signal_number)
{
    // The first interrupt wins: SIGINT followed by SIGTERM leaves SIGINT.
    if (!received_)
        received_ = signal_number;
}

int InterruptHold::received()
{
    // Takes what waits, so that none ends the process when the mask goes.
    struct timespec none = {0, 0};
    int signal_number;
    // The zero timeout makes this a poll, which gives -1 and ends the loop once nothing is
    // pending.
    while ((signal_number = sigtimedwait(&held_, nullptr, &none)) > 0)
        if (signal_number != SIGCHLD)
            note(signal_number);
    return received_;
}

bool run_child(const ChildRun &run, InterruptHold &hold, ChildEnd *end, std::string *error)
{
    // Built before the fork, so that the child need not allocate memory.
    std::vector<std::string> arguments = run.argv, environment = environment_with(run.environment);
    std::vector<char *> argv = pointers_to(arguments), envp = pointers_to(environment);
    sigset_t before;
    sigprocmask(SIG_BLOCK, nullptr, &before);
    sigset_t mask = before;
    // Exec keeps blocked signals blocked, so without this the program would not react to Ctrl-C or
    // SIGTERM.
    for (int signal_number : INTERRUPTS)
        sigdelset(&mask, signal_number);
    sigdelset(&mask, SIGCHLD);
    // The child tells through this pipe why exec failed; a successful exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + strerror(errno);
        return false;
    }
    pid_t child = fork();
    if (child == 0)
        become(run, argv.data(), envp.data(), mask, report[1]);
    // With this copy open, the read after the loop would never see the end of the pipe.
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        *error = std::string("fork: ") + strerror(errno);
        return false;
    }
    double deadline = run.timeout > 0 ? now_seconds() + run.timeout : 0, kill_at = 0;
    sigset_t waited;
    sigemptyset(&waited);
    for (int signal_number : INTERRUPTS)
        sigaddset(&waited, signal_number);
    sigaddset(&waited, SIGCHLD);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR))
            break;
        // A timeout of 10 sends SIGTERM at about 10 seconds and SIGKILL at about 15 if the program
        // still runs. timed_out and the zeroed kill_at keep either from being sent again.
        if (deadline && !end->timed_out && now_seconds() >= deadline) {
            end->timed_out = true;
            kill(child, SIGTERM);
            kill_at = now_seconds() + GRACE_SECONDS;
        }
        if (kill_at && now_seconds() >= kill_at) {
            kill(child, SIGKILL);
            kill_at = 0;
        }
        // A child that ends just after the waitpid above leaves SIGCHLD pending, which wakes this
        // wait at once. The step of 100 ms bounds how late a deadline is noticed.
        struct timespec step = {0, 100 * 1000 * 1000};
        siginfo_t info;
        int signal_number = sigtimedwait(&waited, &info, &step);
        if (signal_number > 0 && signal_number != SIGCHLD) {
            hold.note(signal_number);
            // The terminal's own signals go to the child's process group as well.
            if (info.si_code != SI_KERNEL)
                kill(child, signal_number);
        }
    }
    int failure = 0;
    // An empty read means that exec succeeded and closed the pipe; a whole int is the errno of the
    // step that failed.
    ssize_t got = read(report[0], &failure, sizeof failure);
    close(report[0]);
    if (got == (ssize_t)sizeof failure) {
        *error = "cannot run " + run.argv[0] + ": " + strerror(failure);
        return false;
    }
    end->exited = WIFEXITED(status);
    end->code = end->exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return true;
}

std::string find_on_path(const std::string &name)
{
    const char *path = getenv("PATH");
    std::string directories = path ? path : "/usr/bin:/bin";
    // The test is <= so that an empty last entry counts too: "/bin:" has size 5, and the round
    // with start 5 looks in the current directory.
    for (size_t start = 0; start <= directories.size();) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos)
            end = directories.size();
        std::string directory = directories.substr(start, end - start);
        std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        struct stat info;
        // Directories usually carry the execute permission as well, so access alone would accept
        // one of that name.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}
