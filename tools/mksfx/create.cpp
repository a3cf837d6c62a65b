#include "tools/mksfx/create.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/mksfx/companion_files.h"
#include "tools/mksfx/console.h"
#include "tools/mksfx/folder_table.h"
#include "tools/mksfx/input_file.h"
#include "tools/mksfx/installer_image.h"
#include "tools/mksfx/pack.h"
#include "tools/mksfx/signing.h"
#include "tools/mksfx/stubs.h"
#include "version_and_limits.h"

namespace {


const char DEFAULT_STUB[] = "dos";

// Written into the never-read aux_text2 field, for `list` to show.
const char VERSION_TEXT[] = "mksfx " SFX_VERSION;
static_assert(sizeof VERSION_TEXT <= sizeof(InstallConfig::aux_text2), "the version fits aux_text2");

// The stub named by --stub, a stub's name or a path; by default the DOS
// stub. A named one is that of an installed tree (the stub directory
// relative to mksfx's own), else the one built beside mksfx.
bool find_stub(const std::string &choice, std::string *path, std::string *error)
{
    const char *file = stub_file_of(choice.empty() ? DEFAULT_STUB : choice);
    if (!file) {
        *path = choice;
        return true;
    }
    if (find_companion(file, path, error))
        return true;
    *error += "; that stub was not built (mksfx stubs lists the stubs)";
    return false;
}

struct Input {
    std::string name;        // for messages
    struct stat info;
};

// The files the installer is made from, which the output must not replace.
std::vector<Input> inputs_of(const CreateOptions &options, const BuildPlan &plan, const std::string &stub_path)
{
    std::vector<std::string> paths{stub_path};
    if (!options.request.description.empty() && options.request.description != "-")
        paths.push_back(options.request.description);
    if (!plan.welcome_path.empty())
        paths.push_back(plan.welcome_path);
    for (const PlannedFile &file : plan.files)
        if (!file.contents)
            paths.push_back(file.path);
    paths.insert(paths.end(), plan.packages.begin(), plan.packages.end());
    std::vector<Input> inputs;
    Input input;
    for (const std::string &path : paths) {
        input.name = path;
        if (stat(path.c_str(), &input.info) == 0)
            inputs.push_back(input);
    }
    input.name = "standard input";
    if (options.request.description == "-" && fstat(STDIN_FILENO, &input.info) == 0 && S_ISREG(input.info.st_mode))
        inputs.push_back(input);
    return inputs;
}

// A regular file that one of the inputs is, named in *error.
bool is_an_input(const struct stat &info, const std::vector<Input> &inputs, const std::string &output,
                 std::string *error)
{
    for (const Input &input : inputs) {
        if (input.info.st_dev == info.st_dev && input.info.st_ino == info.st_ino) {
            *error = output + ": is the same file as the input '" + input.name + "'; it would be lost";
            return true;
        }
    }
    return false;
}

// A new output's folder, which must be there: it is not made.
bool check_output_folder(const std::string &path, std::string *error)
{
    std::string folder = directory_of(path);
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) {
        *error = path + ": " +
                 (errno == ENOENT || errno == ENOTDIR ? "the folder '" + folder + "' does not exist"
                                                      : "the folder '" + folder + "': " + strerror(errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = path + ": '" + folder + "' is not a folder";
        return false;
    }
    return true;
}

// An output the installer may take the place of: a regular file that is none
// of the inputs, a symbolic link (replaced itself, never followed), or a new
// name in a folder that is there; for "-", standard output when it is not a
// terminal.
bool check_output(const std::string &path, const std::vector<Input> &inputs, std::string *error)
{
    struct stat info;
    if (path == "-") {
        if (isatty(STDOUT_FILENO)) {
            *error = "standard output is a terminal; redirect it, or name a file with -o";
            return false;
        }
        return !(fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode) &&
                 is_an_input(info, inputs, "standard output", error));
    }
    if (lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return check_output_folder(path, error);
        *error = path + ": " + strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        *error = path + ": is a folder";
        return false;
    }
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
        *error = path + ": is not a regular file (a device, FIFO or socket); it is left alone";
        return false;
    }
    return !(S_ISREG(info.st_mode) && is_an_input(info, inputs, path, error));
}

// The stub the choice names, read and checked.
bool load_stub(const std::string &choice, std::string *path, std::vector<uint8_t> *stub, std::string *error)
{
    if (!find_stub(choice, path, error))
        return false;
    std::string image, reason;
    if (!read_input_file(*path, MAX_STUB_BYTES, &image, &reason)) {
        *error = "stub '" + *path + "' cannot be read: " + reason;
        return false;
    }
    stub->assign(image.begin(), image.end());
    if (!check_stub(*stub, error)) {
        *error = "stub '" + *path + "': " + *error;
        return false;
    }
    return true;
}

