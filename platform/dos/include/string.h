// The string functions of the DOS build's own run time (platform/dos/runtime.cpp);
// the DOS build sees this header in place of the C library's.
#ifndef PLATFORM_DOS_STRING_H
#define PLATFORM_DOS_STRING_H

#include <stddef.h>

extern "C" {
void *memcpy(void *target, const void *source, size_t count);
void *memmove(void *target, const void *source, size_t count);
void *memset(void *target, int value, size_t count);
int memcmp(const void *left, const void *right, size_t count);
void *memchr(const void *bytes, int value, size_t count);
size_t strlen(const char *text);
char *strcpy(char *target, const char *source);
char *strcat(char *target, const char *source);
int strcmp(const char *left, const char *right);
}

#endif
