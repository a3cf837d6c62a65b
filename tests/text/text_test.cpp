// The text helpers the core shares.
#include <gtest/gtest.h>

#include "text/text.h"

namespace {

TEST(TextTest, UpcaseCharMapsOnlyLowerCaseLetters)
{
    for (int code = 0; code < 256; ++code) {
        int expected = code >= 'a' && code <= 'z' ? code - 32 : code;
        EXPECT_EQ(upcase_char((int16_t)code), expected) << code;
    }
    EXPECT_EQ(upcase_char(0x4D), 0x4D);
}

} // namespace
