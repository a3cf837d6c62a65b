// Local time without a C library, against the C library's own: zones of
// the system's time-zone database (TZif files), POSIX rules in TZ, and both
// sides of every change of the clocks found between 1900 and 2100.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "platform/linux/local_time.h"
#include "tests/lzh/host_tools.h"

namespace {

const char *const zone_directory = "/usr/share/zoneinfo";

std::vector<std::string> zones_to_compare()
{
    std::vector<std::string> zones;
    FILE *list = popen("cd /usr/share/zoneinfo 2>/dev/null && find . -type f -size +40c | sed 's|^./||' | "
                       "grep -v '^right/\\|^posix/\\|\\.tab$\\|\\.zi$\\|^leap\\|^SECURITY\\|^tzdata\\|^Factory' | sort",
                       "r");
    char line[512];
    for (int index = 0; list && fgets(line, sizeof line, list); ++index)
        if (index % 4 == 0) {
            line[strcspn(line, "\n")] = 0;
            zones.push_back(line);
        }
    if (list)
        pclose(list);
    return zones;
}

class LocalTimeTest : public ::testing::Test {
  protected:
    std::string saved_tz = getenv("TZ") ? getenv("TZ") : "";
    bool had_tz = getenv("TZ") != nullptr;
    std::string saved_tzdir = getenv("TZDIR") ? getenv("TZDIR") : "";
    bool had_tzdir = getenv("TZDIR") != nullptr;

    void TearDown() override
    {
        if (had_tz)
            setenv("TZ", saved_tz.c_str(), 1);
        else
            unsetenv("TZ");
        if (had_tzdir)
            setenv("TZDIR", saved_tzdir.c_str(), 1);
        else
            unsetenv("TZDIR");
        tzset();
        local_time_reset();
    }

    void use(const char *tz)
    {
        if (tz)
            setenv("TZ", tz, 1);
        else
            unsetenv("TZ");
        tzset();
        local_time_reset();
    }

    // One instant: the same fields as localtime_r; instant_of gives a time
    // shown as the same fields, and the same instant as mktime where the
    // clocks were not changed within a day (a time shown twice may go to
    // either instant).
    void expect_as_the_library(const std::string &zone, int64_t instant)
    {
        time_t when = (time_t)instant;
        struct tm library;
        ASSERT_NE(localtime_r(&when, &library), nullptr);
        LocalTime ours;
        local_time_of(instant, &ours);
        char expected[64], got[64];
        snprintf(expected, sizeof expected, "%04d-%02d-%02d %02d:%02d:%02d", library.tm_year + 1900,
                 library.tm_mon + 1, library.tm_mday, library.tm_hour, library.tm_min, library.tm_sec);
        snprintf(got, sizeof got, "%04d-%02d-%02d %02d:%02d:%02d", ours.year, ours.month, ours.day, ours.hour,
                 ours.minute, ours.second);
        ASSERT_STREQ(got, expected) << zone << " at " << instant;
        LocalTime back;
        local_time_of(instant_of(&ours), &back);
        ASSERT_TRUE(back.year == ours.year && back.month == ours.month && back.day == ours.day &&
                    back.hour == ours.hour && back.minute == ours.minute && back.second == ours.second)
            << zone << " back from " << got;
        library.tm_isdst = -1;
        if (utc_offset_at(instant - 86400) == utc_offset_at(instant + 86400))
            ASSERT_EQ(instant_of(&ours), (int64_t)mktime(&library)) << zone << " back from " << got;
    }

    // Every change of the library's offset between 1900 and 2100, found by
    // steps of a week and bisection, on both sides; and instants between.
    void compare_zone(const std::string &zone)
    {
        auto offset = [](int64_t instant) {
            time_t when = (time_t)instant;
            struct tm parts;
            localtime_r(&when, &parts);
            return parts.tm_gmtoff;
        };
        const int64_t first = -2208988800LL, last = 4102444800LL, step = 7 * 86400;
        for (int64_t at = first; at < last; at += step) {
            expect_as_the_library(zone, at + 12345);
            if (offset(at) == offset(at + step))
                continue;
            int64_t low = at, high = at + step;
            while (high - low > 1) {
                int64_t middle = low + (high - low) / 2;
                (offset(middle) == offset(low) ? low : high) = middle;
            }
            for (int64_t near : {high - 3601, high - 1, high, high + 1, high + 3600})
                expect_as_the_library(zone, near);
        }
    }
};

TEST_F(LocalTimeTest, ZoneFilesGiveWhatTheCLibraryGives)
{
    std::vector<std::string> zones = zones_to_compare();
    if (zones.empty())
        GTEST_SKIP() << "no time-zone database in " << zone_directory;
    for (const std::string &zone : zones) {
        use(zone.c_str());
        compare_zone(zone);
        if (HasFatalFailure())
            return;
    }
}

// Rules of every form (M, J and plain days, times past midnight and before
// it, the southern hemisphere, a default rule), UTC for an empty TZ and for
// one that is no rule, and the leading colon of a file name.
TEST_F(LocalTimeTest, PosixRulesAndTheDefaultsGiveWhatTheCLibraryGives)
{
    const char *const settings[] = {
        "CET-1CEST,M3.5.0,M10.5.0/3", "NZST-12NZDT,M9.5.0,M4.1.0/3", "AAA3BBB,J60/2,J300/-1",
        "<+0330>-3:30<+0430>,J79/24,J263/24", "WART4WARST,J1/0,J365/25", "EST5EDT4,0/0,J365/25",
        "XXX-5:30", "<-03>3", "PST8PDT", "EST5EDT", "", "garbage!", ":Europe/Paris", "UTC0",
    };
    for (const char *setting : settings) {
        use(setting);
        compare_zone(setting);
        if (HasFatalFailure())
            return;
    }
}

// TZDIR names the folder zone names are looked up in; a daylight name
// without a rule takes the default one. The folder holds no posixrules:
// where it does, the C library takes that zone's changes instead (moving
// them by the offsets' difference), which the stub does not follow.
TEST_F(LocalTimeTest, TzdirAndTheDefaultRuleGiveWhatTheCLibraryGives)
{
    lzh::TempDir zones;
    std::string folder = zones.file("Test");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::vector<uint8_t> zone;
    if (!lzh::read_file(std::string(zone_directory) + "/Australia/Lord_Howe", &zone))
        GTEST_SKIP() << "no time-zone database in " << zone_directory;
    ASSERT_TRUE(lzh::write_file(folder + "/Zone", zone));
    setenv("TZDIR", zones.path.c_str(), 1);
    for (const char *setting : {"Test/Zone", ":Test/Zone", "ABC3DEF", "ABC-1DEF2"}) {
        use(setting);
        compare_zone(setting);
        if (HasFatalFailure())
            return;
    }
}

// Without TZ, /etc/localtime, as the C library reads it.
TEST_F(LocalTimeTest, WithoutTzTheSystemZone)
{
    use(nullptr);
    compare_zone("/etc/localtime");
}

} // namespace
