// mksfx: makes installers (stub + payload) and lists, tests and extracts them;
// signs and verifies them.
// Exit codes: 0 success, 1 the work failed, 2 bad usage.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <sodium.h>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "encoder/lh5_encoder.h"
#include "installer/payload.h"
#include "tools/mksfx/build_plan.h"
#include "tools/mksfx/console.h"
#include "tools/mksfx/create.h"
#include "tools/mksfx/examine.h"
#include "tools/mksfx/extract.h"
#include "tools/mksfx/help_format.h"
#include "tools/mksfx/preview.h"
#include "tools/mksfx/signing.h"
#include "tools/mksfx/stubs.h"
#include "tools/mksfx/try_installer.h"
#include "tools/mksfx/usage_message.h"
#include "version_and_limits.h"

namespace {

const char *const SOURCE_DATE_EPOCH_HELP =
    "  SOURCE_DATE_EPOCH  Latest stamp of an entry or folder, in seconds since 1970 (a later one gets it, "
    "every one is taken in UTC), and a signature's timestamp (default: each one's own time, local, and a "
    "signature without a timestamp)\n";

const char *const PASSWORD_FILE_HELP =
    "The secret key's password: the first line of this file (default: asked on the terminal)";

// The description's keys with their defaults, then the environment and the exit codes.
std::string create_footer()
{
    std::string text = "Description keys (TOML; the options of the same meaning override them):\n";
    for (const DescriptionKey &key : description_keys) {
        // A key too wide for the column has its help on the next line, under the others'.
        size_t width = strlen(key.key);
        text += "  " + std::string(key.key) + (width + 2 <= 19 ? std::string(19 - width, ' ') : "\n" + std::string(21, ' ')) +
                key.help;
        if (key.default_text)
            text += std::string(" (default: \"") + key.default_text + "\")";
        text += "\n";
    }
    return text + "\nEnvironment:\n" + SOURCE_DATE_EPOCH_HELP +
           "Exit status: 0 written, 1 the work failed (nothing is written), 2 bad usage.";
}

} // namespace

namespace {

int run(int argc, char **argv)
{
    CLI::App app{"Makes self-extracting installers; lists, tests, extracts, previews, tries, signs and verifies "
                 "them.",
                 "mksfx"};
    // The commands take the formatter over as they are added.
    app.formatter(std::make_shared<HelpFormatter>());
    app.require_subcommand(1);
    app.failure_message(usage_message);

    app.set_version_flag("-V,--version", "mksfx " SFX_VERSION, "Print the version and exit");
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
                       "Description (TOML, at most 1,048,576 bytes); - reads it from standard input")
        ->option_text("FILE");
    create->add_option("-o,--output", create_options.request.output, "Installer to write; - writes standard output")
        ->required()
        ->check([](const std::string &value) { return value.empty() ? "the installer needs a name" : ""; });
    const size_t key_count = std::size(key_options);
    std::string key_values[key_count];
    CLI::Option *key_flags[key_count];
    for (size_t i = 0; i < key_count; ++i)
        key_flags[i] = create->add_option(key_options[i].option, key_values[i],
                                          find_description_key(key_options[i].key)->help)
                           ->option_text(key_options[i].value_name);
    create->add_option("--stub", create_options.stub_choice,
                       "Stub by name (" + stub_names() + "; mksfx stubs lists them) or a stub executable's path, "
                       "at most " + grouped(MAX_STUB_BYTES) + " bytes (default: dos)")
        ->check([](const std::string &value) {
            return stub_file_of(value) || value.find('/') != std::string::npos || access(value.c_str(), F_OK) == 0
                       ? std::string()
                       : "'" + value + "' is no stub's name and no file; mksfx stubs lists the stubs";
        });
    create->add_option("-l,--level", create_options.level, "Compression level from 1, the fastest, to 9, the smallest")
        ->check(CLI::Range((int)LH5_MIN_LEVEL, (int)LH5_MAX_LEVEL))
        ->capture_default_str();
    create->add_option("PATH", create_options.request.paths,
                       "Files and folders to pack (a folder gives its files and folders; a FreeDOS "
                       "package's ZIP its tree), after the description's");
    create->add_flag("--strict-names", create_options.request.strict_names,
                     "Refuse names that are no DOS 8.3 names, each with its fault, instead of mapping "
                     "them to 8.3 names (default: mapped, one line for each)");
    create->add_flag("-q,--quiet", create_options.quiet, "Errors only: no warnings, no progress, no summary line");
    CLI::Option *sign_option = create->add_option(
        "--sign", create_options.sign_key,
        "Sign the installer with this secret key (mksfx keygen's or minisign's); the signature "
        "is also written beside it as OUTPUT.minisig")
        ->option_text("KEY");
    create->add_option("--password-file", create_options.password_file, PASSWORD_FILE_HELP)
        ->option_text("FILE")
        ->needs(sign_option);
    create->footer(create_footer());
    // The command line's own mistakes are usage errors, found before any file is read.
    create->callback([&] {
        for (size_t i = 0; i < key_count; ++i)
            if (key_flags[i]->count())
                create_options.request.settings.push_back({key_options[i].key, key_values[i]});
        std::string error;
        if (!check_command_line(create_options.request, &error))
            throw CLI::ValidationError(error);
        if (!create_options.sign_key.empty() && create_options.request.output == "-")
            throw CLI::ValidationError("--sign needs an output file: its detached signature goes beside it");
    });

