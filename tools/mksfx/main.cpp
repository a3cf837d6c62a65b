// mksfx: makes installers (stub + payload) and lists, tests and extracts them.
// Exit codes: 0 success, 1 the work failed, 2 bad usage.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "encoder/lh5_encoder.h"
#include "tools/mksfx/build_plan.h"
#include "tools/mksfx/console.h"
#include "tools/mksfx/create.h"
#include "tools/mksfx/examine.h"
#include "tools/mksfx/preview.h"
#include "tools/mksfx/stubs.h"
#include "tools/mksfx/try_installer.h"
#include "tools/mksfx/usage_message.h"

namespace {

const char *const SOURCE_DATE_EPOCH_HELP =
    "  SOURCE_DATE_EPOCH  Latest stamp of an entry or folder, in seconds since 1970: a later one gets\n"
    "                     it, every one is taken in UTC (default: each one's own time, local)\n";

// The description's keys with their defaults, then the environment and the exit codes.
std::string create_footer()
{
    std::string text = "Description keys (TOML; the options of the same meaning override them):\n";
    for (const DescriptionKey &key : description_keys) {
        text += "  " + std::string(key.key) + std::string(19 - strlen(key.key), ' ') + key.help;
        if (key.default_text)
            text += std::string(" (default: \"") + key.default_text + "\")";
        text += "\n";
    }
    return text + "Environment:\n" + SOURCE_DATE_EPOCH_HELP +
           "Exit status: 0 written, 1 the work failed (nothing is written), 2 bad usage.";
}

} // namespace

