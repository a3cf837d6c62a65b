#include "installer/options.h"

#include <string.h>

#include "installer/overwrite.h"
#include "platform/platform.h"
#include "text/text.h"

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
// either case (none asks).
static const char overwrite_words[][8] = {"SKIP", "REPLACE", "", "NEWER"};
static_assert(sizeof overwrite_words / sizeof *overwrite_words == OVERWRITE_WHEN_NEWER + 1,
              "a word for each policy");

static int16_t overwrite_mode_of(const char *value)
{
    size_t length = strlen(value);
    for (int16_t mode = 0; mode <= OVERWRITE_WHEN_NEWER; ++mode) {
        const char *word = overwrite_words[mode];
        if (word[0] && (length == 1 || length == strlen(word)) && same_text_ignoring_case(value, word, length))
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

size_t option_name_length(int16_t kind)
{
    return name_length(option_form(kind));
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
        if (word[length] == (dos_option_form() ? ':' : '='))
            *value = word + length + 1;
        else if (word[length])
            continue;
        return kind;
    }
    return OPTION_COUNT;
}

static int16_t bad_usage(int16_t fault, int16_t kind, const char *word)
{
    run_options.fault = fault;
    run_options.bad_kind = kind;
    run_options.bad_word = word;
    return -1;
}

int16_t read_options()
{
    RunOptions &o = run_options;
    o = RunOptions();
    o.mode = RUN_SCREENS;
    o.overwrite_mode = OVERWRITE_CONFIGURED;
    const char *install_word = 0;   // --overwrite and --run ask for --target
    int16_t install_kind = 0;
    const char *quiet_word = 0;     // --quiet asks for --check or --target
    // Counted in 32 bits: no command line has that many words.
    for (int32_t index = 0; const char *word = command_word(index); ++index) {
        const char *value;
        int16_t kind = option_of_word(word, &value);
        if (kind == OPTION_COUNT)
            return bad_usage(USAGE_UNKNOWN_OPTION, kind, word);
        const char *form = option_form(kind);
        if (!form[name_length(form)]) {
            if (value)
                return bad_usage(USAGE_TAKES_NO_VALUE, kind, word);
        } else {
            // The host form also takes the value as the next word.
            if (!value && !dos_option_form())
                value = command_word(++index);
            if (!value || !*value)
                return bad_usage(USAGE_NO_VALUE, kind, word);
        }
        if (kind <= OPTION_TARGET) {
            if (o.mode != RUN_SCREENS)
                return bad_usage(USAGE_TWO_RUNS, kind, word);
            o.mode = (int16_t)(RUN_HELP + kind);
            o.target = value;
        } else if (kind == OPTION_OVERWRITE) {
            o.overwrite_mode = overwrite_mode_of(value);
            if (o.overwrite_mode == OVERWRITE_CONFIGURED) {
                o.bad_value = value;
                return bad_usage(USAGE_VALUE_NOT_TAKEN, kind, word);
            }
            install_word = word;
            install_kind = kind;
        } else if (kind == OPTION_RUN) {
            o.run_after = 1;
            install_word = word;
            install_kind = kind;
        } else {
            o.quiet = 1;
            quiet_word = word;
        }
    }
    if (install_word && o.mode != RUN_INSTALL)
        return bad_usage(USAGE_NEEDS_TARGET, install_kind, install_word);
    if (quiet_word && o.mode != RUN_CHECK && o.mode != RUN_INSTALL)
        return bad_usage(USAGE_NEEDS_CHECK_OR_TARGET, OPTION_QUIET, quiet_word);
    return 0;
}
