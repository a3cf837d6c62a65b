#include "installer/unattended.h"

#include <string.h>

#include "installer/options.h"
#include "platform/platform.h"
#include "text/text.h"

enum {
    NAME_COLUMN_WIDTH = 13,
    SIZE_COLUMN_WIDTH = 10,
    FORM_COLUMN_WIDTH = 19,
};

static void print_to_error(const char *text)
{
    while (*text)
        error_put_char(*text++);
}

// The console line being made, written whole by print_line: a report of
// many entries costs a write a line, not one a byte.
enum { LINE_BYTES = 128 };
static char line[LINE_BYTES];
static uint16_t line_length;

static void put_char(char character)
{
    if (line_length == LINE_BYTES) {
        console_write(line, line_length);
        line_length = 0;
    }
    line[line_length++] = character;
}

static void put_text(const char *text)
{
    while (*text)
        put_char(*text++);
}

static void write_line(const char *end)
{
    put_text(end);
    console_write(line, line_length);
    line_length = 0;
}

void print_line(const char *text)
{
    put_text(text);
    write_line(console_line_end());
}

void add_to_line(const char *text)
{
    put_text(text);
}

void end_line_with(const char *text, const char *cause)
{
    put_text(text);
    if (cause) {
        put_text(": ");
        put_text(cause);
    }
    write_line(run_options.mode == RUN_SCREENS ? "\r\n" : console_line_end());
}

void print_error_line(const char *text)
{
    print_to_error(text);
    print_to_error(console_line_end());
}

void print_error_pair(const char *subject, const char *detail)
{
    print_to_error(subject);
    print_to_error(": ");
    print_error_line(detail);
}

// value in decimal, right-aligned in width with fill in front.
static void print_number(uint32_t value, uint16_t width, char fill)
{
    char text[DECIMAL_BYTES];
    format_decimal(value, 0, text);
    for (size_t length = strlen(text); length < width; ++length)
        put_char(fill);
    put_text(text);
}

// text, then blanks up to width (one at least).
static void print_padded(const char *text, uint16_t width)
{
    put_text(text);
    size_t length = strlen(text);
    do
        put_char(' ');
    while (++length < width);
}

// The executable's own name, without its directory.
static const char *program_name()
{
    const char *name = program_path();
    // Each separator moves the name behind it, so the last one decides: C:\APP\SETUP.EXE gives
    // SETUP.EXE, and a path without separators stays whole.
    for (const char *at = name; *at; ++at)
        if (*at == '/' || *at == '\\' || *at == ':')
            name = at + 1;
    return name;
}

void print_help()
{
    const InstallConfig &c = install_config;
    print_line(c.title);
    put_text("Files: ");
    print_number((uint16_t)c.file_count, 1, ' ');
    put_text("    default directory: C:");
    print_line(c.default_dir);
    print_line("");
    put_text("Usage: ");
    put_text(program_name());
    print_line(" [option]...");
    print_padded("  (none)", FORM_COLUMN_WIDTH);
    print_line("installs with screens and keys");
    for (int16_t kind = 0; kind < OPTION_COUNT; ++kind) {
        put_text("  ");
        print_padded(option_form(kind), FORM_COLUMN_WIDTH - 2);
        print_line(option_table[kind].meaning);
    }
    print_line("");
    print_line("Exit status: 0 done, 1 a file failed, 2 aborted or bad usage, 3 no payload,");
    put_text("4 not enough memory, 5 the installer is damaged");
    // DOS ends an interrupted run with 2; the host's signal ends it.
    if (!dos_option_form())
        put_text(", 128+N ended by signal N");
    print_line(";");
    print_line("after a started program, the program's. Example:");
    if (dos_option_form()) {
        print_line("    SETUP /D:C:\\APP /O:N /Q");
        print_line("    IF ERRORLEVEL 1 GOTO FAILED");
    } else {
        print_line("    ./SETUP --target /opt/app --overwrite newer --quiet || exit 1");
    }
}

// The option's name in the form of this installer ("--target", "/D").
static void print_option_name(int16_t kind)
{
    const char *form = option_form(kind);
    for (size_t at = 0; at < option_name_length(kind); ++at)
        error_put_char(form[at]);
}

