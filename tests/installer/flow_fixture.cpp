// What the installer's run in process showed and stamped, for its cases.
#include "tests/installer/flow_fixture.h"

#include <string.h>

#include "platform/linux/host.h"

using namespace harness;

namespace flow {

// The second is even because a stamp keeps two-second steps: the date packs as 14 << 9 | 7 << 5 |
// 14 = 0x1CEE, the time as 9 << 11 | 30 << 5 | 10 = 0x4BCA.
const FileStamp STORED = stamp(1994, 7, 14, 9, 30, 20);

// The literal is split because \x1E directly before E or C would be read as one longer hex escape.
void Flow::SetUp()
{
    // A welcome screen that can be told from every other one.
    memcpy(config.welcome_screen, "W\x1E" "E\x1E" "L\x1E" "C\x1E", 8);
}

bool Flow::has_stamp(const std::string &dos_path, FileStamp wanted)
{
    FileStamp now;
    return run.stamp_of(dos_path.c_str(), &now) && now.date == wanted.date && now.time == wanted.time;
}

std::string Flow::final_line() const { return std::string(config.final_message) + "\r\n"; }

std::string Flow::error_lines() const
{
    return std::string(config.error_line1) + "\r\n" + config.error_line2 + "\r\n";
}

bool Flow::error_box_seen() const
{
    // Both lines must stand at column 5 of rows 10 and 11 in the same screen; a box that no key
    // read follows is not found.
    for (const Screen &screen : screens_at_key_reads()) {
        if (screen.text(5, 10, (int)strlen(config.error_line1)) == config.error_line1 &&
            screen.text(5, 11, (int)strlen(config.error_line2)) == config.error_line2)
            return true;
    }
    return false;
}

bool Flow::completion_box_seen() const { return seen(config.done_line1); }

void Flow::expect_cursor_restored()
{
    uint8_t column, row, start, end;
    host_cursor_state(&column, &row, &start, &end);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 7);
}

} // namespace flow
