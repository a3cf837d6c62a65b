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
// the directory open as directory, whose host path found holds; 1 with the first regular
// file that matches appended to found.
static int search_place(int directory, Text *found, const char *name, int has_extension)
{
    static const char suffixes[][5] = {"", ".COM", ".EXE"};
    FileStatus info;
    int located = 0;
    for (int i = 0; directory >= 0 && !located && i < (has_extension ? 1 : 3); ++i) {
        char candidate[NAME_BYTES];
        char spelled[NAME_BYTES];
        if (strlen(name) + strlen(suffixes[i]) >= sizeof candidate)
            break;
        strcpy(candidate, name);
        strcat(candidate, suffixes[i]);
        if (match_directory_entry(directory, candidate, spelled, sizeof spelled, &info) == 0 &&
            sys_status_at(directory, spelled, &info, 0) == 0 && is_regular_mode(info.mode))
            located = text_append_component(found, spelled, strlen(spelled)) == 0;
    }
    return located;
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
    static char buffer[8192];   // static, not in a frame past 4 KB (see walk_beneath)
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
    const char *levels = program[0] && program[1] == ':' ? program + 2 : program;
    const char *name = levels;
    for (const char *at = program; *at; ++at) {
        if (*at == '*' || *at == '?')
            return -1;
        if (at >= levels && (*at == '\\' || *at == '/'))
            name = at + 1;
    }
    if (!*name)
        return -1;
    int has_directory = name != levels;
    int has_extension = strchr(name, '.') != 0;

    // The directory that holds the name (no directory given: the current
    // directory of the current drive), and its host path: the name's but
    // the last component.
    Place where;
    Text found = {0, 0};
    int located = find_place(program, &where) == 0 && place_host_path(&where, &found) == 0;
    if (located) {
        found.length = (size_t)(strrchr(found.bytes, '/') - found.bytes);
        found.bytes[found.length] = 0;
        located = search_place(where.directory, &found, name, has_extension);
    }
    release_place(&where);

    // Host PATH elements are host directories, separated the host's way.
    const char *path_list = has_directory ? 0 : getenv("PATH");
    while (!located && path_list && *path_list) {
        size_t length = 0;
        while (path_list[length] && path_list[length] != ':')
            ++length;
        text_free(&found);
        long directory = length > 0 && text_append(&found, path_list, length) == 0
                             ? sys_open(found.bytes, O_PATH | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        if (directory >= 0) {
            located = search_place((int)directory, &found, name, has_extension);
            sys_close((int)directory);
        }
        path_list += length;
        if (*path_list == ':')
            ++path_list;
    }
    // A relative path is meant from the start directory, which is left below.
    static char here[4096];   // static, as buffer in exec_copy
    Text executed = {0, 0};
    if (located && found.bytes[0] != '/')
        located = sys_current_directory(here, sizeof here) > 0 && text_append(&executed, here, strlen(here)) == 0;
    if (located)
        located = text_append_component(&executed, found.bytes, found.length) == 0;
    text_free(&found);
    if (!located) {
        text_free(&executed);
        return -1;
    }

    // The program starts in the current directory of the current drive.
    // Opened for reading: fchdir takes an O_PATH descriptor only from 3.5 on.
    long start = sys_open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    long current = open_dos_path(".", O_RDONLY | O_DIRECTORY);
    int moved = start >= 0 && current >= 0 && sys_change_directory((int)current) == 0;
    if (current >= 0)
        sys_close((int)current);
    host_finish();
    exec_program(executed.bytes);
    // Still here: back to where relative host paths were meant from.
    if (moved)
        sys_change_directory((int)start);
    if (start >= 0)
        sys_close((int)start);
    text_free(&executed);
    return -1;
}
