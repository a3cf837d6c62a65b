#include "platform/linux/local_time.h"

#include <stdlib.h>
#include <string.h>

#include "platform/linux/system.h"

enum {
    ZONE_FILE_BYTES = 65536,    // far above any zone file in use
    ZONE_NAME_BYTES = 256,
    SECONDS_PER_DAY = 86400,
    TZIF_HEADER_BYTES = 44,
};

// A POSIX rule's change: day form J (1-365, no 29 February), plain (0-365)
// or M (month, week, weekday), and the local time of day it happens at.
struct Change {
    char form;            // 'J', 'D' or 'M'
    int day, week, month;
    int32_t seconds;
};

struct Rule {
    int32_t standard_offset;   // seconds east of UTC
    int32_t daylight_offset;
    int has_daylight;
    Change start, end;
};

// The zone in use: read at the first call after a reset.
struct Zone {
    int loaded;
    int from_file;
    const uint8_t *times;      // transition instants, big-endian
    int time_bytes;            // 4 (version 1 data) or 8
    const uint8_t *indexes;    // the local time type after each transition
    const uint8_t *types;      // 6 bytes each: offset, is-DST flag, name index
    uint32_t transition_count, type_count;
    int has_rule;              // the footer's rule, for after the last transition
    Rule rule;
};

static uint8_t zone_file[ZONE_FILE_BYTES];
static Zone zone;

void local_time_reset()
{
    zone.loaded = 0;
}

