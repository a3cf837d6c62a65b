// A heap that refuses a block the run holds, in every kind of run: the
// run ends with status 4 and "Error: Not enough memory!" before it has
// drawn, asked or written anything, and gives back what it took. A process
// of its own: the decoder's buffers, once taken, stay for the process, so
// every case here must find them not yet taken.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "platform/linux/host.h"
#include "tests/installer/installer_harness.h"

using namespace harness;

extern "C" void *__real__Z14allocate_blockt(uint16_t size);
extern "C" void __real__Z10free_blockPv(void *block);

namespace {

int requests_until_refusal = -1;   // -1: never refuse
int requests = 0;
std::set<void *> outstanding;

} // namespace

extern "C" void *__wrap__Z14allocate_blockt(uint16_t size)
{
    ++requests;
    if (requests_until_refusal == 0)
        return nullptr;
    if (requests_until_refusal > 0)
        --requests_until_refusal;
    void *block = __real__Z14allocate_blockt(size);
    outstanding.insert(block);
    return block;
}

extern "C" void __wrap__Z10free_blockPv(void *block)
{
    if (block)
        EXPECT_EQ(outstanding.erase(block), 1u) << "a block that was not taken was given back";
    __real__Z10free_blockPv(block);
}

namespace {

TEST(NoMemory, ARefusedBlockEndsTheRunWithStatusFourBeforeAnythingIsDone)
{
    struct Case {
        std::vector<std::string> words;
        int blocks;   // the requests the run makes before it starts its work
    };
    // The screen (or the page a run without screens draws on), the 40,000
    // bytes searched for the marker, and the decoder's block of buffers.
    const Case cases[] = {
        {{}, 3},
        {{"--help"}, 2},
        {{"--list"}, 2},
        {{"--check"}, 3},
        {{"--target", "out"}, 3},
    };
    InstallConfig config = support::default_config();
    strcpy(config.run_after, "NOTHERE");
    for (const Case &c : cases) {
        for (int refused = 0; refused < c.blocks; ++refused) {
            SCOPED_TRACE(testing::PrintToString(c.words) + " request " + std::to_string(refused + 1) + " refused");
            HostRun run;
            run.prepare(config, {repeated_entry("A.TXT", 'a', 10, stamp(1994, 7, 14, 9, 30, 20))}, {KEY_ENTER});
            std::vector<std::string> texts = c.words;
            for (std::string &word : texts)
                if (word == "out")
                    word = run.temp.file("out");
            std::vector<char *> words;
            for (std::string &text : texts)
                words.push_back(&text[0]);
            words.push_back(nullptr);
            host_set_command_words(words.data());
            video_fill_cells(0, 0xB0, 0x17, 2000);
            std::vector<uint8_t> before(host_video_page(), host_video_page() + SCREEN_BYTES);
            uint8_t column, row, start_before, end_before, start, end;
            host_cursor_state(&column, &row, &start_before, &end_before);
            requests = 0;
            requests_until_refusal = refused;

            EXPECT_EQ(run.execute(), 4);
            requests_until_refusal = -1;
            EXPECT_EQ(run.console, "Error: Not enough memory!\n");
            EXPECT_EQ(requests, refused + 1);
            EXPECT_TRUE(outstanding.empty());
            EXPECT_TRUE(screens_at_key_reads().empty());
            EXPECT_EQ(std::vector<uint8_t>(host_video_page(), host_video_page() + SCREEN_BYTES), before);
            host_cursor_state(&column, &row, &start, &end);
            EXPECT_EQ(start, start_before);
            EXPECT_EQ(end, end_before);
            EXPECT_TRUE(directory_names(run.c_root).empty());
            EXPECT_FALSE(is_directory(run.temp.file("out")));
        }
    }
}

} // namespace
