// The installer core on the in-memory platform, as sfx-preview runs it.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <string>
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

// The size of the file at path as the installer reads it back, or -1. The
// in-memory drive keeps sizes and stamps, not contents.
int32_t size_of(const char *path)
{
    int16_t handle = open_read(path);
    if (handle < 0)
        return -1;
    uint8_t buffer[4096];
    int32_t size = 0;
    for (int32_t got; (got = read_bytes(handle, buffer, sizeof buffer)) > 0;)
        size += got;
    close_file(handle);
    return size;
}

// A fresh drive C holding the installer of entries at PROGRAM, read from a
// host temporary file, which the caller closes after the run; null when it
// cannot be made.
FILE *start_with_installer(const std::vector<support::PayloadEntry> &entries)
{
    memory_start(PROGRAM);
    std::vector<uint8_t> payload = support::payload_file(64, support::default_config(), entries);
    FILE *installer = tmpfile();
    if (installer && (fwrite(payload.data(), 1, payload.size(), installer) != payload.size() || fflush(installer) != 0 ||
                      !memory_put_host_file(PROGRAM, fileno(installer)))) {
        fclose(installer);
        return nullptr;
    }
    return installer;
}

// A damaged entry replaces no file: the one there keeps its size, while the
// sound entry beside it is installed.
TEST(MemoryPlatform, DamagedEntryLeavesTheFileItWouldReplace)
{
    const std::vector<uint8_t> content(3000, 'n');
    std::vector<support::PayloadEntry> entries = {entry_of("OLD.TXT", content), entry_of("NEW.TXT", content)};
    entries[0].crc ^= 1;
    FILE *installer = start_with_installer(entries);
    ASSERT_TRUE(installer);
    ASSERT_TRUE(memory_put_file("C:\\APP\\OLD.TXT", 3));
    memory_script_keys({KEY_ENTER, KEY_ENTER, KEY_ENTER});

    EXPECT_EQ(run_installer(), 1);
    EXPECT_EQ(size_of("C:\\APP\\OLD.TXT"), 3);
    EXPECT_EQ(size_of("C:\\APP\\NEW.TXT"), (int32_t)content.size());
    fclose(installer);
}

std::vector<std::string> activity_at_creation;

void note_activity()
{
    const uint8_t *page = memory_video_page();
    std::string text;
    for (int column = 45; column < 45 + 15; ++column)
        text += (char)page[(12 - 1) * SCREEN_ROW_BYTES + (column - 1) * 2];
    activity_at_creation.push_back(text);
}

// "Extracting     " stands in the activity field while each entry's file is
// made, the first entry's included, before any of its bytes is decoded.
TEST(MemoryPlatform, ExtractingIsShownBeforeEachEntrysFileIsCreated)
{
    const std::vector<uint8_t> content(40000, 'x');
    std::vector<support::PayloadEntry> entries = {entry_of("ONE.TXT", content), entry_of("TWO.TXT", content)};
    FILE *installer = start_with_installer(entries);
    ASSERT_TRUE(installer);
    memory_script_keys({KEY_ENTER, KEY_ENTER, KEY_ENTER});
    activity_at_creation.clear();
    memory_watch_creates(note_activity);

    EXPECT_EQ(run_installer(), 0);
    EXPECT_EQ(activity_at_creation, (std::vector<std::string>{"Extracting     ", "Extracting     "}));
    EXPECT_EQ(size_of("C:\\APP\\TWO.TXT"), (int32_t)content.size());
    fclose(installer);
}

// A file put at a new entry's name while the entry is written stays as it
// is: the entry fails, and the one behind it is installed all the same.
// The watcher runs inside a write, so it opens no handle.
bool planted;
void plant_once(uint32_t)
{
    if (!planted)
        planted = memory_put_file("C:\\APP\\ONE.TXT", 3);
}

TEST(MemoryPlatform, AFileThatAppearsAtANewEntrysNameStays)
{
    const std::vector<uint8_t> content(3000, 'n');
    std::vector<support::PayloadEntry> entries = {entry_of("ONE.TXT", content), entry_of("TWO.TXT", content)};
    FILE *installer = start_with_installer(entries);
    ASSERT_TRUE(installer);
    memory_script_keys({KEY_ENTER, KEY_ENTER, KEY_ENTER});
    planted = false;
    memory_watch_writes(plant_once);

    EXPECT_EQ(run_installer(), 1);
    memory_watch_writes(nullptr);
    EXPECT_EQ(size_of("C:\\APP\\ONE.TXT"), 3);
    EXPECT_EQ(size_of("C:\\APP\\TWO.TXT"), (int32_t)content.size());
    fclose(installer);
}

} // namespace
