// What the runs without screens print: help, the usage error, one line per
// entry and their closing lines. Reports go to standard output, the usage
// error and failures before any entry to standard error.
#ifndef INSTALLER_UNATTENDED_H
#define INSTALLER_UNATTENDED_H

#include <stdint.h>

#include "installer/payload.h"

// The options, the title, default directory and number of files of the
// payload, the exit statuses and an example.
void print_help();
// The offending word and the usage line, on standard error.
void print_usage_error();
// A line on standard error: text and the line end.
void print_error_line(const char *text);
// A line on standard error: subject, ": ", detail and the line end.
void print_error_pair(const char *subject, const char *detail);
// A line on standard output: text and the line end.
void print_line(const char *text);
// The entry's line: its path beneath the destination (folder ending in a
// backslash, or "" for the destination itself) and what became of it.
void report_entry(const char *folder, const EntryHeader *header, const char *outcome);
// The entry's line in the list: path, size, date and time.
void report_listed(const char *folder, const EntryHeader *header);

#endif
