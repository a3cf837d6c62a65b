// Program chaining: the DOS search of the given or current directory and then
// PATH, and an exec that replaces the installer.
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "platform/linux/host_internal.h"
#include "platform/linux/system.h"

extern char **environ;

// Tries name as written and, without an extension, with ".COM" and ".EXE" in
// one directory; 1 with found set to the first regular file that matches.
static int search_place(const char *directory, const char *name, int has_extension, char *found, size_t capacity)
{
    static const char *const suffixes[] = {"", ".COM", ".EXE"};
    FileStatus info;
    if (sys_status_at(AT_FDCWD, directory, &info, 0) != 0 || !is_directory_mode(info.mode))
        return 0;
    for (int i = 0; i < (has_extension ? 1 : 3); ++i) {
        char candidate[256];
        char spelled[256];
        if (strlen(name) + strlen(suffixes[i]) >= sizeof candidate)
            return 0;
        strcpy(candidate, name);
        strcat(candidate, suffixes[i]);
        if (match_directory_entry(directory, candidate, spelled, sizeof spelled) != 0)
            continue;
        size_t directory_length = strlen(directory);
        if (directory_length + 1 + strlen(spelled) >= capacity)
            return 0;
        memcpy(found, directory, directory_length);
        found[directory_length] = '/';
        strcpy(found + directory_length + 1, spelled);
        if (sys_status_at(AT_FDCWD, found, &info, 0) == 0 && is_regular_mode(info.mode))
            return 1;
    }
    return 0;
}

// Runs "#!interpreter [argument]" for a script that lacks the execute bit.
static void exec_interpreter(const char *path, char *line)
{
    char *end = strchr(line, '\n');
    if (!end)
        return;
    *end = 0;
    char *interpreter = line + 2;
    while (*interpreter == ' ' || *interpreter == '\t')
        ++interpreter;
    char *argument = interpreter;
    while (*argument && *argument != ' ' && *argument != '\t')
        ++argument;
    if (*argument)
        *argument++ = 0;
    while (*argument == ' ' || *argument == '\t')
        ++argument;
    size_t length = strlen(argument);
    while (length > 0 && (argument[length - 1] == ' ' || argument[length - 1] == '\t' || argument[length - 1] == '\r'))
        argument[--length] = 0;
    char *arguments[4] = {interpreter, 0, 0, 0};
    arguments[1] = *argument ? argument : (char *)path;
    arguments[2] = *argument ? (char *)path : 0;
    sys_execute(interpreter, arguments, environ);
}

// Runs a native executable that lacks the execute bit from an in-memory
// copy. Kernels before 3.19 cannot run one (no memory files before 3.17,
// no execveat before 3.19): the program is then not found to be startable.
static void exec_copy(int source, char *const arguments[])
{
    long copy = sys_memory_file("program");
    if (copy < 0)
        return;
    char buffer[8192];
    long got;
    sys_seek(source, 0, 0);
    while ((got = sys_read(source, buffer, sizeof buffer)) > 0) {
        if (sys_write_all((int)copy, buffer, (size_t)got) != 0) {
            sys_close((int)copy);
            return;
        }
    }
    if (got == 0)
        sys_execute_descriptor((int)copy, arguments, environ);
    sys_close((int)copy);
}

// Returns only when the program could not be started.
static void exec_program(char *path)
{
    char *arguments[2] = {path, 0};
    if (sys_execute(path, arguments, environ) != -EACCES)
        return;
    // Extracted files carry no execute bit: start scripts and native
    // executables all the same. DOS programs cannot run here.
    long source = sys_open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (source < 0)
        return;
    char head[256];
    long got = sys_read((int)source, head, sizeof head - 1);
    if (got >= 2 && head[0] == '#' && head[1] == '!') {
        head[got] = 0;
        exec_interpreter(path, head);
    } else if (got >= 4 && memcmp(head, "\x7f" "ELF", 4) == 0) {
        exec_copy((int)source, arguments);
    }
    sys_close((int)source);
}

int16_t run_program(const char *program)
{
    if (strpbrk(program, "*?"))
        return -1;
    const char *name = program[0] && program[1] == ':' ? program + 2 : program;
    for (const char *at = name; *at; ++at)
        if (*at == '\\' || *at == '/')
            name = at + 1;
    if (!*name)
        return -1;
    int has_directory = name > program && (name[-1] == '\\' || name[-1] == '/');
    int has_extension = strchr(name, '.') != 0;

    char place[HOST_PATH_BYTES];
    char found[HOST_PATH_BYTES];
    size_t place_length = (size_t)(name - program);
    if (place_length >= sizeof place)
        return -1;
    memcpy(place, program, place_length);
    place[place_length] = 0;
    char directory[HOST_PATH_BYTES];
    // No directory given: the current directory of the current drive.
    int resolved = place[0] ? host_resolve_path(place, directory, sizeof directory)
                            : current_directory_host_path(directory, sizeof directory);
    int located = resolved == 0 &&
                  search_place(directory, name, has_extension, found, sizeof found);

    // Host PATH elements are host directories, separated the host's way.
    const char *path_list = has_directory ? 0 : getenv("PATH");
    while (!located && path_list && *path_list) {
        const char *end = strchr(path_list, ':');
        size_t length = end ? (size_t)(end - path_list) : strlen(path_list);
        if (length > 0 && length < sizeof directory) {
            memcpy(directory, path_list, length);
            directory[length] = 0;
            located = search_place(directory, name, has_extension, found, sizeof found);
        }
        path_list += length;
        if (*path_list == ':')
            ++path_list;
    }
    if (!located)
        return -1;

    // The program starts in the current directory of the current drive.
    char start_directory[HOST_PATH_BYTES];
    int moved = sys_current_directory(start_directory, sizeof start_directory) > 0 &&
                current_directory_host_path(directory, sizeof directory) == 0 && sys_change_directory(directory) == 0;
    host_finish();
    exec_program(found);
    // Still here: back to where relative host paths were meant from.
    if (moved)
        sys_change_directory(start_directory);
    return -1;
}
