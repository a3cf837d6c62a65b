// The host stub's options: the words read in process, as its command line.
#include <gtest/gtest.h>

#include "installer/options.h"
#include "platform/linux/host.h"
#include "tests/installer/installer_harness.h"

using namespace harness;

namespace {

// Reads words as the host stub's command line; -1 for bad usage.
int16_t read_words(const Words &words)
{
    // The words reach read_options through the host's state, since it takes no argument, and its
    // findings come back in the global run_options. The caller's Words object outlives its checks,
    // so target and bad_word may point into it.
    host_start("");
    host_set_command_words(words.list.data());
    return read_options();
}

TEST(Options, TheWordsChooseTheRunAndItsSettings)
{
    // What run_options must hold after a good line. An option that is not given has a value of its
    // own: OVERWRITE_CONFIGURED, 0, or a null target.
    struct Case {
        std::vector<std::string> words;
        int16_t mode, overwrite_mode;
        uint8_t quiet, run_after;
        const char *target;
    };
    // A value follows as the next word or behind "=", options come in any order, and --target
    // alone chooses RUN_INSTALL. Overwrite values match in either case and may be shortened:
    // "REPLACE" gives 1 and "n" gives 3.
    const Case cases[] = {
        {{}, RUN_SCREENS, OVERWRITE_CONFIGURED, 0, 0, nullptr},
        {{"--help"}, RUN_HELP, OVERWRITE_CONFIGURED, 0, 0, nullptr},
        {{"--list"}, RUN_LIST, OVERWRITE_CONFIGURED, 0, 0, nullptr},
        {{"--check", "--quiet"}, RUN_CHECK, OVERWRITE_CONFIGURED, 1, 0, nullptr},
        {{"--target", "out dir"}, RUN_INSTALL, OVERWRITE_CONFIGURED, 0, 0, "out dir"},
        {{"--quiet", "--target=/x/y", "--run"}, RUN_INSTALL, OVERWRITE_CONFIGURED, 1, 1, "/x/y"},
        {{"--overwrite", "skip", "--target", "d"}, RUN_INSTALL, 0, 0, 0, "d"},
        {{"--target", "d", "--overwrite=REPLACE"}, RUN_INSTALL, 1, 0, 0, "d"},
        {{"--target", "d", "--overwrite", "n"}, RUN_INSTALL, 3, 0, 0, "d"},
        // A value is taken as it is, even one that looks like an option.
        {{"--target", "--list"}, RUN_INSTALL, OVERWRITE_CONFIGURED, 0, 0, "--list"},
    };
    for (const Case &c : cases) {
        Words words(c.words);
        SCOPED_TRACE(testing::PrintToString(c.words));
        ASSERT_EQ(read_words(words), 0);
        // run_options is shared by the cases, so settings must not carry over: "--check --quiet"
        // leaves quiet at 1, and the "out dir" case right behind it expects 0.
        EXPECT_EQ(run_options.mode, c.mode);
        EXPECT_EQ(run_options.overwrite_mode, c.overwrite_mode);
        EXPECT_EQ(run_options.quiet, c.quiet);
        EXPECT_EQ(run_options.run_after, c.run_after);
        if (c.target)
            EXPECT_STREQ(run_options.target, c.target);
        else
            EXPECT_EQ(run_options.target, nullptr);
    }
}

TEST(Options, BadUsageNamesTheWordItWasFoundAtAndWhy)
{
    struct Case {
        std::vector<std::string> words;
        int16_t fault;
        const char *bad_word;
    };
    // Option names match whole, so "--helpme" is not --help. An empty value counts as missing for
    // --target, yet "--quiet=" is already a value too many. The bad word is the whole word as
    // typed, "--list=x", but a refused separate value is blamed on its option. "--overwrite skip"
    // fails only for want of a target, which may still follow, so that fault depends on the whole
    // line.
    const Case cases[] = {
        {{"--bogus"}, USAGE_UNKNOWN_OPTION, "--bogus"},
        {{"-h"}, USAGE_UNKNOWN_OPTION, "-h"},
        {{"--help", "extra"}, USAGE_UNKNOWN_OPTION, "extra"},
        {{"--helpme"}, USAGE_UNKNOWN_OPTION, "--helpme"},
        {{"/T"}, USAGE_UNKNOWN_OPTION, "/T"},
        {{"--list", "--check"}, USAGE_TWO_RUNS, "--check"},
        {{"--target", "d", "--help"}, USAGE_TWO_RUNS, "--help"},
        {{"--target"}, USAGE_NO_VALUE, "--target"},
        {{"--target="}, USAGE_NO_VALUE, "--target="},
        {{"--target", "d", "--overwrite"}, USAGE_NO_VALUE, "--overwrite"},
        {{"--list=x"}, USAGE_TAKES_NO_VALUE, "--list=x"},
        {{"--quiet="}, USAGE_TAKES_NO_VALUE, "--quiet="},
        {{"--target", "d", "--overwrite", "ask"}, USAGE_VALUE_NOT_TAKEN, "--overwrite"},
        {{"--overwrite", "skip"}, USAGE_NEEDS_TARGET, "--overwrite"},
        {{"--check", "--run"}, USAGE_NEEDS_TARGET, "--run"},
        {{"--quiet"}, USAGE_NEEDS_CHECK_OR_TARGET, "--quiet"},
        {{"--list", "--quiet"}, USAGE_NEEDS_CHECK_OR_TARGET, "--quiet"},
    };
    for (const Case &c : cases) {
        Words words(c.words);
        SCOPED_TRACE(testing::PrintToString(c.words));
        ASSERT_EQ(read_words(words), -1);
        EXPECT_EQ(run_options.fault, c.fault);
        EXPECT_STREQ(run_options.bad_word, c.bad_word);
    }
}

// Words are counted without wrapping: an unknown word behind the 32,768th
// or the 65,536th is found, never passed over as the end of the line.
TEST(Options, ALineOfManyWordsIsReadWhole)
{
    // --quiet may be repeated but needs --check or --target, and --check stands last here. The
    // line is therefore accepted only if the reader gets past all 70,000 words in front of it.
    std::vector<std::string> many(70000, "--quiet");
    many.push_back("--check");
    Words accepted(many);
    EXPECT_EQ(read_words(accepted), 0);
    EXPECT_EQ(run_options.mode, RUN_CHECK);

    // At these indexes a 16-bit counter would go wrong: 32,768 becomes -32,768 when signed, and
    // 65,536 becomes 0 when unsigned.
    for (size_t at : {size_t{INT16_MAX + 1}, size_t{UINT16_MAX + 1}}) {
        std::vector<std::string> words = many;
        words[at] = "--bogus";
        Words refused(words);
        EXPECT_EQ(read_words(refused), -1) << at;
        EXPECT_STREQ(run_options.bad_word, "--bogus") << at;
    }
}

} // namespace
