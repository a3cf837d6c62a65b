#include "tools/mksfx/child_process.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>

extern char **environ;

namespace {

const int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2};

// How long a process told to stop may take before SIGKILL, and how long
// mksfx then waits for the last ones before it gives up on them.
const int GRACE_SECONDS = 5;
const struct timespec STEP = {0, 100 * 1000 * 1000};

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

// The processes below mksfx, from /proc: each one's parent, read from its
// stat line, whose command name in parentheses may hold anything. Those
// that have ended and wait to be reaped (zombies) are left out.
std::vector<pid_t> living_descendants()
{
    std::multimap<pid_t, pid_t> children;
    std::map<pid_t, bool> ended;
    DIR *proc = opendir("/proc");
    if (!proc)
        return {};
    while (struct dirent *item = readdir(proc)) {
        char *number_end;
        long pid = strtol(item->d_name, &number_end, 10);
        if (pid <= 0 || *number_end)
            continue;
        char path[64], line[512];
        snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        FILE *stat_file = fopen(path, "re");
        if (!stat_file)
            continue;
        size_t got = fread(line, 1, sizeof line - 1, stat_file);
        fclose(stat_file);
        line[got] = 0;
        const char *name_end = strrchr(line, ')');
        char state;
        int parent;
        if (name_end && sscanf(name_end + 1, " %c %d", &state, &parent) == 2) {
            children.emplace((pid_t)parent, (pid_t)pid);
            ended[(pid_t)pid] = state == 'Z' || state == 'X';
        }
    }
    closedir(proc);
    std::vector<pid_t> found, waiting = {getpid()};
    while (!waiting.empty()) {
        pid_t parent = waiting.back();
        waiting.pop_back();
        for (auto child = children.lower_bound(parent); child != children.upper_bound(parent); ++child) {
            waiting.push_back(child->second);
            if (!ended[child->second])
                found.push_back(child->second);
        }
    }
    return found;
}

// Sends the signal to every living process of the run; a stopped one is
// continued, so that it takes it. How many there were.
size_t signal_descendants(int signal_number)
{
    std::vector<pid_t> processes = living_descendants();
    for (pid_t process : processes) {
        kill(process, signal_number);
        if (signal_number != SIGKILL)
            kill(process, SIGCONT);
    }
    return processes.size();
}

// Reaps what has ended; false once mksfx has no child left, which as the
// subreaper means that nothing of the run is left.
bool reap_ended()
{
    pid_t done;
    while ((done = waitpid(-1, nullptr, WNOHANG)) > 0) {
    }
    return !(done < 0 && errno == ECHILD);
}

// Stops what the run left running once its program has ended: SIGTERM,
// then SIGKILL for what is still there after the grace time.
void end_the_rest(const sigset_t &child_ended)
{
    reap_ended();
    size_t left = signal_descendants(SIGTERM);
    double kill_at = now_seconds() + GRACE_SECONDS, give_up_at = kill_at + GRACE_SECONDS;
    bool remaining;
    while ((remaining = reap_ended()) && now_seconds() < give_up_at) {
        if (now_seconds() >= kill_at)
            signal_descendants(SIGKILL);
        sigtimedwait(&child_ended, nullptr, &STEP);
    }
    if (remaining)
        fputs("mksfx: the run left programs running that could not be stopped.\n", stderr);
    else if (left)
        fprintf(stderr, "The run left %zu program%s running, which mksfx stopped.\n", left, left == 1 ? "" : "s");
}

} // namespace

InterruptHold::InterruptHold()
{
    sigemptyset(&held_);
    for (int signal_number : INTERRUPTS)
        sigaddset(&held_, signal_number);
    sigaddset(&held_, SIGPIPE);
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
    // Takes what waits, so that none ends the process when the mask goes; a
    // closed pipe has already failed its write.
    struct timespec none = {0, 0};
    int signal_number;
    while ((signal_number = sigtimedwait(&held_, nullptr, &none)) > 0)
        if (signal_number != SIGCHLD && signal_number != SIGPIPE)
            note(signal_number);
    return received_;
}

bool run_child(const ChildRun &run, InterruptHold &hold, ChildEnd *end, std::string *error)
{
    std::vector<std::string> arguments = run.argv, environment = environment_with(run.environment);
    std::vector<char *> argv = pointers_to(arguments), envp = pointers_to(environment);
    // The child tells through this pipe why exec failed; a successful exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + strerror(errno);
        return false;
    }
    int was_subreaper = 0;
    prctl(PR_GET_CHILD_SUBREAPER, &was_subreaper);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    pid_t child = fork();
    if (child == 0)
        become(run, argv.data(), envp.data(), hold.mask_before(), report[1]);
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        prctl(PR_SET_CHILD_SUBREAPER, was_subreaper);
        *error = std::string("fork: ") + strerror(errno);
        return false;
    }
    sigset_t waited, child_ended;
    sigemptyset(&waited);
    for (int signal_number : INTERRUPTS)
        sigaddset(&waited, signal_number);
    sigaddset(&waited, SIGCHLD);
    sigemptyset(&child_ended);
    sigaddset(&child_ended, SIGCHLD);
    double deadline = run.timeout > 0 ? now_seconds() + run.timeout : 0, kill_at = 0;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR))
            break;
        if (deadline && !end->timed_out && now_seconds() >= deadline) {
            end->timed_out = true;
            signal_descendants(SIGTERM);
            kill_at = now_seconds() + GRACE_SECONDS;
        }
        if (kill_at && now_seconds() >= kill_at)
            signal_descendants(SIGKILL);
        siginfo_t info;
        int signal_number = sigtimedwait(&waited, &info, &STEP);
        if (signal_number > 0 && signal_number != SIGCHLD) {
            hold.note(signal_number);
            // The terminal's own signals reach the run's processes in its
            // foreground process group by themselves.
            if (info.si_code != SI_KERNEL)
                signal_descendants(signal_number);
            if (!kill_at)
                kill_at = now_seconds() + GRACE_SECONDS;
        }
    }
    int failure = 0;
    ssize_t got = read(report[0], &failure, sizeof failure);
    close(report[0]);
    end_the_rest(child_ended);
    prctl(PR_SET_CHILD_SUBREAPER, was_subreaper);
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
