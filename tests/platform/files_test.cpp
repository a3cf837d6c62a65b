// Files through the platform: bytes, seeks, attributes, read-only files,
// free space, the write budget, file stamps and the other host controls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tests/lzh/host_tools.h"

namespace {

// The platform's DOS-style calls run against a real temporary directory mapped as drive C, and
// their effects are checked from the host's side with stat, lstat, access and the lzh helpers.
// Paths go in as DOS names in either case, while the host checks use the spelling on disk; failed
// calls are expected to give -1. The host_set_ controls stand in for conditions such as a full
// disk or a kernel without openat2, and SetUp starts the host anew before each FileTest. The
// HostControls tests need no drive and cover the console capture, video page, cursor, scripted
// keys and program path.
struct FileTest : ::testing::Test {
    lzh::TempDir drive;

    void SetUp() override
    {
        host_start("");
        host_map_drive('C', drive.path.c_str());
    }

    // Reads past the platform, so that a fault in its reading cannot hide one in its writing. The
    // name must be spelled as on disk.
    std::vector<uint8_t> contents(const std::string &name)
    {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(lzh::read_file(drive.file(name), &bytes)) << name;
        return bytes;
    }
};

// Packs a DOS stamp: hour, minute and half the seconds from bits 11, 5 and 0 of the time; years
// since 1980, month and day from bits 9, 5 and 0 of the date. 1994-07-15 12:34:56 gives the date
// 14, 7, 15, which is 0x1CEF, and the time 12, 34, 28, which is 0x645C. An odd second is rounded
// down.
FileStamp stamp(int year, int month, int day, int hour, int minute, int second)
{
    return FileStamp{(uint16_t)((hour << 11) | (minute << 5) | (second / 2)),
                     (uint16_t)(((year - 1980) << 9) | (month << 5) | day)};
}

TEST_F(FileTest, BytesGoThroughUntranslated)
{
    // Line ends, a zero and 0x1A, the end-of-text mark of DOS, are the bytes a text mode would
    // change or stop at.
    const uint8_t bytes[] = {'a', '\r', '\n', 0, 0x1A, 0xFF, '\n'};
    int16_t out = create_file("C:\\RAW.BIN");
    ASSERT_GE(out, 0);
    EXPECT_EQ(write_bytes(out, bytes, sizeof bytes), (int32_t)sizeof bytes);
    EXPECT_EQ(seek_file(out, 0, SEEK_FROM_CURRENT), 7);
    EXPECT_EQ(close_file(out), 0);
    EXPECT_EQ(contents("RAW.BIN"), std::vector<uint8_t>(bytes, bytes + sizeof bytes));

    int16_t in = open_read("raw.bin");
    ASSERT_GE(in, 0);
    uint8_t back[16];
    EXPECT_EQ(seek_file(in, 2, SEEK_FROM_START), 2);
    EXPECT_EQ(read_bytes(in, back, 3), 3);
    EXPECT_EQ(memcmp(back, bytes + 2, 3), 0);
    // Three bytes read from offset 2 leave the position at 5. One back is 4, with three of the
    // seven bytes still ahead.
    EXPECT_EQ(seek_file(in, -1, SEEK_FROM_CURRENT), 4);
    EXPECT_EQ(read_bytes(in, back, sizeof back), 3);   // fewer at the end
    EXPECT_EQ(read_bytes(in, back, sizeof back), 0);   // none past it
    // A seek to before the start is refused, as is the origin 2 on the next line.
    EXPECT_EQ(seek_file(in, -100, SEEK_FROM_CURRENT), -1);
    EXPECT_EQ(seek_file(in, 0, 2), -1);
    EXPECT_EQ(write_bytes(in, bytes, 1), -1);          // opened for reading only
    EXPECT_EQ(close_file(in), 0);
    // The handle is spent after the first close, so a second close reports failure.
    EXPECT_EQ(close_file(in), -1);

    // Create cuts an existing file to nothing.
    out = create_file("RAW.BIN");
    ASSERT_GE(out, 0);
    close_file(out);
    EXPECT_TRUE(contents("RAW.BIN").empty());
}

TEST_F(FileTest, MissingThingsAndDirectories)
{
    EXPECT_EQ(open_read("C:\\NONE.TXT"), -1);
    // Q was not mapped to a directory.
    EXPECT_EQ(open_read("Q:\\NONE.TXT"), -1);
    EXPECT_EQ(path_exists("NONE.TXT"), -1);
    EXPECT_EQ(get_attributes("NONE.TXT"), -1);
    EXPECT_EQ(create_file("C:\\NO\\DIR.TXT"), -1);

    EXPECT_EQ(make_directory("C:\\ONE"), 0);
    // The host would take this as a second name beside ONE; the platform must see them as the
    // same.
    EXPECT_EQ(make_directory("C:\\one"), -1);           // exists already
    EXPECT_EQ(make_directory("C:\\TWO\\THREE"), -1);    // parent missing
    EXPECT_EQ(get_attributes("C:\\ONE") & ATTRIBUTE_DIRECTORY, ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(path_exists("C:\\ONE\\"), 0);
    EXPECT_EQ(open_read("C:\\ONE"), -1);                // a directory is no file
    EXPECT_EQ(create_file("C:\\ONE"), -1);
}

TEST_F(FileTest, ReadOnlyFilesShowAndRefuseToBeCut)
{
    ASSERT_TRUE(lzh::write_file(drive.file("LOCKED.TXT"), {1, 2, 3}));
    ASSERT_TRUE(lzh::write_file(drive.file("open.txt"), {4}));
    ASSERT_EQ(chmod(drive.file("LOCKED.TXT").c_str(), 0444), 0);
    // The mask leaves out the other attribute bits, which are not the point here.
    EXPECT_EQ(get_attributes("LOCKED.TXT") & (ATTRIBUTE_READ_ONLY | ATTRIBUTE_DIRECTORY), ATTRIBUTE_READ_ONLY);
    EXPECT_EQ(get_attributes("OPEN.TXT") & (ATTRIBUTE_READ_ONLY | ATTRIBUTE_DIRECTORY), 0);
    // Also as root, who could write it on the host.
    EXPECT_EQ(create_file("C:\\LOCKED.TXT"), -1);
    EXPECT_EQ(contents("LOCKED.TXT"), std::vector<uint8_t>({1, 2, 3}));
}

// The operations atomic replacement rests on. A link counts as an entry
// of its own: it is not written through, a rename replaces it.
TEST_F(FileTest, NewAndUniqueFilesRenameAndDelete)
{
    ASSERT_TRUE(lzh::write_file(drive.file("OLD.TXT"), {1}));
    ASSERT_EQ(symlink("MISSING.TXT", drive.file("LINK.TXT").c_str()), 0);
    EXPECT_EQ(create_file("C:\\LINK.TXT"), -1);
    // Had create_file followed the dangling link, MISSING.TXT would exist now.
    EXPECT_NE(access(drive.file("MISSING.TXT").c_str(), F_OK), 0);

    // create_unique_file appends the name it chose to the directory in this buffer, so the buffer
    // needs room for it.
    char path[32] = "C:\\";
    int16_t out = create_unique_file(path);
    ASSERT_GE(out, 0);
    // Skips the three characters of the drive and root, leaving the name of eight hexadecimal
    // digits.
    const char *name = path + 3;
    EXPECT_EQ(strlen(name), 8u) << name;
    EXPECT_EQ(strspn(name, "0123456789ABCDEF"), 8u) << name;
    const uint8_t bytes[] = {7, 8};
    EXPECT_EQ(write_bytes(out, bytes, 2), 2);
    close_file(out);
    char second[32] = "C:\\";
    int16_t other = create_unique_file(second);
    ASSERT_GE(other, 0);
    close_file(other);
    EXPECT_STRNE(path, second);

    EXPECT_EQ(rename_file(path, "C:\\LINK.TXT"), 0);
    struct stat info;
    // lstat does not follow links, so a regular file here means that the link itself was replaced.
    ASSERT_EQ(lstat(drive.file("LINK.TXT").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(contents("LINK.TXT"), std::vector<uint8_t>({7, 8}));
    EXPECT_NE(access(drive.file("MISSING.TXT").c_str(), F_OK), 0);

    // As on DOS, a read-only file or a directory is neither replaced nor deleted.
    ASSERT_EQ(chmod(drive.file("OLD.TXT").c_str(), 0444), 0);
    ASSERT_EQ(make_directory("C:\\DIR"), 0);
    EXPECT_EQ(rename_file(second, "C:\\OLD.TXT"), -1);
    EXPECT_EQ(rename_file(second, "C:\\DIR"), -1);
    EXPECT_EQ(delete_file("C:\\OLD.TXT"), -1);
    EXPECT_EQ(delete_file("C:\\DIR"), -1);
    EXPECT_EQ(contents("OLD.TXT"), std::vector<uint8_t>({1}));
    // The two refused renames must have left the source in place, or there would be nothing to
    // delete.
    EXPECT_EQ(delete_file(second), 0);
    EXPECT_EQ(path_exists(second), -1);
    EXPECT_EQ(delete_file(second), -1);
}

// A file put together by reads and seeks in the order an installer takes
// them, across the ends of what the first open_read's file is read ahead
// in, and beside another file read meanwhile.
TEST_F(FileTest, ReadsAndSeeksGiveTheBytesWhereverTheyFall)
{
    // Longer than 65535, the largest count a single read can ask for.
    std::vector<uint8_t> bytes(100000);
    // i * 7 alone repeats after 256 bytes. The second term shifts the pattern: byte 0 is 0 and
    // byte 256 is 1, so data from a wrong block shows up.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (uint8_t)(i * 7 + i / 251);
    ASSERT_TRUE(lzh::write_file(drive.file("BIG.BIN"), bytes));
    ASSERT_TRUE(lzh::write_file(drive.file("SMALL.BIN"), {1, 2, 3}));
    for (int round = 0; round < 2; ++round) {
        int16_t in = open_read("C:\\BIG.BIN");
        int16_t other = open_read("C:\\SMALL.BIN");
        ASSERT_GE(in, 0);
        ASSERT_GE(other, 0);
        std::vector<uint8_t> got(65535);
        // Checks the count, the bytes and the new position of a read at a known offset. The count
        // is clipped at the end of the file: 20 bytes wanted at 99990 give 10, and 5 wanted at
        // 100000 give 0.
        auto expect_bytes = [&](int32_t at, int32_t count) {
            int32_t fit = at >= (int32_t)bytes.size() ? 0 : std::min(count, (int32_t)bytes.size() - at);
            ASSERT_EQ(read_bytes(in, got.data(), (uint16_t)count), fit) << at;
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + fit, bytes.begin() + at)) << at;
            EXPECT_EQ(seek_file(in, 0, SEEK_FROM_CURRENT), at + fit);
        };
        expect_bytes(0, 39);
        expect_bytes(39, 4);
        expect_bytes(43, 60000);
        EXPECT_EQ(seek_file(in, 32767, SEEK_FROM_START), 32767);
        expect_bytes(32767, 2);
        // The two bytes read at 32767 left the position at 32769, and 1000 back from there is
        // 31769.
        EXPECT_EQ(seek_file(in, -1000, SEEK_FROM_CURRENT), 31769);
        expect_bytes(31769, 1);
        uint8_t small[4];
        // A read from the other file between those of the first: neither may disturb the other's
        // position or data.
        EXPECT_EQ(read_bytes(other, small, 4), 3);
        EXPECT_EQ(seek_file(other, 1, SEEK_FROM_START), 1);
        EXPECT_EQ(read_bytes(other, small, 4), 2);
        EXPECT_EQ(small[0], 2);
        EXPECT_EQ(seek_file(in, 99990, SEEK_FROM_START), 99990);
        expect_bytes(99990, 20);
        expect_bytes(100000, 5);
        EXPECT_EQ(seek_file(in, 5, SEEK_FROM_START), 5);
        expect_bytes(5, 65535);
        // A refused seek must not move the position. The read before it ended at 5 + 65535 =
        // 65540, and the next one goes on from there.
        EXPECT_EQ(seek_file(in, -1, SEEK_FROM_START), -1);
        expect_bytes(65540, 10);
        // Closed and opened again, in the other order the next round.
        EXPECT_EQ(close_file(round ? other : in), 0);
        EXPECT_EQ(close_file(round ? in : other), 0);
    }
}

// A new file made without a name shows nowhere until it takes one, with
// the mode a created file gets; it takes no name an entry has meanwhile
// (a file, a dangling link), on both ways of reaching its directory.
TEST_F(FileTest, NamelessFilesTakeOnlyAFreeName)
{
    // The mask belongs to the whole process. It is fixed so that the mode 0644 expected below does
    // not depend on how the tests were started, and put back after the loop.
    mode_t mask = umask(022);
    for (int without_openat2 : {0, 1}) {
        SCOPED_TRACE(without_openat2);
        host_set_without_openat2(without_openat2);
        // A directory for each round, SUB0 and SUB1, so that the entry counts start from nothing.
        std::string sub = "SUB" + std::to_string(without_openat2);
        ASSERT_EQ(mkdir(drive.file(sub).c_str(), 0755), 0);
        std::string directory = "C:\\" + sub + "\\";
        int16_t out = create_nameless_file(directory.c_str());
        ASSERT_GE(out, 0);
        const uint8_t bytes[] = {5, 6, 7};
        EXPECT_EQ(write_bytes(out, bytes, 3), 3);
        // The file is open and holds three bytes, yet its directory still lists no entry.
        EXPECT_EQ(lzh::entry_count(drive.file(sub)), 0u);
        EXPECT_EQ(name_file(out, (directory + "NEW.TXT").c_str()), 0);
        EXPECT_EQ(close_file(out), 0);
        EXPECT_EQ(contents(sub + "/NEW.TXT"), std::vector<uint8_t>(bytes, bytes + 3));
        struct stat info;
        ASSERT_EQ(stat(drive.file(sub + "/NEW.TXT").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u);
        EXPECT_EQ(get_attributes((directory + "NEW.TXT").c_str()), ATTRIBUTE_ARCHIVE);

        // In lower case on purpose: the host alone would see TAKEN.TXT as free, so the platform
        // must compare names without regard to case.
        ASSERT_TRUE(lzh::write_file(drive.file(sub + "/taken.txt"), {1}));
        ASSERT_EQ(symlink("../MISSING.TXT", drive.file(sub + "/LINK.TXT").c_str()), 0);
        for (const char *name : {"TAKEN.TXT", "LINK.TXT", "NEW.TXT"}) {
            out = create_nameless_file(directory.c_str());
            ASSERT_GE(out, 0);
            EXPECT_EQ(write_bytes(out, bytes, 1), 1);
            EXPECT_EQ(name_file(out, (directory + name).c_str()), -1) << name;
            // A nameless file that got no name vanishes on close, which is why the count below
            // stays at NEW.TXT, taken.txt and LINK.TXT.
            EXPECT_EQ(close_file(out), 0);
        }
        EXPECT_EQ(contents(sub + "/taken.txt"), std::vector<uint8_t>({1}));
        EXPECT_EQ(contents(sub + "/NEW.TXT"), std::vector<uint8_t>(bytes, bytes + 3));
        EXPECT_NE(access(drive.file("MISSING.TXT").c_str(), F_OK), 0);
        EXPECT_EQ(lzh::entry_count(drive.file(sub)), 3u);
    }
    umask(mask);
    EXPECT_EQ(create_nameless_file("C:\\NONE\\"), -1);
    // With nameless files switched off the call fails even in a directory that exists, so a caller
    // must be ready for -1.
    host_set_without_nameless_files(1);
    EXPECT_EQ(create_nameless_file("C:\\"), -1);
}

// A FIFO or a device is no file: opening it neither blocks nor succeeds, and
// it is never cut, replaced or deleted. The alarm ends a test that hangs.
TEST_F(FileTest, FifosAndDevicesNeverBlockAndAreNeverReplaced)
{
    ASSERT_EQ(mkfifo(drive.file("PIPE").c_str(), 0666), 0);
    // Gives real devices to open: D:\NULL finds /dev/null, again without regard to case.
    host_map_drive('D', "/dev");
    alarm(20);
    EXPECT_EQ(open_read("C:\\PIPE"), -1);
    EXPECT_EQ(open_read("D:\\NULL"), -1);
    EXPECT_EQ(open_read("D:\\TTY"), -1);
    EXPECT_EQ(create_file("C:\\PIPE"), -1);
    // A FIFO shows as read-only and not as a directory, in line with the refusals to cut, replace
    // or delete it.
    EXPECT_EQ(get_attributes("C:\\PIPE") & (ATTRIBUTE_READ_ONLY | ATTRIBUTE_DIRECTORY), ATTRIBUTE_READ_ONLY);
    char path[32] = "C:\\";
    int16_t out = create_unique_file(path);
    ASSERT_GE(out, 0);
    close_file(out);
    EXPECT_EQ(rename_file(path, "C:\\PIPE"), -1);
    EXPECT_EQ(delete_file("C:\\PIPE"), -1);
    EXPECT_EQ(delete_file(path), 0);
    // The program's own path opens as it is, but not when it names a FIFO.
    std::string fifo = drive.file("PIPE");
    host_start(fifo.c_str());
    EXPECT_EQ(open_read(program_path()), -1);
    // Cancels the alarm, which would otherwise end the process during a later test.
    alarm(0);
    struct stat info;
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// The directory a temporary file was made in, moved while the file is
// written and a link put in its place: the file goes from where it is, and
// is not carried through the link.
TEST_F(FileTest, ATemporaryFileGoesWithItsMovedDirectory)
{
    lzh::TempDir outside;
    for (int without_openat2 = 0; without_openat2 <= 1; ++without_openat2) {
        SCOPED_TRACE(without_openat2 ? "without openat2" : "openat2");
        for (const char *link_to : {"outside", "inside"}) {
            SCOPED_TRACE(link_to);
            // Set again for each pass, so both kinds of link are tried on both ways of reaching a
            // directory.
            host_set_without_openat2(without_openat2);
            ASSERT_EQ(mkdir(drive.file("APP").c_str(), 0755), 0);
            ASSERT_EQ(mkdir(drive.file("OTHER").c_str(), 0755), 0);
            char path[32] = "C:\\APP\\";
            int16_t out = create_unique_file(path);
            ASSERT_GE(out, 0);
            ASSERT_EQ(write_bytes(out, "x", 1), 1);
            close_file(out);
            // The name in path now leads to the link put at APP below, while the file itself lies
            // in MOVED.
            ASSERT_EQ(rename(drive.file("APP").c_str(), drive.file("MOVED").c_str()), 0);
            std::string target = link_to == std::string("outside") ? outside.path : drive.file("OTHER");
            ASSERT_EQ(symlink(target.c_str(), drive.file("APP").c_str()), 0);

            // Must fail, because the target name would lead through the link and not to the
            // directory the file was made in.
            EXPECT_EQ(rename_file(path, "C:\\APP\\A.TXT"), -1);
            // Succeeds although the path no longer leads to the file: the delete has to work in
            // the directory where the file was made, wherever that has moved. The empty MOVED
            // below confirms it.
            EXPECT_EQ(delete_file(path), 0);
            EXPECT_EQ(lzh::entry_count(drive.file("MOVED")), 0u) << "left in the moved directory";
            EXPECT_EQ(lzh::entry_count(target), 0u) << "carried through the link";
            // The next pass makes APP and OTHER anew. Without a trailing slash rm removes the link
            // at APP and not what it points to.
            ASSERT_EQ(lzh::run_command("rm -rf " + lzh::shell_quoted(drive.file("APP")) + " " +
                                       lzh::shell_quoted(drive.file("MOVED")) + " " +
                                       lzh::shell_quoted(drive.file("OTHER"))), 0);
        }
    }
}

TEST_F(FileTest, WriteBudgetStandsForAFullDisk)
{
    int16_t out = create_file("FULL.BIN");
    ASSERT_GE(out, 0);
    const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The first write takes 10 of the 14 bytes, the second gets the 4 left, and later ones fail
    // with -1 and not 0.
    host_set_write_budget(14);
    EXPECT_EQ(write_bytes(out, bytes, 10), 10);
    EXPECT_EQ(write_bytes(out, bytes, 10), 4);    // what still fits
    EXPECT_EQ(write_bytes(out, bytes, 10), -1);
    EXPECT_EQ(write_bytes(out, bytes, 1), -1);
    // A budget of -1 lifts the limit. The single byte written next brings the file to 10 + 4 + 1 =
    // 15.
    host_set_write_budget(-1);
    EXPECT_EQ(write_bytes(out, bytes, 1), 1);
    close_file(out);
    EXPECT_EQ(contents("FULL.BIN").size(), 15u);
    // A budget of 0 would refuse the next write. The drive is mapped again after the new start.
    host_set_write_budget(0);
    host_start("");
    host_map_drive('C', drive.path.c_str());
    out = create_file("AFTER.BIN");
    EXPECT_EQ(write_bytes(out, bytes, 3), 3);      // a new start forgets the fault
    close_file(out);
}

TEST_F(FileTest, FreeSpaceSaturatesInsteadOfWrapping)
{
    struct Case {
        int64_t host_bytes;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, 0},
        {123456, 123456},
        {0xFFFFFFFFll, 0xFFFFFFFFu},
        {0x100000000ll, 0xFFFFFFFFu},          // modulo 2^32 this would be 0
        {0x100000000ll + 5000, 0xFFFFFFFFu},   // and this a mere 5,000
        {4000000000000ll, 0xFFFFFFFFu},
    };
    for (const Case &test : cases) {
        host_set_free_bytes(test.host_bytes);
        // Drives count from A as 1, so 3 is drive C.
        EXPECT_EQ(free_bytes(3), test.expected) << test.host_bytes;
    }
    // The host's own figure, saturated the same way.
    host_set_free_bytes(-1);
    struct statvfs info;
    ASSERT_EQ(statvfs(drive.path.c_str(), &info), 0);
    // The cast comes before the product, so that it is worked out in 64 bits and cannot wrap.
    uint64_t host = (uint64_t)info.f_bavail * info.f_frsize;
    uint32_t reported = free_bytes(3);
    // Below the limit the two figures may differ by up to 64 MiB, as other programs can use or
    // free space between the two calls.
    if (host > 0xFFFFFFFFu)
        EXPECT_EQ(reported, 0xFFFFFFFFu);
    else
        EXPECT_NEAR((double)reported, (double)host, 64.0 * 1024 * 1024);
}

TEST_F(FileTest, StampsRoundTripThroughTheHostClock)
{
    // The first and last moments a DOS stamp can hold, a leap day and ordinary dates. The seconds
    // are even, since an odd one could not come back unchanged.
    const FileStamp stamps[] = {
        stamp(1980, 1, 1, 0, 0, 0),
        stamp(1994, 7, 15, 12, 34, 56),
        stamp(2000, 2, 29, 23, 59, 58),
        stamp(2024, 10, 27, 1, 30, 2),
        stamp(2107, 12, 31, 23, 59, 58),
    };
    ASSERT_TRUE(lzh::write_file(drive.file("STAMP.TXT"), {1}));
    for (const FileStamp &wanted : stamps) {
        // Set through a handle opened for reading; the stamp stays after close.
        int16_t handle = open_read("STAMP.TXT");
        ASSERT_GE(handle, 0);
        // The stamp is set before the close, and the close must not replace it with the current
        // time.
        EXPECT_EQ(set_file_stamp(handle, &wanted), 0);
        EXPECT_EQ(close_file(handle), 0);

        struct stat info;
        ASSERT_EQ(stat(drive.file("STAMP.TXT").c_str(), &info), 0);
        struct tm local;
        // DOS stamps hold local time, so the host's time is turned into local time before the two
        // are compared as text.
        ASSERT_NE(localtime_r(&info.st_mtime, &local), nullptr);
        char shown[32];
        strftime(shown, sizeof shown, "%Y-%m-%d %H:%M:%S", &local);
        char expected[32];
        snprintf(expected, sizeof expected, "%04d-%02d-%02d %02d:%02d:%02d", (wanted.date >> 9) + 1980,
                 (wanted.date >> 5) & 15, wanted.date & 31, wanted.time >> 11, (wanted.time >> 5) & 63,
                 (wanted.time & 31) * 2);
        EXPECT_STREQ(shown, expected);

        handle = open_read("STAMP.TXT");
        FileStamp back = {};
        EXPECT_EQ(get_file_stamp(handle, &back), 0);
        close_file(handle);
        EXPECT_EQ(back.time, wanted.time) << expected;
        EXPECT_EQ(back.date, wanted.date) << expected;
    }
    // A host time before 1980 shows as the first DOS day.
    struct timespec times[2] = {{0, UTIME_OMIT}, {86400 * 365, 0}};
    // The access time is left alone and the modification time set to 365 days after the start of
    // 1970, a date the seven year bits counted from 1980 cannot express.
    ASSERT_EQ(utimensat(AT_FDCWD, drive.file("STAMP.TXT").c_str(), times, 0), 0);
    int16_t handle = open_read("STAMP.TXT");
    FileStamp old = {};
    EXPECT_EQ(get_file_stamp(handle, &old), 0);
    close_file(handle);
    EXPECT_EQ(old.date, stamp(1980, 1, 1, 0, 0, 0).date);
    EXPECT_EQ(get_file_stamp(-1, &old), -1);
    EXPECT_EQ(set_file_stamp(-1, &old), -1);
}

TEST(HostControls, ConsoleCaptureVideoPageAndScriptedKeys)
{
    host_start("");
    char buffer[4];
    // Starts at a wrong value, so the 0 checked below must have been set by host_capture_console.
    size_t length = 99;
    host_capture_console(buffer, sizeof buffer, &length);
    EXPECT_EQ(length, 0u);
    for (char c : std::string("ab\r\nXY"))
        console_put_char(c);
    EXPECT_EQ(std::string(buffer, length), "ab\r\n");   // beyond capacity: dropped
    // Ends the capture, which would otherwise still point at the local buffer and length after the
    // test returns.
    host_capture_console(nullptr, 0, nullptr);

    // Bytes beyond the page are dropped and read as 0.
    const uint8_t cells[4] = {'A', 0x1F, 'B', 0x4E};
    // Four bytes from the last two of the page: the first pair lands and the second is dropped.
    video_write(SCREEN_BYTES - 2, cells, 4);
    EXPECT_EQ(host_video_page()[SCREEN_BYTES - 2], 'A');
    EXPECT_EQ(host_video_page()[SCREEN_BYTES - 1], 0x1F);
    // Filled with 9, so the two zeros expected at the end must come from video_read.
    uint8_t back[4] = {9, 9, 9, 9};
    video_read(SCREEN_BYTES - 2, back, 4);
    EXPECT_EQ(memcmp(back, "A\x1F\0\0", 4), 0);
    EXPECT_EQ(video_read_byte(SCREEN_BYTES), 0);
    video_write_byte(SCREEN_BYTES, 'Z');
    // Five cells are asked for where two are left, so the fill must stop at the end of the page.
    video_fill_cells(SCREEN_BYTES - 4, 'C', 0x70, 5);
    EXPECT_EQ(memcmp(host_video_page() + SCREEN_BYTES - 4, "C\x70" "C\x70", 4), 0);
    // A cell is a character and its attribute. Two cells cover bytes 0 to 3, so byte 2 is the
    // second character and byte 4 a cell still blank.
    video_fill_cells(0, 'D', 0x07, 2);
    EXPECT_EQ(video_read_byte(2), 'D');
    EXPECT_EQ(video_read_byte(4), ' ');

    bios_set_cursor_shape(0x20, 0);
    bios_set_cursor_position(79, 24);
    uint8_t column, row, start_line, end_line;
    bios_read_cursor(&column, &row, &start_line, &end_line);
    EXPECT_EQ(column, 79);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(start_line, 0x20);
    EXPECT_EQ(end_line, 0);

    const uint16_t keys[] = {0x1C0D, 0x4800};
    host_script_keys(keys, 2);
    EXPECT_EQ(host_keys_left(), 2u);
    EXPECT_EQ(read_key_code(), 0x1C0D);
    EXPECT_EQ(read_key_code(), 0x4800);
    EXPECT_EQ(host_keys_left(), 0u);
    // Reading past the end of the script returns at once, and does so repeatedly, so a test with
    // too few keys does not hang.
    EXPECT_EQ(read_key_code(), 0x011B);   // a used-up script reads Esc
    EXPECT_EQ(read_key_code(), 0x011B);

    // A new start forgets the page, the cursor and the script.
    host_start("");
    EXPECT_EQ(video_read_byte(2), ' ');
    bios_read_cursor(&column, &row, &start_line, &end_line);
    // 6 and 7 are the cursor lines after a start; the shape set above is gone.
    EXPECT_EQ(start_line, 6);
    EXPECT_EQ(end_line, 7);
    EXPECT_EQ(host_keys_left(), 0u);

    void *block = allocate_block(40000);
    ASSERT_NE(block, nullptr);
    // Writes to the full length asked for, so the block must really hold 40000 bytes.
    memset(block, 1, 40000);
    free_block(block);
}

TEST(HostControls, ProgramPathOpensAsItIs)
{
    lzh::TempDir elsewhere;
    ASSERT_TRUE(lzh::write_file(elsewhere.file("stub"), {7, 8}));
    std::string path = elsewhere.file("stub");
    // No drive is mapped in this test: the program's path is a host path and must open without
    // being translated from DOS form.
    host_start(path.c_str());
    EXPECT_EQ(std::string(program_path()), path);
    int16_t handle = open_read(program_path());
    ASSERT_GE(handle, 0);
    uint8_t bytes[2];
    EXPECT_EQ(read_bytes(handle, bytes, 2), 2);
    EXPECT_EQ(bytes[1], 8);
    close_file(handle);
}

} // namespace
