// mksfx: makes installers (stub + payload) and lists, tests and extracts them.
// Exit codes: 0 success, 1 the work failed, 2 bad usage.
#include <stdio.h>

#include <CLI/CLI.hpp>
#include <iterator>
#include <string>
#include <vector>

#include "encoder/lh5_encoder.h"
#include "tools/mksfx/console.h"
#include "tools/mksfx/create.h"
#include "tools/mksfx/inspect.h"
#include "tools/mksfx/preview.h"

int main(int argc, char **argv)
{
    CLI::App app{"Makes self-extracting installers and lists, tests and extracts them."};
    app.require_subcommand(1);

    app.set_version_flag("-V,--version", "mksfx " MKSFX_VERSION, "Print the version and exit");

    CreateOptions create_options;
    create_options.level = LH5_DEFAULT_LEVEL;
    std::string installer, directory;
    std::vector<std::string> members;
    bool force = false;

    CLI::App *create = app.add_subcommand(
        "create", "Build an installer from files and folders, a description (TOML), or both");
    create->add_option("-c,--config", create_options.request.description,
                       "Description (TOML); - reads it from standard input");
    create->add_option("-o,--output", create_options.request.output, "Installer to write; - writes standard output")
        ->required();
    const size_t key_count = std::size(key_options);
    std::string key_values[key_count];
    CLI::Option *key_flags[key_count];
    for (size_t i = 0; i < key_count; ++i)
        key_flags[i] = create->add_option(key_options[i].option, key_values[i], key_options[i].help);
    create->add_option("--stub", create_options.stub_choice, "Stub executable, or \"dos\" for SFXSTUB.EXE beside mksfx");
    create->add_option("-l,--level", create_options.level, "Compression level, 1 (fastest) to 9 (smallest)")
        ->check(CLI::Range((int)LH5_MIN_LEVEL, (int)LH5_MAX_LEVEL))
        ->capture_default_str();
    create->add_option("PATH", create_options.request.paths,
                       "Files and folders to pack (a folder gives its files), after the description's");

    CLI::App *list = app.add_subcommand("list", "Show an installer's configuration and entries");
    list->add_option("INSTALLER", installer, "Installer file")->required();

    CLI::App *test = app.add_subcommand("test", "Decode every entry and check its size and CRC-16");
    test->add_option("INSTALLER", installer, "Installer file")->required();

    CLI::App *extract = app.add_subcommand("extract", "Extract the entries without running the installer");
    extract->add_option("INSTALLER", installer, "Installer file")->required();
    extract->add_option("MEMBER", members, "Entries to extract (default: all)");
    extract->add_option("-d,--directory", directory, "Directory to extract into, made when missing")->required();
    extract->add_flag("--force", force, "Replace files that exist already");

    PreviewOptions preview_options;
    CLI::App *preview = app.add_subcommand("preview", "Show an installer's screens, or write them as PNG files");
    preview->add_option("INSTALLER", preview_options.input, "Installer file, or a description (.toml) to build one from")
        ->required();
    preview->add_option("-o,--output", preview_options.directory, "Directory for one PNG file per screen");
    preview->add_option("--screen", preview_options.screen, "Only this screen")
        ->check(CLI::IsMember(preview_screen_choices()));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &failure) {
        // --help and --version exit 0; every other parse error is bad usage.
        return app.exit(failure) == 0 ? EXIT_OK : EXIT_USAGE;
    }
    if (create->parsed()) {
        for (size_t i = 0; i < key_count; ++i)
            if (key_flags[i]->count())
                create_options.request.settings.push_back({key_options[i].key, key_values[i]});
        return create_installer(create_options);
    }
    if (list->parsed())
        return list_installer(installer);
    if (preview->parsed())
        return preview_installer(preview_options);
    if (test->parsed())
        return test_installer(installer);
    return extract_installer(installer, directory, force, members);
}
