/*
 * Builds a dated sample game folder on disk and holds the tables of what installing it should
 * give. files() and folders() pair source names with installed 8.3 names, and make() writes the
 * tree from those same two tables, so a change to an entry reaches both the disk and the expected
 * result. Each date is kept in two forms, a time_t for the disk and a packed DOS stamp, both made
 * by moment(). A file operation that fails ends the process through abort().
 */
#include "tests/support/game_folder.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>

namespace game_folder {

namespace {

struct Moment {
    time_t time;
    FileStamp stamp;
};

Moment moment(int year, int month, int day, int hour, int minute, int second)
{
    struct tm parts = {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // Time packs as hour, minute and units of two seconds: 18:30:12 gives 18 << 11 | 30 << 5 | 6 =
    // 0x93C6. The year counts from 1980, so 1994 is stored as 14. An odd second would be rounded
    // down here but not in the time_t, so the two forms agree on even seconds only.
    FileStamp stamp = {(uint16_t)(hour << 11 | minute << 5 | second / 2),
                       (uint16_t)((year - 1980) << 9 | month << 5 | day)};
    // timegm takes the parts as UTC, so the time zone of the machine does not shift the result.
    return {timegm(&parts), stamp};
}

// Bytes that the packer cannot shrink much: levels of a game.
std::string level_bytes()
{
    std::string bytes(20000, '\0');
    uint32_t state = 1994;
    for (char &byte : bytes) {
        // The fixed seed gives the same bytes on each run. The product wraps modulo 2^32, and the
        // top byte is used because the low bits of such a generator repeat after short cycles.
        state = state * 1103515245u + 12345u;
        byte = (char)(state >> 24);
    }
    return bytes;
}

File file(const char *source, const char *installed, const std::string &contents, Moment when)
{
    return {source, installed, contents, when.time, when.stamp};
}

Folder folder(const char *source, const char *installed, Moment when)
{
    return {source, installed, when.time, when.stamp};
}

void write_file(const std::string &path, const std::string &contents)
{
    FILE *out = fopen(path.c_str(), "wb");
    // fclose is checked too, because buffered bytes may fail to reach the disk only at that point.
    if (!out || fwrite(contents.data(), 1, contents.size(), out) != contents.size() || fclose(out) != 0)
        abort();
}

void date(const std::string &path, time_t when)
{
    struct timeval times[2] = {{when, 0}, {when, 0}};
    if (utimes(path.c_str(), times) != 0)
        abort();
}

} // namespace

const std::vector<File> &files()
{
    static const std::vector<File> list = {
        file("hi-scores~1.dat", "HI-SCO~1.DAT", "ACE 99000\r\nBOB 45000\r\n", moment(1994, 6, 1, 18, 30, 12)),
        file("hi-scores~2.dat", "HI-SCO~2.DAT", "ZED 12000\r\n", moment(1994, 6, 2, 9, 0, 0)),
        file("LEVELS.DAT", "LEVELS.DAT", level_bytes(), moment(1994, 3, 14, 12, 0, 0)),
        file("README.TXT", "README.TXT", "Star Blaster 1.0\r\n\r\nRun STARBLST to play.\r\n", moment(1994, 3, 14, 12, 0, 2)),
        file("Registration Form.txt", "REGIST~1.TXT", "Name: ____\r\n", moment(1994, 3, 14, 12, 0, 4)),
        file("STARBLST.COM", "STARBLST.COM", std::string("\xB4\x09\xBA\x08\x01\xCD\x21\xC3", 8) + "Blast!$",
             moment(1994, 3, 14, 11, 59, 58)),
        file("SAVES/SLOT1.DAT", "SAVES\\SLOT1.DAT", "level 7, 3 lives", moment(1995, 1, 2, 3, 4, 6)),
        file("SAVES/Old Saved Games/SLOT0.DAT", "SAVES\\OLDSAV~1\\SLOT0.DAT", "level 2, 5 lives", moment(1994, 12, 24, 20, 0, 0)),
    };
    return list;
}

const std::vector<Folder> &folders()
{
    static const std::vector<Folder> list = {
        folder("music", "MUSIC", moment(1994, 2, 1, 8, 0, 0)),
        folder("SAVES", "SAVES", moment(1995, 1, 2, 3, 4, 8)),
        folder("SAVES/Old Saved Games", "SAVES\\OLDSAV~1", moment(1994, 12, 24, 20, 0, 2)),
        folder("SAVES/Old Saved Games/empty", "SAVES\\OLDSAV~1\\EMPTY", moment(1994, 12, 1, 0, 0, 0)),
    };
    return list;
}

const std::vector<std::string> &renamings()
{
    static const std::vector<std::string> lines = {
        "mygame/hi-scores~1.dat -> HI-SCO~1.DAT",
        "mygame/hi-scores~2.dat -> HI-SCO~2.DAT",
        "mygame/Registration Form.txt -> REGIST~1.TXT",
        "mygame/SAVES/Old Saved Games/ -> SAVES\\OLDSAV~1\\",
    };
    return lines;
}

void make(const std::string &path)
{
    if (mkdir(path.c_str(), 0755) != 0)
        abort();
    // mkdir makes one level at a time, so this relies on folders() listing parents before their
    // children.
    for (const Folder &folder : folders())
        if (mkdir((path + "/" + folder.source).c_str(), 0755) != 0)
            abort();
    for (const File &file : files()) {
        write_file(path + "/" + file.source, file.contents);
        date(path + "/" + file.source, file.modified);
    }
    // This file is in neither table. Like the files above, it is written before the folders are
    // dated, because adding an entry to a folder resets that folder's modification time.
    write_file(path + "/.settings", "left out: hidden");
    // The deepest folders first: dating one changes none above it.
    std::vector<Folder> deepest_first = folders();
    std::reverse(deepest_first.begin(), deepest_first.end());
    for (const Folder &folder : deepest_first)
        date(path + "/" + folder.source, folder.modified);
}

} // namespace game_folder