    CLI::App *list = app.add_subcommand(
        "list", "Show an installer's configuration, whole-file check, signature and entries");
    list->add_option("INSTALLER", installer, "Installer file")->required();
    list->footer("Exit status: 0 listed, 1 the installer cannot be read or is damaged, 2 bad usage.");

    CLI::App *test = app.add_subcommand(
        "test", "Check the whole file against its length and CRC-32, decode every entry and check its "
                "size and CRC-16");
    test->add_option("INSTALLER", installer, "Installer file")->required();
    test->footer("Each entry is called sound, or damaged with the cause, as the installer's own --check calls "
                 "it. An installer is damaged when it is cut, extended (bytes behind its end) or altered (its "
                 "CRC-32 differs, or its folder table breaks the installer's own check); an older one without a "
                 "whole-file check has only its entries checked.\n"
                 "Exit status: 0 every entry sound, 1 an entry damaged or not checked, or the installer "
                 "cannot be read or is damaged, 2 bad usage.");

    CLI::App *extract = app.add_subcommand("extract", "Extract the entries without running the installer");
    extract->add_option("INSTALLER", installer, "Installer file")->required();
    extract->add_option("MEMBER", members,
                        "Entries to extract, by their paths in either case: SAVES\\SLOT1.DAT or saves/slot1.dat "
                        "(default: all)");
    extract->add_option("-d,--directory", directory, "Directory to extract into, made when missing")
        ->option_text("DIR")
        ->required();
    extract->add_flag("--force", force, "Replace files that exist already (default: keep them and fail)");
    extract->footer("The installer's folders are made beneath DIR (with members, those of the members), empty "
                    "ones too, and dated once their entries are in.\n"
                    "Exit status: 0 every entry asked for written, 1 an entry was kept, failed its check or "
                    "could not be written, a folder could not be made, a MEMBER is not in the installer, or the "
                    "installer cannot be read or is damaged, 2 bad usage.");

    CLI::App *stubs = app.add_subcommand("stubs", "List the stubs by name, with their files and sizes");
    stubs->footer("Exit status: 0 listed.");

    PreviewOptions preview_options;
    CLI::App *preview = app.add_subcommand("preview", "Show an installer's screens, or write them as PNG files");
    preview->add_option("INSTALLER", preview_options.input, "Installer file, or a description (.toml) to build one from")
        ->required();
    preview->add_option("-o,--output", preview_options.directory,
                        "Directory for one PNG file per screen, made when missing (default: printed here)")
        ->option_text("DIR");
    std::string screens;
    for (const std::string &screen : preview_screen_choices())
        screens += (screens.empty() ? "" : ", ") + screen;
    preview->add_option("--screen", preview_options.screen, "Only this screen: " + screens + " (default: all)")
        ->option_text("NAME")
        ->check(CLI::IsMember(preview_screen_choices()));
    preview->footer("Exit status: 0 shown or written, 1 the input cannot be used, a screen asked for is never "
                    "shown, or a file cannot be written, 2 bad usage.");

