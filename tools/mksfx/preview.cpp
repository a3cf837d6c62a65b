#include "tools/mksfx/preview.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "encoder/lh5_encoder.h"
#include "installer/payload.h"
#include "tools/mksfx/ansi_screen.h"
#include "tools/mksfx/companion_files.h"
#include "tools/mksfx/console.h"
#include "tools/mksfx/cp437_text.h"
#include "tools/mksfx/create.h"
#include "tools/mksfx/input_file.h"
#include "tools/mksfx/installer_image.h"
#include "tools/preview/screens.h"

namespace {

const char PREVIEW_PROGRAM[] = "sfx-preview";
const char CONSOLE_SCREEN[] = "console";

struct Screen {
    std::string name;
    std::vector<uint8_t> page;   // SCREEN_BYTES
};

// What sfx-preview gives: the screens and the closing lines of a run, or a
// picture of 640x400 cells' pixels.
enum {
    MAX_CONSOLE_BYTES = 64 * 1024,
    MAX_PNG_BYTES = 4 * 1024 * 1024,
};

// Runs sfx-preview (with option, when not null) with input as its standard
// input and gives what it wrote on its standard output, up to limit bytes.
bool run_preview_program(const char *option, int input, size_t limit, std::string *output, std::string *error)
{
    std::string program;
    if (!find_companion(PREVIEW_PROGRAM, &program, error)) {
        // Installed, the previewer and its image libraries are a package of their own.
        *error += "; install the package sfx-preview";
        return false;
    }
    int from_child[2];
    if (pipe2(from_child, O_CLOEXEC) != 0)
        return *error = std::string("pipe: ") + strerror(errno), false;
    pid_t child = fork();
    if (child == 0) {
        dup2(input, STDIN_FILENO);
        dup2(from_child[1], STDOUT_FILENO);
        execl(program.c_str(), program.c_str(), option, (char *)nullptr);
        _exit(127);
    }
    close(from_child[1]);
    if (child < 0) {
        close(from_child[0]);
        return *error = std::string("fork: ") + strerror(errno), false;
    }
    std::string reason;
    bool received = read_input_stream(from_child[0], limit, output, &reason);
    close(from_child[0]);
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !received) {
        *error = program + (option ? " could not draw the picture" : " could not show the installer's screens");
        return false;
    }
    return true;
}

// The screens sfx-preview found, in order; the console last, its lines as
// DOS shows them on a cleared screen when console_picture is set (else its
// page is left blank: on a terminal the lines are printed). *missing names
// the screens the installer never showed.
bool decode_output(const std::string &output, bool console_picture, std::vector<Screen> *screens,
                   std::string *console, std::vector<std::string> *missing, std::string *error)
{
    const size_t record = 1 + SCREEN_BYTES;
    if (output.size() < record * PREVIEW_SCREEN_COUNT) {
        *error = std::string(PREVIEW_PROGRAM) + " gave no screens";
        return false;
    }
    for (int i = 0; i < PREVIEW_SCREEN_COUNT; ++i) {
        const uint8_t *at = (const uint8_t *)output.data() + i * record;
        if (at[0] == 1)
            screens->push_back({preview_screen_names[i], std::vector<uint8_t>(at + 1, at + record)});
        else
            missing->push_back(preview_screen_names[i]);
    }
    console->assign(output.begin() + record * PREVIEW_SCREEN_COUNT, output.end());
    std::vector<uint8_t> page(SCREEN_BYTES);
    if (console_picture && !ansi_to_screen(*console, page.data(), error)) {
        *error = "the closing lines cannot be shown: " + *error;
        return false;
    }
    screens->push_back({CONSOLE_SCREEN, page});
    return true;
}

// PC colours run black, blue, green, cyan, red, magenta, brown, grey; ANSI
// ones black, red, green, yellow, blue, magenta, cyan, white.
std::string sgr_of(uint8_t attribute)
{
    static const char ansi_of_pc[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
    std::string sequence = "\x1b[0;";
    sequence += attribute & 0x08 ? "9" : "3";
    sequence += ansi_of_pc[attribute & 7];
    sequence += ";4";
    sequence += ansi_of_pc[(attribute >> 4) & 7];
    sequence += attribute & 0x80 ? ";5m" : "m";
    return sequence;
}

void print_page(const std::vector<uint8_t> &page)
{
    std::string out;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        int last = -1;
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            const uint8_t *cell = &page[(row * SCREEN_COLUMNS + column) * 2];
            if (cell[1] != last)
                out += sgr_of(cell[1]);
            last = cell[1];
            out += cp437_to_utf8((const char *)cell, 1);
        }
        out += "\x1b[0m\n";
    }
    fwrite(out.data(), 1, out.size(), stdout);
}

