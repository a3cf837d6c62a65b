// What the in-memory platform's units share among themselves.
#ifndef PLATFORM_MEMORY_MEMORY_INTERNAL_H
#define PLATFORM_MEMORY_MEMORY_INTERNAL_H

// Drive C alone, empty and current; no file open.
void disk_reset();

#endif
