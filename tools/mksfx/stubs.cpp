/*
 * Keeps one table of the stubs an installer can start with, and answers from it by name or by a
 * file's first bytes. Lookups return pointers to string literals, which callers must not free, or
 * null for an unknown name.
 */
#include "tools/mksfx/stubs.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "stub_architectures.h"
#include "tools/mksfx/console.h"
#include "tools/mksfx/companion_files.h"

namespace {

struct Stub {
    const char *name;
    const char *file;
    uint16_t elf_machine;   // e_machine of a Linux stub, 0 for DOS
    uint8_t elf_class;      // 1: 32-bit, 2: 64-bit
    const char *qemu;       // the architecture in qemu-user's program names
};

// The build machine's own Linux stub is sfx-stub; the others are named by
// their architecture.
#define LINUX_STUB_FILE(name) (strcmp(name, SFX_HOST_STUB) == 0 ? "sfx-stub" : "sfx-stub-" name)

// Makes one table row for each stub that SFX_LINUX_STUBS lists. The name must be a string literal,
// since it is joined to "sfx-stub-" at compile time.
#define LINUX_STUB(name, elf_machine, elf_class, qemu) {name, LINUX_STUB_FILE(name), elf_machine, elf_class, qemu},

const Stub stubs[] = {
    SFX_LINUX_STUBS(LINUX_STUB)
    {"dos", "SFXSTUB.EXE", 0, 0, nullptr},
};

const Stub *stub_named(const std::string &name)
{
    for (const Stub &stub : stubs)
        if (name == stub.name)
            return &stub;
    return nullptr;
}

} // namespace

const char *stub_file_of(const std::string &name)
{
    const Stub *stub = stub_named(name);
    return stub ? stub->file : nullptr;
}

const char *qemu_architecture_of(const std::string &name)
{
    const Stub *stub = stub_named(name);
    return stub ? stub->qemu : nullptr;
}

std::string stub_names()
{
    std::string names;
    for (const Stub &stub : stubs)
        names += (names.empty() ? "" : ", ") + std::string(stub.name);
    return names;
}

int list_stubs()
{
    for (const Stub &stub : stubs) {
        std::string path, error;
        struct stat info;
        // A stub that cannot be found is listed as not built, and the command still succeeds.
        if (find_companion(stub.file, &path, &error) && stat(path.c_str(), &info) == 0)
            printf("%-13s %s  %lld bytes\n", stub.name, path.c_str(), (long long)info.st_size);
        else
            printf("%-13s %s  not built\n", stub.name, stub.file);
    }
    return EXIT_OK;
}

std::string stub_kind(const uint8_t *head, size_t length)
{
    if (length >= 2 && head[0] == 'M' && head[1] == 'Z')
        return "dos";
    // 20 bytes reach just past e_machine, which lies at 18 and 19.
    if (length < 20 || memcmp(head, "\x7F" "ELF", 4) != 0 || head[5] != 1)   // little-endian ELF
        return "unknown";
    // The low byte comes first: 62 and 0 give 62, x86-64. The class in head[4] must match as well,
    // since one machine number can serve both 32-bit and 64-bit files.
    uint16_t machine = (uint16_t)(head[18] | head[19] << 8);
    for (const Stub &stub : stubs)
        if (stub.elf_machine && stub.elf_machine == machine && stub.elf_class == head[4])
            return stub.name;
    return "unknown";
}
