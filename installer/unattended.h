// What the runs without screens print: help, the usage error, one line per
// entry and their closing lines; and the lines a run with screens adds
// behind its closing text. Reports go to standard output, the usage error
// and failures before any entry to standard error (error_put_char's).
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
// A line made in pieces on standard output: text added to it, and at its
// end text and, when there is one, ": " and the cause, then the line end:
// "\r\n" in the run with screens as its closing lines end, else the line
// end of the installer's reports.
void add_to_line(const char *text);
void end_line_with(const char *text, const char *cause);
// The entry's line: its path beneath the destination (folder ending in a
// backslash, or "" for the destination itself) and what became of it, with
// the cause behind, when there is one ("write failed: Read-only file system").
void report_entry(const char *folder, const EntryHeader *header, const char *outcome, const char *cause);
// Notes a failed entry of the run with screens for print_failed_entries,
// which names the first few as report_entry does, counts the rest and
// forgets them.
void note_failed_entry(const EntryHeader *header, const char *outcome, const char *cause);
void print_failed_entries();
// The entry's line in the list: path, size, date and time.
void report_listed(const char *folder, const EntryHeader *header);

#endif