namespace {

int run(int argc, char **argv)
{
    CLI::App app{"Makes self-extracting installers; lists, tests, extracts, previews and tries them."};
    app.require_subcommand(1);
    app.failure_message(usage_message);

    app.set_version_flag("-V,--version", "mksfx " MKSFX_VERSION, "Print the version and exit");
    app.footer(std::string("Environment:\n") + SOURCE_DATE_EPOCH_HELP +
               "  SFX_DRIVES         Read by an installer with the host stub: more drives, e.g. 'D=/mnt/d;E=/srv/x'\n"
               "  DISPLAY            Read by try (as is WAYLAND_DISPLAY): a desktop, where DOSBox shows its window\n"
               "  TMPDIR             Where try makes drive C: (default: /tmp)\n"
               "Exit status: 0 success, 1 the work failed, 2 bad usage.\n"
               "Each command's --help tells more, and so does mksfx(1).");

    CreateOptions create_options;
    create_options.level = LH5_DEFAULT_LEVEL;
    std::string installer, directory;
    std::vector<std::string> members;
    bool force = false;

    CLI::App *create = app.add_subcommand(
        "create", "Build an installer from files and folders, a description (TOML), or both");
    create->add_option("-c,--config", create_options.request.description,
                       "Description (TOML, at most 1,048,576 bytes); - reads it from standard input");
    create->add_option("-o,--output", create_options.request.output, "Installer to write; - writes standard output")
        ->required()
        ->check([](const std::string &value) { return value.empty() ? "the installer needs a name" : ""; });
    const size_t key_count = std::size(key_options);
    std::string key_values[key_count];
    CLI::Option *key_flags[key_count];
    for (size_t i = 0; i < key_count; ++i)
        key_flags[i] = create->add_option(key_options[i].option, key_values[i],
                                          find_description_key(key_options[i].key)->help);
    create->add_option("--stub", create_options.stub_choice,
                       "Stub by name (dos, linux-x86_64, linux-i386, linux-arm64, linux-armhf; mksfx stubs\n"
                       "lists them) or a stub executable's path, at most 39,985 bytes (default: dos; until\n"
                       "0.2.0 the Linux stub of the machine mksfx was built on)")
        ->check([](const std::string &value) {
            return stub_file_of(value) || value.find('/') != std::string::npos || access(value.c_str(), F_OK) == 0
                       ? std::string()
                       : "'" + value + "' is no stub's name and no file; mksfx stubs lists the stubs";
        });
    create->add_option("-l,--level", create_options.level, "Compression level, 1 (fastest) to 9 (smallest)")
        ->check(CLI::Range((int)LH5_MIN_LEVEL, (int)LH5_MAX_LEVEL))
        ->capture_default_str();
    create->add_option("PATH", create_options.request.paths,
                       "Files and folders to pack (a folder gives its files and folders; a FreeDOS\n"
                       "package's ZIP its tree), after the description's");
    create->add_flag("--strict-names", create_options.request.strict_names,
                     "Refuse names that are no DOS 8.3 names, each with its fault, instead of mapping\n"
                     "them to 8.3 names (default: mapped, one line for each)");
    create->add_flag("-q,--quiet", create_options.quiet, "Errors only: no warnings, no progress, no summary line");
    create->footer(create_footer());
    // The command line's own mistakes are usage errors, found before any file is read.
    create->callback([&] {
        for (size_t i = 0; i < key_count; ++i)
            if (key_flags[i]->count())
                create_options.request.settings.push_back({key_options[i].key, key_values[i]});
        std::string error;
        if (!check_command_line(create_options.request, &error))
            throw CLI::ValidationError(error);
    });

    CLI::App *list = app.add_subcommand("list", "Show an installer's configuration and entries");
    list->add_option("INSTALLER", installer, "Installer file")->required();
    list->footer("Exit status: 0 listed, 1 the installer cannot be read or is damaged, 2 bad usage.");

    CLI::App *test = app.add_subcommand("test", "Decode every entry and check its size and CRC-16");
    test->add_option("INSTALLER", installer, "Installer file")->required();
    test->footer("Exit status: 0 every entry sound, 1 an entry failed its check or the installer cannot be read\n"
                 "or is damaged, 2 bad usage.");

    CLI::App *extract = app.add_subcommand("extract", "Extract the entries without running the installer");
    extract->add_option("INSTALLER", installer, "Installer file")->required();
    extract->add_option("MEMBER", members, "Entries to extract (default: all)");
    extract->add_option("-d,--directory", directory, "Directory to extract into, made when missing")->required();
    extract->add_flag("--force", force, "Replace files that exist already (default: keep them and fail)");
    extract->footer("Exit status: 0 every entry asked for written, 1 an entry was kept, failed its check or\n"
                    "could not be written, a MEMBER is not in the installer, or the installer cannot be read\n"
                    "or is damaged, 2 bad usage.");

    CLI::App *stubs = app.add_subcommand("stubs", "List the stubs by name, with their files and sizes");
    stubs->footer("Exit status: 0 listed.");

    PreviewOptions preview_options;
    CLI::App *preview = app.add_subcommand("preview", "Show an installer's screens, or write them as PNG files");
    preview->add_option("INSTALLER", preview_options.input, "Installer file, or a description (.toml) to build one from")
        ->required();
    preview->add_option("-o,--output", preview_options.directory,
                        "Directory for one PNG file per screen, made when missing (default: printed here)");
    preview->add_option("--screen", preview_options.screen, "Only this screen (default: all)")
        ->check(CLI::IsMember(preview_screen_choices()));
    preview->footer("Exit status: 0 shown or written, 1 the input cannot be used, a screen asked for is never\n"
                    "shown, or a file cannot be written, 2 bad usage.");

    TryOptions try_options;
    CLI::App *try_command = app.add_subcommand(
        "try", "Run an installer as its users will, on a new drive C: (DOS ones in DOSBox, Linux ones here)");
    try_command->add_option("INSTALLER", try_options.installer, "Installer file")->required();
    try_command->add_option("ARGS", try_options.arguments, "The installer's own arguments, after --");
    try_command->add_option("--keep", try_options.keep,
                            "Keep drive C: in this new or empty folder (default: a temporary one, removed)");
    try_command->add_option("--timeout", try_options.timeout,
                            "Seconds until the run is stopped, 0 for never (default: " +
                                std::to_string((int)HEADLESS_TIMEOUT_SECONDS) +
                                " in DOSBox without a\ndisplay, else never)")
        ->check(CLI::Range(0, 86400));
    try_command->footer("A DOS installer runs in DOSBox (Debian's package dosbox), in its window when DISPLAY or\n"
                        "WAYLAND_DISPLAY names a desktop, else with no window and no keys, so it needs its options;\n"
                        "a Linux one runs on this terminal, under qemu-user for another architecture.\n"
                        "Exit status: the installer's own (a DOS installer's errorlevel), 1 it could not be run,\n"
                        "2 bad usage, 128 and the signal's number when an interrupt ended the try.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &failure) {
        // --help and --version exit 0; every other parse error is bad usage.
        return app.exit(failure) == 0 ? EXIT_OK : EXIT_USAGE;
    }
    if (create->parsed())
        return create_installer(create_options);
    if (try_command->parsed())
        return try_installer(try_options);
    if (list->parsed())
        return list_installer(installer);
    if (stubs->parsed())
        return list_stubs();
    if (preview->parsed())
        return preview_installer(preview_options);
    if (test->parsed())
        return test_installer(installer);
    return extract_installer(installer, directory, force, members);
}

} // namespace

int main(int argc, char **argv)
{
    // Whatever runs short of memory unwinds to here: an installer being
    // written removes its temporary file on the way.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        fputs("mksfx: out of memory\n", stderr);
        return EXIT_FAILED;
    }
}
