// The stubs mksfx knows by name ("linux-x86_64", ..., "dos"; the Linux ones
// from cmake/architectures.cmake), and the kind of stub an installer's first
// bytes show.
#ifndef TOOLS_MKSFX_STUBS_H
#define TOOLS_MKSFX_STUBS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// The file a stub name stands for (found as find_companion finds it), or
// null when name is no stub's name.
const char *stub_file_of(const std::string &name);

// The architecture of a Linux stub as qemu-user names it ("aarch64" for
// "linux-arm64"), or null.
const char *qemu_architecture_of(const std::string &name);

// Every stub's name, separated by ", ".
std::string stub_names();

// `mksfx stubs`: each name, the file it comes from and its size.
int list_stubs();

// "dos" for an MZ image, the Linux stub's name for an ELF image of one of
// the stubs' architectures, else "unknown".
std::string stub_kind(const uint8_t *head, size_t length);

#endif