// "SETUP.EXE: dos stub, 3 files, 17,612,345 bytes in, 5,123,456 bytes out
// (the files packed to 28.9%)"; "7 files and 4 folders" for a tree.
void print_summary(const std::string &output, const std::vector<uint8_t> &stub, size_t files, size_t folders,
                   uint64_t bytes_in, const InstallerWriter &installer)
{
    char ratio[64] = "";
    if (bytes_in)
        snprintf(ratio, sizeof ratio, " (the files packed to %.1f%%)",
                 100.0 * (double)installer.packed_bytes / (double)bytes_in);
    std::string tree = folders ? " and " + std::to_string(folders) + (folders == 1 ? " folder" : " folders") : "";
    fprintf(stderr, "%s: %s stub, %zu file%s%s, %s bytes in, %s bytes out%s\n",
            output == "-" ? "standard output" : output.c_str(), stub_kind(stub.data(), stub.size()).c_str(), files,
            files == 1 ? "" : "s", tree.c_str(), grouped(bytes_in).c_str(), grouped(installer.size).c_str(), ratio);
}

// Makes the installer the options describe at destination (the request's
// output, or empty to make it in an unnamed file, unchecked: installer.unnamed).
bool make_installer(const CreateOptions &options, const std::string &destination, InstallerWriter *installer,
                    std::string *error)
{
    std::string stub_path;
    std::vector<uint8_t> stub;
    if (!load_stub(options.stub_choice, &stub_path, &stub, error))
        return false;
    PlanRequest request = options.request;
    request.for_dos = stub_kind(stub.data(), stub.size()) == "dos";
    BuildPlan plan;
    if (!load_build_plan(request, &plan, error))
        return false;
    if (!options.quiet) {
        for (const std::string &warning : plan.warnings)
            fail("warning: " + warning);
        // "mygame/hi-scores~1.dat -> HI-SCO~1.DAT"
        for (const Renaming &renaming : plan.renamings)
            fprintf(stderr, "%s -> %s\n", renaming.source.c_str(), renaming.path.c_str());
    }
    if (!destination.empty() && !check_output(destination, inputs_of(options, plan, stub_path), error))
        return false;
    memcpy(plan.config.aux_text2, VERSION_TEXT, sizeof VERSION_TEXT);

    std::vector<SourceFile> sources;
    uint64_t total_bytes = 0;
    if (!find_sources(plan.files, &sources, &total_bytes, error))
        return false;
    if (plan.required_bytes_auto) {
        if (total_bytes > 0xFFFFFFFFull) {
            *error = "the files total more than 4294967295 bytes; set required_bytes yourself";
            return false;
        }
        plan.config.required_bytes = (uint32_t)total_bytes;
    }
    // Checked before anything is written, with the files as they are: only
    // the compression could keep the installer within the installer's reach.
    uint64_t end = stub.size() + MARKER_LENGTH + CONFIG_BYTES + PREAMBLE_BYTES;
    for (const SourceFile &source : sources)
        end += ENTRY_HEADER_BYTES + OUTPUT_COUNT_BYTES + source.size;
    if (end > MAX_INSTALLER_BYTES) {
        *error = "the files would make an installer of up to " + std::to_string(end) + " bytes; the installer " +
                 "reads its own file with 32-bit signed positions, so its entries must end within " +
                 std::to_string(MAX_INSTALLER_BYTES) + " bytes";
        return false;
    }
    plan.config.file_count = (int16_t)sources.size();
    // The key (and its password) before the work: a wrong one wastes none.
    SecretKey key;
    RecordsToWrite records;
    records.folder_table = folder_table_body(plan.folders, plan.files);
    if (!options.sign_key.empty() &&
        !prepare_signing(options.sign_key, options.password_file, destination, &key, &records, error))
        return false;
    if (!begin_installer(destination, stub, plan.config, installer, error))
        return false;
    PackProgress progress(!options.quiet, sources.size(), total_bytes);
    if (!pack_entries(sources, options.level, 0, *installer, progress, error)) {
        progress.clear();
        abandon_installer(*installer);
        return false;
    }
    progress.clear();
    Signature detached;
    if (!finish_installer(*installer, records, &detached, error) ||
        (records.key && !write_detached_signature(destination, detached, error)))
        return false;
    if (!destination.empty() && !options.quiet) {
        print_summary(destination, stub, sources.size(), plan.folders.size(), total_bytes, *installer);
        if (records.key)
            fprintf(stderr, "%s: signed with key %s; the signature also in %s.minisig\n", destination.c_str(),
                    key_id_text(key.key_id).c_str(), destination.c_str());
    }
    return true;
}

} // namespace

int create_installer(const CreateOptions &options)
{
    InstallerWriter installer;
    std::string error;
    if (!make_installer(options, options.request.output, &installer, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

int create_unnamed(const CreateOptions &options, std::string *error)
{
    InstallerWriter installer;
    return make_installer(options, "", &installer, error) ? installer.unnamed : -1;
}
