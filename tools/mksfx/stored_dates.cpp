/*
 * Reads SOURCE_DATE_EPOCH into a rule and applies it to each date stored. An unset or empty
 * variable leaves dates unclamped.
 */
#include "tools/mksfx/stored_dates.h"

#include <stdint.h>
#include <stdlib.h>

#include "tools/mksfx/installer_image.h"

bool source_date_epoch(bool *set, long long *seconds, std::string *error)
{
    const char *epoch = getenv("SOURCE_DATE_EPOCH");
    *set = epoch && *epoch;
    if (!*set)
        return true;
    char *end;
    *seconds = strtoll(epoch, &end, 10);
    // Trailing text is refused: "12x" leaves end at the x.
    if (*end || *seconds < 0) {
        *error = "SOURCE_DATE_EPOCH is not a number of seconds";
        return false;
    }
    return true;
}

bool date_rule_from_environment(DateRule *rule, std::string *error)
{
    long long seconds = 0;
    if (!source_date_epoch(&rule->clamped, &seconds, error))
        return false;
    rule->latest = (time_t)seconds;
    return true;
}

FileStamp stored_stamp(time_t modified, const DateRule &rule)
{
    if (!rule.clamped)
        return dos_stamp(modified, false);
    return dos_stamp(modified < rule.latest ? modified : rule.latest, true);
}

FileStamp stored_stamp(FileStamp own, const DateRule &rule)
{
    if (!rule.clamped)
        return own;
    FileStamp latest = dos_stamp(rule.latest, true);
    return is_later(own, latest) ? latest : own;
}

bool is_later(FileStamp a, FileStamp b)
{
    // The date fills the upper 16 bits, so it outweighs the time: date 2 with time 0 (131072) is
    // later than date 1 with time 65535 (131071).
    return ((uint32_t)a.date << 16 | a.time) > ((uint32_t)b.date << 16 | b.time);
}
