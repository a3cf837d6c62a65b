#include "installer/options.h"

#include <string.h>

#include "installer/overwrite.h"
#include "platform/platform.h"
#include "tui/screen.h"

RunOptions run_options;

static_assert(RUN_LIST - RUN_HELP == OPTION_LIST && RUN_CHECK - RUN_HELP == OPTION_CHECK &&
                  RUN_INSTALL - RUN_HELP == OPTION_TARGET,
              "the options that choose a run are in the order of the runs");

const OptionEntry option_table[OPTION_COUNT] = {
    {"--help", "/?", "this text"},
    {"--list", "/L", "name, size, date and time of each file"},
    {"--check", "/T", "decodes and checks each file, writing nothing"},
    {"--target DIR", "/D:DIR", "installs into DIR, made if missing: no screens, no keys"},
    {"--overwrite HOW", "/O:HOW", "existing files: skip, replace or newer (ask keeps them)"},
    {"--run", "/R", "then starts the configured program"},
    {"--quiet", "/Q", "errors only"},
};

// Values of --overwrite by OverwriteMode: the word or its first letter, in
// either case.
static const char *const overwrite_words[] = {"SKIP", "REPLACE", 0, "NEWER"};
static_assert(sizeof overwrite_words / sizeof *overwrite_words == OVERWRITE_WHEN_NEWER + 1,
              "a word for each policy");

static int16_t overwrite_mode_of(const char *value)
{
    size_t length = strlen(value);
    for (int16_t mode = 0; mode <= OVERWRITE_WHEN_NEWER; ++mode) {
        const char *word = overwrite_words[mode];
        if (word && (length == 1 || length == strlen(word)) && same_text_ignoring_case(value, word, length))
            return mode;
    }
    return OVERWRITE_CONFIGURED;
}

// Where the name ends in an option's form: at the blank or colon in front
// of its value, else at its end.
static size_t name_length(const char *form)
{
    size_t length = 0;
    while (form[length] && form[length] != ' ' && form[length] != ':')
        ++length;
    return length;
}

const char *option_form(int16_t kind)
{
    return dos_option_form() ? option_table[kind].dos_form : option_table[kind].host_form;
}

// The option a word names (in either case) and, in *value, the text of its
// value when the word holds one ("--target=DIR", "/D:DIR"); OPTION_COUNT for
// none.
static int16_t option_of_word(const char *word, const char **value)
{
    *value = 0;
    for (int16_t kind = 0; kind < OPTION_COUNT; ++kind) {
        const char *form = option_form(kind);
        size_t length = name_length(form);
        if (strlen(word) < length || !same_text_ignoring_case(word, form, length))
            continue;
        if (word[length] == (dos_option_form() ? ':' : '=') && form[length])
            *value = word + length + 1;
        else if (word[length])
            continue;
        return kind;
    }
    return OPTION_COUNT;
}

static int16_t bad_usage(const char *word)
{
    run_options.bad_word = word;
    return -1;
}

int16_t read_options()
{
    RunOptions &o = run_options;
    o.mode = RUN_SCREENS;
    o.overwrite_mode = OVERWRITE_CONFIGURED;
    o.quiet = 0;
    o.run_after = 0;
    o.target = 0;
    o.bad_word = 0;
    const char *install_word = 0;   // --overwrite and --run ask for --target
    const char *quiet_word = 0;     // --quiet asks for --check or --target
    // command_word numbers the words in 16 bits: a line longer than it can
    // number is refused whole, never read in part.
    if (command_word(INT16_MAX))
        return bad_usage("(too many words)");
    for (int16_t index = 0; const char *word = command_word(index); ++index) {
        const char *value;
        int16_t kind = option_of_word(word, &value);
        if (kind == OPTION_COUNT)
            return bad_usage(word);
        const char *form = option_form(kind);
        if (form[name_length(form)]) {
            // The host form also takes the value as the next word.
            if (!value && !dos_option_form())
                value = command_word(++index);
            if (!value || !*value)
                return bad_usage(word);
        }
        if (kind <= OPTION_TARGET) {
            if (o.mode != RUN_SCREENS)
                return bad_usage(word);
            o.mode = (int16_t)(RUN_HELP + kind);
            o.target = value;
        } else if (kind == OPTION_OVERWRITE) {
            o.overwrite_mode = overwrite_mode_of(value);
            if (o.overwrite_mode == OVERWRITE_CONFIGURED)
                return bad_usage(word);
            install_word = word;
        } else if (kind == OPTION_RUN) {
            o.run_after = 1;
            install_word = word;
        } else {
            o.quiet = 1;
            quiet_word = word;
        }
    }
    if (install_word && o.mode != RUN_INSTALL)
        return bad_usage(install_word);
    if (quiet_word && o.mode != RUN_CHECK && o.mode != RUN_INSTALL)
        return bad_usage(quiet_word);
    return 0;
}
