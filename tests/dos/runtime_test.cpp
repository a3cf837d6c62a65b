// RTPROBE.EXE in DOSBox: the DOS run time and heap against the host's own
// results for the same cases.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/dos/dosbox_run.h"
#include "tests/dos/runtime_cases.h"
#include "tests/installer/installer_harness.h"

using namespace dosbox;

// The run time and the near heap as the target runs them: 64-bit division
// helpers against the host's own arithmetic, overlapping moves, unsigned
// comparisons, first-fit reuse and merging of heap blocks; and the critical
// error handler the start-up code installs.
TEST(DosStub, RunTimeAndHeapOnTheTarget)
{
    SKIP_WITHOUT_DOSBOX();
    std::string expected;
    char line[80];
    for (const DivisionCase &c : division_cases) {
        int64_t dividend = (int64_t)c.dividend, divisor = (int64_t)c.divisor;
        snprintf(line, sizeof line, "%016llx %016llx %016llx %016llx\r\n", (unsigned long long)(c.dividend / c.divisor),
                 (unsigned long long)(c.dividend % c.divisor), (unsigned long long)(dividend / divisor),
                 (unsigned long long)(dividend % divisor));
        expected += line;
    }
    expected += "0101234589 3456756789\r\nmemcmp 1\r\nstrcmp 1\r\nmemchr 1\r\nstrcat 1\r\n";
    expected += later_expected;
    DosRun dos;
    ASSERT_TRUE(dos.run(SFX_DOS_PROBE, {}));
    EXPECT_EQ(dos.console, expected);
    // The replacements left no file under another name.
    EXPECT_EQ(harness::directory_names(dos.host("R")), (std::vector<std::string>{"OLD.TXT", "SUB"}));
}