// The page as a PNG picture (drawn by sfx-preview), written through a new
// temporary file renamed over path.
bool write_png(const std::vector<uint8_t> &page, const std::string &path, std::string *error)
{
    // The page fits a pipe's buffer: it is all written before sfx-preview starts.
    int to_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0)
        return *error = std::string("pipe: ") + strerror(errno), false;
    bool sent = write_all(to_child[1], page.data(), page.size());
    close(to_child[1]);
    std::string png;
    bool drawn = sent && run_preview_program("--png", to_child[0], MAX_PNG_BYTES, &png, error);
    close(to_child[0]);
    if (!drawn) {
        if (!sent)
            *error = std::string("pipe: ") + strerror(errno);
        return false;
    }
    std::string temporary = path + ".XXXXXX";
    int descriptor = mkstemp(&temporary[0]);
    bool ok = descriptor >= 0 && write_all(descriptor, png.data(), png.size());
    ok = descriptor >= 0 && close(descriptor) == 0 && ok;
    ok = ok && chmod(temporary.c_str(), 0644) == 0 && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        *error = path + ": cannot be written: " + strerror(errno);
        if (descriptor >= 0)
            unlink(temporary.c_str());
    }
    return ok;
}

bool is_description(const std::string &input)
{
    return input.size() > 5 && strcasecmp(input.c_str() + input.size() - 5, ".toml") == 0;
}

// The installer, opened and checked to hold a payload; a description's made
// into an unnamed file as `mksfx create` makes it, named after the
// description. Its descriptor, the caller's to close, or -1 with *error.
int installer_of(const std::string &input, std::string *error)
{
    if (is_description(input)) {
        CreateOptions options;
        options.request.description = input;
        size_t slash = input.rfind('/');
        std::string stem = input.substr(slash == std::string::npos ? 0 : slash + 1);
        options.request.output = stem.substr(0, stem.size() - 5) + ".EXE";
        options.level = LH5_MIN_LEVEL;   // the screens do not depend on it
        return create_unnamed(options, error);
    }
    InstallerReader reader;
    if (!open_installer(input, &reader, error))
        return -1;
    int descriptor = reader.descriptor;
    reader.descriptor = -1;
    return descriptor;
}

} // namespace

std::vector<std::string> preview_screen_choices()
{
    std::vector<std::string> names(preview_screen_names, preview_screen_names + PREVIEW_SCREEN_COUNT);
    names.push_back(CONSOLE_SCREEN);
    return names;
}

int preview_installer(const PreviewOptions &options)
{
    std::string error, output;
    int installer = installer_of(options.input, &error);
    bool shown = installer >= 0 && run_preview_program(nullptr, installer,
                                                       PREVIEW_SCREEN_COUNT * (1 + SCREEN_BYTES) + MAX_CONSOLE_BYTES,
                                                       &output, &error);
    if (installer >= 0)
        close(installer);
    if (!shown) {
        fail(error);
        return EXIT_FAILED;
    }
    std::vector<Screen> screens;
    std::vector<std::string> missing;
    std::string console;
    bool console_picture = !options.directory.empty() && (options.screen.empty() || options.screen == CONSOLE_SCREEN);
    if (!decode_output(output, console_picture, &screens, &console, &missing, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    for (const std::string &name : missing) {
        if (options.screen.empty() || options.screen == name)
            fail("the installer does not show the " + name + " screen with the default answers" +
                 (name == "done" ? "" : " (it needs an entry with data)"));
        if (options.screen == name)
            return EXIT_FAILED;
    }
    std::error_code made;
    if (!options.directory.empty() && !std::filesystem::is_directory(options.directory) &&
        !std::filesystem::create_directories(options.directory, made)) {
        fail(options.directory + ": cannot be made: " + (made ? made.message() : "something else is in the way"));
        return EXIT_FAILED;
    }
    for (const Screen &screen : screens) {
        if (!options.screen.empty() && options.screen != screen.name)
            continue;
        if (!options.directory.empty()) {
            if (!write_png(screen.page, options.directory + "/" + screen.name + ".png", &error)) {
                fail(error);
                return EXIT_FAILED;
            }
        } else if (screen.name == CONSOLE_SCREEN) {
            printf("%s\n%s", screen.name.c_str(), cp437_console_text(console).c_str());
        } else {
            printf("%s\n", screen.name.c_str());
            fflush(stdout);
            print_page(screen.page);
        }
    }
    return fflush(stdout) == 0 ? EXIT_OK : EXIT_FAILED;
}
