// Local time as the C library gives it, without one: the TZ variable, else
// /etc/localtime, else UTC. A TZ that names no file ("CET-1CEST,M3.5.0,
// M10.5.0/3") is read as a POSIX rule; a zone file (TZif, versions 1 to 3)
// gives its transitions and, after the last, the rule in its footer.
#ifndef PLATFORM_LINUX_LOCAL_TIME_H
#define PLATFORM_LINUX_LOCAL_TIME_H

#include <stdint.h>

struct LocalTime {
    int year;     // as written (1980, not 80)
    int month;    // 1-12
    int day;      // 1-31
    int hour;
    int minute;
    int second;
};

// Forgets the zone read, so that the next call reads TZ anew.
void local_time_reset();
// The local time at an instant (seconds since 1970 UTC).
void local_time_of(int64_t instant, LocalTime *local);
// The instant a local time names. Fields out of range carry over (month 13
// is January of the next year); a time that a change of the clocks skips
// or shows twice gives one of the instants near it.
int64_t instant_of(const LocalTime *local);
// Seconds east of UTC at an instant.
int32_t utc_offset_at(int64_t instant);

#endif