void print_usage_error()
{
    const RunOptions &o = run_options;
    print_to_error(program_name());
    print_to_error(": ");
    // bad_kind names no option for this fault, so the word is shown as it was typed.
    if (o.fault == USAGE_UNKNOWN_OPTION) {
        print_to_error("unknown option: ");
        print_to_error(o.bad_word);
    } else if (o.fault == USAGE_TWO_RUNS) {
        // The run modes from RUN_HELP on stand in the order of the first options, so the
        // difference is the option that chose the earlier run: RUN_CHECK, 3, less 1 is
        // OPTION_CHECK, 2. Reordering either enum breaks this.
        print_option_name((int16_t)(o.mode - RUN_HELP));
        print_to_error(" and ");
        print_option_name(o.bad_kind);
        print_to_error(" cannot run together");
    } else {
        print_option_name(o.bad_kind);
        if (o.fault == USAGE_NO_VALUE) {
            print_to_error(" needs a value (");
            print_to_error(option_form(o.bad_kind));
            print_to_error(")");
        } else if (o.fault == USAGE_VALUE_NOT_TAKEN) {
            print_to_error(" does not take '");
            print_to_error(o.bad_value);
            print_to_error("': skip, replace or newer");
        } else if (o.fault == USAGE_TAKES_NO_VALUE) {
            print_to_error(" takes no value");
        } else {
            // The two faults left both end in the target option; one puts the check option in
            // front as the alternative.
            print_to_error(" needs ");
            if (o.fault == USAGE_NEEDS_CHECK_OR_TARGET) {
                print_option_name(OPTION_CHECK);
                print_to_error(" or ");
            }
            print_option_name(OPTION_TARGET);
        }
    }
    print_error_line("");
    print_to_error("Usage: ");
    print_to_error(program_name());
    print_to_error(" [option]...; ");
    print_to_error(option_form(OPTION_HELP));
    print_error_line(" tells them.");
}

enum { NAME_FIELD_BYTES = sizeof(EntryHeader::name) };

// The entry's path beneath the destination (its folder, ending in a
// backslash, and the name field, terminated within it or not), and the
// blanks behind it.
static void print_path(const char *folder, const char *name_field)
{
    char name[NAME_FIELD_BYTES + 1];
    memcpy(name, name_field, NAME_FIELD_BYTES);
    name[NAME_FIELD_BYTES] = 0;
    size_t length = strlen(folder);
    put_text(folder);
    print_padded(name, (uint16_t)(length < NAME_COLUMN_WIDTH ? NAME_COLUMN_WIDTH - length : 1));
}

void report_entry(const char *folder, const EntryHeader *header, const char *outcome, const char *cause)
{
    print_path(folder, header->name);
    end_line_with(outcome, cause);
}

// The first failed entries of a run with screens, and how many failed: a
// bound on what the run holds, whatever the number of entries.
enum { FAILURES_NAMED = 4 };
struct FailedEntry {
    char name[NAME_FIELD_BYTES];
    const char *outcome, *cause;
};
static FailedEntry failed_entries[FAILURES_NAMED];
static uint32_t failure_count;

void note_failed_entry(const EntryHeader *header, const char *outcome, const char *cause)
{
    if (failure_count < FAILURES_NAMED) {
        FailedEntry &failed = failed_entries[failure_count];
        memcpy(failed.name, header->name, NAME_FIELD_BYTES);
        failed.outcome = outcome;
        failed.cause = cause;
    }
    ++failure_count;
}

void print_failed_entries()
{
    for (uint32_t at = 0; at < failure_count && at < FAILURES_NAMED; ++at) {
        print_path("", failed_entries[at].name);
        end_line_with(failed_entries[at].outcome, failed_entries[at].cause);
    }
    if (failure_count > FAILURES_NAMED) {
        put_text("and ");
        print_number(failure_count - FAILURES_NAMED, 1, ' ');
        end_line_with(" more", 0);
    }
    failure_count = 0;
}

void report_listed(const char *folder, const EntryHeader *header)
{
    print_path(folder, header->name);
    FileStamp stamp;
    memcpy(&stamp, &header->stamp, sizeof stamp);
    print_number(header->unpacked_size, SIZE_COLUMN_WIDTH, ' ');
    // " YYYY-MM-DD HH:MM:SS": each field with the character in front of it.
    const uint32_t fields[] = {1980u + (stamp.date >> 9), (stamp.date >> 5) & 15u, stamp.date & 31u,
                               (uint32_t)stamp.time >> 11, (stamp.time >> 5) & 63u, (stamp.time & 31u) * 2};
    for (int16_t at = 0; at < 6; ++at) {
        put_char(" -- ::"[at]);
        print_number(fields[at], at ? 2 : 4, '0');
    }
    print_line("");
}