static uint32_t big_endian_32(const uint8_t *bytes)
{
    return (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
}

static int64_t transition_time(uint32_t index)
{
    const uint8_t *at = zone.times + (size_t)index * zone.time_bytes;
    // Big-endian with its sign, 4 bytes or 8.
    uint64_t time = at[0] & 0x80 ? ~(uint64_t)0 : 0;
    for (int i = 0; i < zone.time_bytes; ++i)
        time = time << 8 | at[i];
    return (int64_t)time;
}

// --- The POSIX rule --------------------------------------------------------

static const char *parse_name(const char *at)
{
    if (*at == '<') {
        const char *end = strchr(at, '>');
        return end && end - at >= 4 ? end + 1 : 0;
    }
    const char *start = at;
    while ((*at >= 'A' && *at <= 'Z') || (*at >= 'a' && *at <= 'z'))
        ++at;
    return at - start >= 3 ? at : 0;
}

static const char *parse_number(const char *at, int *value, int limit)
{
    if (*at < '0' || *at > '9')
        return 0;
    int number = 0;
    while (*at >= '0' && *at <= '9' && number <= limit)
        number = number * 10 + (*at++ - '0');
    if (number > limit)
        return 0;
    *value = number;
    return at;
}

// [+-]hh[:mm[:ss]] as seconds; hours up to 167 (the version 3 times).
static const char *parse_clock(const char *at, int32_t *seconds)
{
    int sign = 1;
    if (*at == '+' || *at == '-')
        sign = *at++ == '-' ? -1 : 1;
    int hours, minutes = 0, rest = 0;
    if (!(at = parse_number(at, &hours, 167)))
        return 0;
    if (*at == ':' && !(at = parse_number(at + 1, &minutes, 59)))
        return 0;
    if (*at == ':' && !(at = parse_number(at + 1, &rest, 59)))
        return 0;
    *seconds = sign * (hours * 3600 + minutes * 60 + rest);
    return at;
}

static const char *parse_change(const char *at, Change *change)
{
    change->seconds = 7200;
    if (*at == 'M') {
        change->form = 'M';
        if (!(at = parse_number(at + 1, &change->month, 12)) || change->month < 1 || *at != '.' ||
            !(at = parse_number(at + 1, &change->week, 5)) || change->week < 1 || *at != '.' ||
            !(at = parse_number(at + 1, &change->day, 6)))
            return 0;
    } else {
        change->form = *at == 'J' ? *at++ : 'D';
        if (!(at = parse_number(at, &change->day, 365)) || (change->form == 'J' && change->day < 1))
            return 0;
    }
    if (*at == '/')
        at = parse_clock(at + 1, &change->seconds);
    return at;
}

// std offset [dst [offset] [,start[/time],end[/time]]]; 0 when malformed.
static int parse_rule(const char *text, Rule *rule)
{
    const char *at = parse_name(text);
    int32_t west;
    if (!at || !(at = parse_clock(at, &west)))
        return 0;
    rule->standard_offset = -west;
    rule->has_daylight = 0;
    if (!*at)
        return 1;
    if (!(at = parse_name(at)))
        return 0;
    rule->daylight_offset = rule->standard_offset + 3600;
    if (*at && *at != ',') {
        if (!(at = parse_clock(at, &west)))
            return 0;
        rule->daylight_offset = -west;
    }
    // No rule given: the United States' since 2007.
    if (!*at)
        at = ",M3.2.0,M11.1.0";
    if (*at != ',' || !(at = parse_change(at + 1, &rule->start)) || *at != ',' ||
        !(at = parse_change(at + 1, &rule->end)) || *at)
        return 0;
    rule->has_daylight = 1;
    return 1;
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar), in 32
// bits, as every figure of this file's calendar arithmetic: a 32-bit
// machine then needs no 64-bit division.
static int32_t days_from_civil(int32_t year, int32_t month, int32_t day)
{
    year -= month <= 2;
    int32_t era = (year >= 0 ? year : year - 399) / 400;
    int32_t of_era = year - era * 400;
    int32_t of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int32_t of_days = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
    return era * 146097 + of_days - 719468;
}

static void civil_from_days(int32_t days, LocalTime *local)
{
    days += 719468;
    int32_t era = (days >= 0 ? days : days - 146096) / 146097;
    int32_t of_era = days - era * 146097;
    int32_t year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
    int32_t of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    int32_t month_part = (5 * of_year + 2) / 153;
    local->day = of_year - (153 * month_part + 2) / 5 + 1;
    local->month = month_part < 10 ? month_part + 3 : month_part - 9;
    local->year = year_of_era + era * 400 + (local->month <= 2);
}

// Instants are taken within some 4,000 years of 1970, where every day count
// fits in 32 bits.
enum : int64_t { INSTANT_LIMIT = (int64_t)1 << 37 };

// The day of an instant, and the seconds into it: 86,400 is 128 times 675,
// and flooring by each in turn floors by their product. Out of line: a copy
// in each of its two callers costs more.
__attribute__((noinline)) static int32_t day_of(int64_t instant, int32_t *seconds_into)
{
    if (instant > INSTANT_LIMIT)
        instant = INSTANT_LIMIT;
    if (instant < -INSTANT_LIMIT)
        instant = -INSTANT_LIMIT;
    int32_t eighths = (int32_t)(instant >> 7);
    int32_t day = eighths / 675 - (eighths % 675 < 0);
    if (seconds_into)
        *seconds_into = (int32_t)(instant - (int64_t)day * SECONDS_PER_DAY);
    return day;
}

// The UTC instant of a change in year, at the local time of a zone offset.
static int64_t change_instant(const Change &change, int32_t year, int32_t offset)
{
    int32_t day;
    if (change.form != 'M') {
        // Jn counts from 1 and never counts 29 February: J60 is 1 March in
        // any year. Days past a month's end carry into the next.
        day = change.form == 'J' && change.day >= 60 ? days_from_civil(year, 3, change.day - 59)
                                                     : days_from_civil(year, 1, change.day + (change.form != 'J'));
    } else {
        int32_t first = days_from_civil(year, change.month, 1);
        // Month 13 of a year is January of the next.
        int32_t next = days_from_civil(year, change.month + 1, 1);
        // Days from the first to the first such weekday: 1970-01-01 was a
        // Thursday (4).
        // Week 5 is the last such weekday: a month of 28 days or more holds
        // four of each, so only the fifth may fall into the next month.
        int32_t offset_days = ((change.day - 4 - first) % 7 + 7) % 7 + 7 * (change.week - 1);
        if (first + offset_days >= next)
            offset_days -= 7;
        day = first + offset_days;
    }
    return (int64_t)day * SECONDS_PER_DAY + change.seconds - offset;
}

// The year is the instant's in UTC, as the C library takes it, and 1970
// for any before: the rule's changes are never placed before 1970.
static int32_t rule_offset_at(const Rule &rule, int64_t instant)
{
    if (!rule.has_daylight)
        return rule.standard_offset;
    LocalTime utc;
    civil_from_days(day_of(instant, 0), &utc);
    if (utc.year < 1970)
        utc.year = 1970;
    int64_t start = change_instant(rule.start, utc.year, rule.standard_offset);
    int64_t end = change_instant(rule.end, utc.year, rule.daylight_offset);
    int daylight = start < end ? instant >= start && instant < end : instant < end || instant >= start;
    return daylight ? rule.daylight_offset : rule.standard_offset;
}

// --- The zone file ---------------------------------------------------------

// The whole file at path, a regular one; its size, or -1.
static long read_zone_file(const char *path)
{
    long descriptor = sys_open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    FileStatus status;
    long size = -1;
    if (sys_status((int)descriptor, &status) == 0 && is_regular_mode(status.mode) && status.size < ZONE_FILE_BYTES) {
        size = 0;
        long got;
        while (size < ZONE_FILE_BYTES && (got = sys_read((int)descriptor, zone_file + size, ZONE_FILE_BYTES - size)) != 0) {
            if (got == -EINTR)
                continue;
            if (got < 0) {
                size = -1;
                break;
            }
            size += got;
        }
    }
    sys_close((int)descriptor);
    return size;
}

// Takes the data block at offset (time_bytes 4 or 8) with every count
// checked against the file's size; the block's end, or 0 when it does not fit.
// Each count is checked to be below the size first (a count of records is
// never more than their bytes), so the sum fits in 32 bits.
static uint32_t take_block(uint32_t offset, uint32_t size, int time_bytes)
{
    if (offset + TZIF_HEADER_BYTES > size || memcmp(zone_file + offset, "TZif", 4) != 0)
        return 0;
    const uint8_t *header = zone_file + offset;
    uint32_t counts[6];   // UTC flags, standard flags, leap seconds, transitions, types, name bytes
    for (int i = 0; i < 6; ++i) {
        counts[i] = big_endian_32(header + 20 + 4 * i);
        if (counts[i] > size)
            return 0;
    }
    uint32_t time_count = counts[3], type_count = counts[4];
    uint32_t data = offset + TZIF_HEADER_BYTES;
    uint32_t end = data + time_count * (time_bytes + 1) + type_count * 6 + counts[5] +
                   counts[2] * (time_bytes + 4) + counts[1] + counts[0];
    if (type_count == 0 || type_count > 256 || end > size)
        return 0;
    zone.times = zone_file + data;
    zone.time_bytes = time_bytes;
    zone.indexes = zone.times + time_count * time_bytes;
    zone.types = zone.indexes + time_count;
    zone.transition_count = time_count;
    zone.type_count = type_count;
    for (uint32_t i = 0; i < time_count; ++i)
        if (zone.indexes[i] >= type_count)
            return 0;
    return end;
}

static int load_zone_file(const char *path)
{
    long size = read_zone_file(path);
    if (size < TZIF_HEADER_BYTES)
        return 0;
    uint32_t end = take_block(0, (uint32_t)size, 4);
    if (!end)
        return 0;
    zone.has_rule = 0;
    // Version 2 and later repeat the data with 64-bit times, then the rule.
    if (zone_file[4] >= '2') {
        uint32_t second = take_block(end, (uint32_t)size, 8);
        if (!second)
            return 0;
        if (second < (uint32_t)size && zone_file[second] == '\n') {
            char *footer = (char *)zone_file + second + 1;
            char *footer_end = (char *)memchr(footer, '\n', (size_t)(size - (long)second - 1));
            if (footer_end) {
                *footer_end = 0;
                zone.has_rule = footer[0] && parse_rule(footer, &zone.rule);
            }
        }
    }
    return 1;
}

// TZ as the C library reads it: unset is /etc/localtime; empty is UTC; a
// name (less a leading ':') is a file, beneath TZDIR or the zone directory
// unless absolute; a text that names no file is a POSIX rule.
static void load_zone()
{
    zone.loaded = 1;
    zone.from_file = 0;
    zone.rule = Rule{};   // UTC, its changes unread without daylight time
    const char *setting = getenv("TZ");
    if (!setting) {
        zone.from_file = load_zone_file("/etc/localtime");
        return;
    }
    const char *name = setting[0] == ':' ? setting + 1 : setting;
    if (!name[0])
        name = "UTC";
    char path[ZONE_NAME_BYTES];
    const char *directory = getenv("TZDIR");
    if (!directory || !directory[0])
        directory = "/usr/share/zoneinfo";
    size_t directory_length = name[0] == '/' ? 0 : strlen(directory);
    if (directory_length + 1 + strlen(name) < sizeof path) {
        memcpy(path, directory, directory_length);
        if (directory_length)
            path[directory_length++] = '/';
        strcpy(path + directory_length, name);
        zone.from_file = load_zone_file(path);
    }
    if (!zone.from_file && !parse_rule(name, &zone.rule))
        zone.rule.has_daylight = 0;
}

int32_t utc_offset_at(int64_t instant)
{
    if (!zone.loaded)
        load_zone();
    if (!zone.from_file)
        return rule_offset_at(zone.rule, instant);
    uint32_t count = zone.transition_count;
    if (count == 0 || instant < transition_time(0)) {
        // Before the first transition: the first type that is not DST.
        uint32_t type = 0;
        while (type < zone.type_count && zone.types[type * 6 + 4])
            ++type;
        return (int32_t)big_endian_32(zone.types + (type < zone.type_count ? type : 0) * 6);
    }
    if (instant >= transition_time(count - 1) && zone.has_rule)
        return rule_offset_at(zone.rule, instant);
    uint32_t low = 0, high = count;   // transition low <= instant < transition high
    while (high - low > 1) {
        uint32_t middle = low + (high - low) / 2;
        if (transition_time(middle) <= instant)
            low = middle;
        else
            high = middle;
    }
    return (int32_t)big_endian_32(zone.types + zone.indexes[low] * 6);
}

void local_time_of(int64_t instant, LocalTime *local)
{
    int32_t rest;
    civil_from_days(day_of(instant + utc_offset_at(instant), &rest), local);
    local->hour = rest / 3600;
    local->minute = rest / 60 % 60;
    local->second = rest % 60;
}

int64_t instant_of(const LocalTime *local)
{
    int32_t month = local->month - 1;
    int32_t year = local->year + (month >= 0 ? month / 12 : (month - 11) / 12);
    month -= (year - local->year) * 12;
    int64_t as_utc = (int64_t)(days_from_civil(year, month + 1, 1) + local->day - 1) * SECONDS_PER_DAY +
                     (int64_t)local->hour * 3600 + local->minute * 60 + local->second;
    int64_t guess = as_utc - utc_offset_at(as_utc);
    return as_utc - utc_offset_at(guess);
}
