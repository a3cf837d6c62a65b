// The installer core on the in-memory platform, as sfx-preview runs it.
#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "encoder/lh5_encoder.h"
#include "platform/memory/memory.h"
#include "tests/lzh/lzh_archive.h"
#include "tests/support/payload_builder.h"
#include "tests/support/pc_keys.h"

namespace {

const char PROGRAM[] = "C:\\SETUP.EXE";

// An entry of content: the 4-byte output count, then the encoder's stream.
support::PayloadEntry entry_of(const char *name, const std::vector<uint8_t> &content)
{
    std::vector<uint8_t> data;
    for (int shift = 0; shift < 32; shift += 8)
        data.push_back((uint8_t)(content.size() >> shift));
    std::vector<uint8_t> stream = lh5_encode(content.data(), content.size(), LH5_DEFAULT_LEVEL);
    data.insert(data.end(), stream.begin(), stream.end());
    support::PayloadEntry entry = support::entry(name, data);
    entry.unpacked_size = (uint32_t)content.size();
    entry.crc = lzh::reference_crc16(content.data(), content.size());
    return entry;
}

// A damaged entry replaces no file: the one there keeps its bytes, while the
// sound entry beside it is installed.
TEST(MemoryPlatform, DamagedEntryLeavesTheFileItWouldReplace)
{
    const std::vector<uint8_t> old_text = {'o', 'l', 'd'};
    const std::vector<uint8_t> content(3000, 'n');
    std::vector<support::PayloadEntry> entries = {entry_of("OLD.TXT", content), entry_of("NEW.TXT", content)};
    entries[0].crc ^= 1;
    memory_start(PROGRAM);
    ASSERT_TRUE(memory_put_file(PROGRAM, support::payload_file(64, support::default_config(), entries)));
    ASSERT_TRUE(memory_put_file("C:\\APP\\OLD.TXT", old_text));
    memory_script_keys({KEY_ENTER, KEY_ENTER, KEY_ENTER});

    EXPECT_EQ(run_installer(), 1);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(memory_file("C:\\APP\\OLD.TXT", &bytes));
    EXPECT_EQ(bytes, old_text);
    ASSERT_TRUE(memory_file("C:\\APP\\NEW.TXT", &bytes));
    EXPECT_EQ(bytes, content);
}

} // namespace
