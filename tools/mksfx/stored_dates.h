// The dates mksfx stores, for entries and folders alike: each one's own
// modification time, in local time as DOS keeps it; under SOURCE_DATE_EPOCH,
// as reproducible builds ask, never later than that moment and in UTC, so
// that the build depends on neither the build's time nor its time zone.
#ifndef TOOLS_MKSFX_STORED_DATES_H
#define TOOLS_MKSFX_STORED_DATES_H

#include <time.h>

#include <string>

#include "platform/platform.h"

// SOURCE_DATE_EPOCH: *set when the environment gives it, with its seconds;
// false with *error when it is no number of seconds.
bool source_date_epoch(bool *set, long long *seconds, std::string *error);

struct DateRule {
    bool clamped = false;   // SOURCE_DATE_EPOCH is set
    time_t latest = 0;      // its moment
};

// The rule the environment gives; false with *error for a SOURCE_DATE_EPOCH
// that is no number of seconds.
bool date_rule_from_environment(DateRule *rule, std::string *error);

// The stamp stored for a file or folder modified at the moment.
FileStamp stored_stamp(time_t modified, const DateRule &rule);

// The stamp stored for one that comes with a DOS stamp of its own (a ZIP
// member's): kept, but for a later one than the rule's latest moment.
FileStamp stored_stamp(FileStamp own, const DateRule &rule);

// Whether a is a later stamp than b.
bool is_later(FileStamp a, FileStamp b);

#endif
