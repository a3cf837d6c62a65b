// Terminal input decoded into PC key codes, and the keyboard read from a pipe.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "platform/linux/host.h"
#include "tests/platform/child_process.h"

namespace {

// One decoding step: the bytes consumed and the key they gave. A `used` of 0 means no key yet, so
// `code` counts only when `used` is above 0.
struct Decoded {
    size_t used;
    uint16_t code;
};

// By default the bytes are taken as all there is, so a lone ESC is decoded at once instead of
// waiting.
Decoded decode(const std::string &bytes, bool more_may_follow = false)
{
    // 0xDEAD is none of the expected codes, so a decoder that consumes bytes without storing a
    // code fails the comparison.
    Decoded result = {0, 0xDEAD};
    result.used = host_decode_key((const uint8_t *)bytes.data(), bytes.size(), more_may_follow, &result.code);
    return result;
}

TEST(KeyDecoding, BytesAndSequencesBecomePcKeys)
{
    // The high byte of a code is the scan code and the low byte the character: "a" is 0x1E with
    // 0x61. Cursor and function keys have 0 as the character, and characters decoded from UTF-8
    // have 0 as the scan code.
    struct Case {
        const char *what;
        std::string bytes;
        uint16_t code;
    };
    const Case cases[] = {
        {"a", "a", 0x1E61},
        {"Z", "Z", 0x2C5A},
        {"1", "1", 0x0231},
        {"0", "0", 0x0B30},
        {"backslash", "\\", 0x2B5C},
        {"colon", ":", 0x273A},
        {"space", " ", 0x3920},
        {"Enter (CR)", "\r", 0x1C0D},
        {"Enter (LF)", "\n", 0x1C0D},
        {"Backspace (DEL)", "\x7f", 0x0E08},
        {"Backspace (BS)", "\b", 0x0E08},
        {"Tab", "\t", 0x0F09},
        {"Esc alone", "\x1b", 0x011B},
        {"Up", "\x1b[A", 0x4800},
        {"Down", "\x1b[B", 0x5000},
        {"Right", "\x1b[C", 0x4D00},
        {"Left", "\x1b[D", 0x4B00},
        {"Up (SS3)", "\x1bOA", 0x4800},
        {"Left with Ctrl", "\x1b[1;5D", 0x4B00},
        {"Home", "\x1b[H", 0x4700},
        {"End", "\x1b[F", 0x4F00},
        {"Home (SS3)", "\x1bOH", 0x4700},
        {"Home (1~)", "\x1b[1~", 0x4700},
        {"Ins", "\x1b[2~", 0x5200},
        {"Del", "\x1b[3~", 0x5300},
        {"End (4~)", "\x1b[4~", 0x4F00},
        {"F1", "\x1bOP", 0x3B00},
        {"F4", "\x1bOS", 0x3E00},
        {"F1 (11~)", "\x1b[11~", 0x3B00},
        {"F5", "\x1b[15~", 0x3F00},
        {"F6", "\x1b[17~", 0x4000},
        {"F10", "\x1b[21~", 0x4400},
        {"e acute in UTF-8", "\xc3\xa9", 0x0082},
        {"box corner in UTF-8", "\xe2\x94\x8c", 0x00DA},
    };
    for (const Case &test : cases) {
        Decoded got = decode(test.bytes);
        // The whole sequence must go in one call; a byte left behind would come out as a further
        // key.
        EXPECT_EQ(got.used, test.bytes.size()) << test.what;
        EXPECT_EQ(got.code, test.code) << test.what;
    }
}

TEST(KeyDecoding, PartialUnknownAndForeignInput)
{
    // A lone ESC or a cut sequence waits for more while more may follow.
    EXPECT_EQ(decode("\x1b", true).used, 0u);
    EXPECT_EQ(decode("\x1b[", true).used, 0u);
    EXPECT_EQ(decode("\x1b[2", true).used, 0u);
    EXPECT_EQ(decode("\xe2\x94", true).used, 0u);
    // When nothing more comes, ESC stands alone and the rest follows as keys.
    Decoded cut = decode("\x1b[", false);
    // Only the ESC is taken; the "[" stays for the next call.
    EXPECT_EQ(cut.used, 1u);
    EXPECT_EQ(cut.code, 0x011B);
    // Esc followed at once by a letter is Esc, then the letter.
    Decoded esc_then_letter = decode("\x1bx", true);
    EXPECT_EQ(esc_then_letter.used, 1u);
    EXPECT_EQ(esc_then_letter.code, 0x011B);
    // One key at a time out of a run of input.
    Decoded first = decode("\x1b[Ab", true);
    // Three of the four bytes belong to Up, and "b" is left over.
    EXPECT_EQ(first.used, 3u);
    EXPECT_EQ(first.code, 0x4800);
    // Unknown sequences and characters outside code page 437 are consumed as code 0.
    for (const std::string &bytes : {std::string("\x1b[99~"), std::string("\x1b[Z"), std::string("\xe2\x82\xac"),
                                     std::string("\x80"), std::string("\xff")}) {
        Decoded got = decode(bytes);
        // Consuming nothing would mean waiting for more, so undecodable input has to be used up
        // for reading to advance.
        EXPECT_EQ(got.used, bytes.size()) << bytes;
        EXPECT_EQ(got.code, 0) << bytes;
    }
    EXPECT_EQ(decode("").used, 0u);
}

TEST(KeyboardFromPipe, ReadsKeysAndEndOfInputIsEsc)
{
    ChildResult child = run_in_child(
        [] {
            host_start("");
            char line[64];
            int length = 0;
            // The input holds five keys: a, Up, Enter, Esc and Del. Reads six and seven come after
            // its end and each give Esc. Seven codes of five characters fill 35 of the 64 bytes.
            for (int i = 0; i < 7; ++i)
                length += snprintf(line + length, sizeof line - (size_t)length, "%04x ", read_key_code());
            return fwrite(line, 1, (size_t)length, stdout) == (size_t)length && fflush(stdout) == 0 ? 0 : 1;
        },
        "a\x1b[A\r\x1b" "\x1b[3~");
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(child.output, "1e61 4800 1c0d 011b 5300 011b 011b ");
}

} // namespace

namespace {

TEST(KeyboardFromPipe, ClosedStandardInputIsNeverTakenByAFile)
{
    ChildResult child = run_in_child([] {
        // Must come before host_start: open takes the lowest free descriptor, so a file opened
        // later could become descriptor 0 and its bytes be read as keys.
        close(0);
        host_start("/bin/sh");
        int16_t handle = open_read(program_path());
        // A handle above 2 shows the standard descriptors were occupied, and the Esc that the
        // keyboard is at end of input.
        return handle > 2 && read_key_code() == 0x011B ? 0 : 1;
    });
    EXPECT_EQ(child.exit_status, 0);
}

} // namespace