    TryOptions try_options;
    CLI::App *try_command = app.add_subcommand(
        "try", "Run an installer as its users will, on a new drive C: (DOS ones in DOSBox, Linux ones here)");
    try_command->add_option("INSTALLER", try_options.installer, "Installer file")->required();
    try_command->add_option("ARGS", try_options.arguments, "The installer's own arguments, after --");
    CLI::Option *keep = try_command->add_option(
        "--keep", try_options.keep, "Keep drive C: in this new or empty folder (default: a temporary one, removed)");
    keep->option_text("DIR");
    try_command
        ->add_option("--drive", try_options.drive,
                     "Run on this existing folder as drive C: as it is (one --keep kept: a reinstall)")
        ->option_text("DIR")
        ->excludes(keep);
    try_command->add_option("--timeout", try_options.timeout,
                            "Seconds until the run is stopped, 0 for never (default: " +
                                std::to_string((int)HEADLESS_TIMEOUT_SECONDS) +
                                " in DOSBox without a display, else never)")
        ->option_text("SECONDS")
        ->check(CLI::Range(0, 86400));
    try_command->footer("A DOS installer runs in DOSBox (Debian's package dosbox) from drive A:, in its window when "
                        "DISPLAY or WAYLAND_DISPLAY names a desktop (EXIT at its DOS prompt ends it), else with no "
                        "window and no keys, so it needs its options. A Linux one runs on this terminal, under "
                        "qemu-user for another architecture. Quote an argument that holds a backslash:\n"
                        "  mksfx try SETUP.EXE -- '/D:C:\\APP' /Q\n"
                        "Exit status: the installer's own (a DOS installer's errorlevel), 1 it could not be run, "
                        "2 bad usage, 128 and the signal's number when an interrupt ended the try.");

    KeygenOptions keygen_options;
    CLI::App *keygen = app.add_subcommand("keygen", "Make a key pair for signing installers: KEY and KEY.pub");
    keygen->add_option("KEY", keygen_options.key, "The secret key's file, made with mode 0600; never over a file")
        ->required();
    CLI::Option *no_password =
        keygen->add_flag("--no-password", keygen_options.no_password, "Leave the secret key unencrypted");
    keygen->add_option("--password-file", keygen_options.password_file,
                       "Encrypt the secret key with the first line of this file (default: a password asked "
                       "twice on the terminal)")
        ->option_text("FILE")
        ->excludes(no_password);
    keygen->footer("The keys are in minisign's formats: minisign verifies with KEY.pub, and mksfx signs with "
                   "a secret key that minisign -G made.\n"
                   "Exit status: 0 written, 1 a file exists already, the password cannot be had or a file cannot "
                   "be written (nothing is left), 2 bad usage.");

    std::string key_path, password_file;
    CLI::App *sign = app.add_subcommand(
        "sign", "Sign an installer, replacing its signature, or adding the records behind its entries to an "
                "older one that has none");
    sign->add_option("INSTALLER", installer, "Installer file, rewritten in place")->required();
    sign->add_option("--key", key_path, "Secret key (mksfx keygen's or minisign's)")->required();
    sign->add_option("--password-file", password_file, PASSWORD_FILE_HELP)->option_text("FILE");
    sign->footer("The signature is also written beside the installer as INSTALLER.minisig, which "
                 "minisign -Vm INSTALLER -p KEY.pub verifies.\n"
                 "Exit status: 0 signed, 1 the installer is damaged or cannot be read or written, or the key "
                 "cannot be used, 2 bad usage.");

    CLI::App *verify = app.add_subcommand(
        "verify", "Check an installer's signature over every byte, stub included, against a public key");
    verify->add_option("INSTALLER", installer, "Installer file")->required();
    verify->add_option("--key", key_path, "Public key (KEY.pub) of the signer you trust")->required();
    verify->footer("Prints the key id and the trusted comment.\n"
                   "Exit status: 0 verified, 1 not signed, signed with another key, damaged or altered, or a file "
                   "cannot be read, 2 bad usage.");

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
    if (keygen->parsed())
        return make_keys(keygen_options);
    if (sign->parsed())
        return sign_installer(key_path, password_file, installer);
    if (verify->parsed())
        return verify_installer(key_path, installer);
    return extract_installer(installer, directory, force, members);
}

} // namespace

int main(int argc, char **argv)
{
    // Whatever runs short of memory unwinds to here: an installer being
    // written removes its temporary file on the way.
    if (sodium_init() < 0) {
        fputs("mksfx: the cryptography library cannot start\n", stderr);
        return EXIT_FAILED;
    }
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        fputs("mksfx: out of memory\n", stderr);
        return EXIT_FAILED;
    }
}
