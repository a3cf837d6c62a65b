#include "tools/mksfx/dosbox_run.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "tools/mksfx/cp437_text.h"
#include "tools/mksfx/input_file.h"
#include "tools/mksfx/installer_image.h"
#include "tools/mksfx/try_files.h"

const char DOSBOX_PACKAGE[] = "dosbox";

namespace {

enum {
    MAX_TAIL_CHARACTERS = 126,   // what DOS passes in the program segment prefix
    MAX_HELPER_FILE_BYTES = 1024 * 1024,
    LOG_LINES_SHOWN = 10,
};

// DOSBox starts in the helper folder and finds everything there by these
// relative names, so that no host path goes through its shell, which would
// expand a % in one and stop at a quote or a line end: "a" holds the
// installer, "c" links to the drive, "y" is the helper drive with the batch
// file, the command it shows, and what it leaves (the errorlevel and,
// without a window, the installer's standard output and the DOS screen).
const char INSTALLER_FOLDER[] = "a";
const char DRIVE_LINK[] = "c";
const char HELPER_FOLDER[] = "y";
const char CONFIGURATION_NAME[] = "dosbox.conf";
const char LOG_NAME[] = "dosbox.log";
const char BATCH_NAME[] = "TRY.BAT";
const char COMMAND_NAME[] = "COMMAND.TXT";
const char STATUS_NAME[] = "STATUS.TXT";
const char OUTPUT_NAME[] = "OUTPUT.TXT";
const char SCREEN_PROGRAM_NAME[] = "SCREEN.COM";
const char SCREEN_NAME[] = "SCREEN.BIN";

// SCREEN.COM writes the text screen (80x25 cells at B800:0000, where
// DOSBox's VGA keeps it) to its standard output.
const unsigned char SCREEN_PROGRAM[] = {
    0xB8, 0x00, 0xB8,  // mov ax, 0B800h
    0x8E, 0xD8,        // mov ds, ax
    0x31, 0xD2,        // xor dx, dx
    0xB9, 0xA0, 0x0F,  // mov cx, 4000
    0xBB, 0x01, 0x00,  // mov bx, 1
    0xB4, 0x40,        // mov ah, 40h: write to a handle
    0xCD, 0x21,        // int 21h
    0xB8, 0x00, 0x4C,  // mov ax, 4C00h: end with errorlevel 0
    0xCD, 0x21,        // int 21h
};

// DOSBox's configuration: a 386 with VGA as fast as the host allows, no
// sound, no serial ports. The autoexec mounts the drives and clears
// DOSBox's banner away, unseen, before the batch file runs; with a window
// the user's DOS prompt follows it, without the helper drive.
std::string configuration(bool window)
{
    return std::string("[sdl]\nfullscreen=false\noutput=surface\n"
                       "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
                       "[cpu]\ncore=auto\ncputype=auto\ncycles=max\n"
                       "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
                       "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\n"
                       "[joystick]\njoysticktype=none\n[serial]\nserial1=disabled\nserial2=disabled\n"
                       "[autoexec]\n@ECHO OFF\n") +
           "MOUNT A " + INSTALLER_FOLDER + " > NUL\nMOUNT C " + DRIVE_LINK + " > NUL\nMOUNT Y " + HELPER_FOLDER +
           " > NUL\nC:\nCLS\nCALL Y:\\" + BATCH_NAME + "\n" + (window ? "MOUNT -U Y > NUL\n" : "EXIT\n");
}

// Text as a batch file line holds it: a % doubled, so that it stays itself.
std::string batch_text(const std::string &text)
{
    std::string escaped;
    for (char c : text)
        escaped += c == '%' ? "%%" : std::string(1, c);
    return escaped;
}

// What a DOS machine shows after the user has typed the command at its
// prompt in C:\.
std::string typed_command(const DosboxRun &run)
{
    return "C:\\>" + dos_command_line(run) + "\r\n";
}

// The batch file: the installer, then its errorlevel as a number. A line's
// redirection is made even when its IF is false, so the ladder only sets a
// variable and one line at its end writes it. With a window, the command is
// shown as typed (a file's text, which the batch language leaves alone) and
// a blank line follows the installer's, as DOS's prompt does; without one,
// its standard output goes to a file (the redirection first, where a quote
// in the arguments cannot hide it) and the screen is kept after it.
std::string batch_file(const DosboxRun &run)
{
    const std::string helper = "Y:\\";
    std::string text = "@ECHO OFF\r\n";
    if (run.window)
        text += "TYPE " + helper + COMMAND_NAME + "\r\n" + batch_text(dos_command_line(run)) + "\r\nECHO.\r\n";
    else
        text += "> " + helper + OUTPUT_NAME + " " + batch_text(dos_command_line(run)) + "\r\n";
    for (int level = 0; level < 256; ++level)
        text += "IF ERRORLEVEL " + std::to_string(level) + " SET E=" + std::to_string(level) + "\r\n";
    text += "ECHO %E%> " + helper + STATUS_NAME + "\r\n";
    if (!run.window)
        text += helper + SCREEN_PROGRAM_NAME + " > " + helper + SCREEN_NAME + "\r\n";
    return text;
}

bool write_helper_file(const std::string &path, const std::string &bytes, std::string *error)
{
    return write_new_file(path, 0644, [&](int file) { return write_all(file, bytes.data(), bytes.size()); }, error);
}

bool make_folder(const std::string &path, std::string *error)
{
    if (mkdir(path.c_str(), 0755) == 0)
        return true;
    *error = path + ": cannot be made: " + strerror(errno);
    return false;
}

// DOSBox's last lines, for a run that went wrong.
std::string log_tail(const std::string &path)
{
    std::string text, reason;
    if (!read_input_file(path, MAX_HELPER_FILE_BYTES, &text, &reason))
        return "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    size_t start = text.size();
    for (int lines = 0; start > 0 && lines < LOG_LINES_SHOWN; --start)
        if (text[start - 1] == '\n')
            ++lines;
    return text.substr(start == 0 ? 0 : start + 1);
}

// The characters of a text screen's rows, each without its trailing blanks,
// up to the last row that holds something.
std::string screen_text(const std::string &screen)
{
    std::string text, pending;
    for (size_t row = 0; row < SCREEN_ROWS; ++row) {
        std::string line;
        for (size_t column = 0; column < SCREEN_COLUMNS; ++column)
            line += screen[row * SCREEN_ROW_BYTES + column * 2];
        line.erase(line.find_last_not_of(std::string(" \0", 2)) + 1);
        pending += cp437_to_utf8(line.data(), line.size()) + "\n";
        if (!line.empty()) {
            text += pending;
            pending.clear();
        }
    }
    return text;
}

// Writes what the installer printed where mksfx prints; a pipe closed by
// its reader takes nothing more, which is no failure of the run.
void print_text(FILE *stream, const std::string &text)
{
    if (fwrite(text.data(), 1, text.size(), stream) != text.size() || fflush(stream) != 0) {
        if (errno != EPIPE)
            fprintf(stderr, "mksfx: the installer's output cannot be written: %s\n", strerror(errno));
        clearerr(stream);
    }
}

// Prints what the installer left without a window: its standard output,
// then the rest of what the DOS screen shows (its errors on handle 2, what
// it wrote on the screen itself).
void print_dos_console(const std::string &helper)
{
    std::string output, screen, reason;
    if (read_input_file(helper + "/" + OUTPUT_NAME, MAX_HELPER_FILE_BYTES, &output, &reason))
        print_text(stdout, cp437_console_text(output));
    if (read_input_file(helper + "/" + SCREEN_NAME, MAX_HELPER_FILE_BYTES, &screen, &reason) &&
        screen.size() == SCREEN_BYTES)
        print_text(stderr, screen_text(screen));
}

} // namespace

bool dos_command_tail(const std::vector<std::string> &arguments, std::string *tail, std::string *error)
{
    std::string joined;
    for (const std::string &argument : arguments)
        joined += (joined.empty() ? "" : " ") + argument;
    size_t column;
    if (!utf8_to_cp437(joined, tail, &column)) {
        *error = "the installer's arguments: character " + std::to_string(column) +
                 " is not a printable code page 437 character";
        return false;
    }
    for (char c : *tail) {
        if ((unsigned char)c < 0x20 || c == 0x7F || strchr("<>|", c)) {
            *error = std::string("the installer's arguments hold '") + cp437_to_utf8(&c, 1) +
                     "', which DOS's shell would not pass on from a batch file line (a redirection, a pipe or a "
                     "control code)";
            return false;
        }
    }
    if (tail->size() > MAX_TAIL_CHARACTERS) {
        *error = "the installer's arguments take " + std::to_string(tail->size()) + " characters; DOS passes at most " +
                 std::to_string((int)MAX_TAIL_CHARACTERS);
        return false;
    }
    return true;
}

std::string dos_command_line(const DosboxRun &run)
{
    return "A:\\" + run.name + (run.tail.empty() ? "" : " " + run.tail);
}

bool run_in_dosbox(const DosboxRun &run, InterruptHold &hold, int *errorlevel, std::string *error)
{
    // Everything DOSBox is given or leaves, removed with it at the end; the
    // link to the drive goes, never what it links to.
    ScratchFolder folder;
    if (!make_scratch_folder("mksfx-dosbox", &folder, error))
        return false;
    const std::string installers = folder.path + "/" + INSTALLER_FOLDER, helper = folder.path + "/" + HELPER_FOLDER,
                      link = folder.path + "/" + DRIVE_LINK, log = folder.path + "/" + LOG_NAME;
    if (symlink(run.drive.c_str(), link.c_str()) != 0) {
        *error = link + ": cannot be made: " + strerror(errno);
        return false;
    }
    const std::string screen_program((const char *)SCREEN_PROGRAM, sizeof SCREEN_PROGRAM);
    if (!make_folder(installers, error) || !make_folder(helper, error) ||
        !copy_to_new_file(run.installer, installers + "/" + run.name, 0755, error) ||
        !write_helper_file(folder.path + "/" + CONFIGURATION_NAME, configuration(run.window), error) ||
        !write_helper_file(helper + "/" + BATCH_NAME, batch_file(run), error) ||
        !(run.window ? write_helper_file(helper + "/" + COMMAND_NAME, typed_command(run), error)
                     : write_helper_file(helper + "/" + SCREEN_PROGRAM_NAME, screen_program, error)))
        return false;
    int log_file = open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (log_file < 0) {
        *error = log + ": cannot be written: " + strerror(errno);
        return false;
    }
    ChildRun child;
    child.argv = {run.dosbox, "-conf", CONFIGURATION_NAME};
    child.directory = folder.path;
    // SDL would fall back from a desktop it cannot reach to drawing in the
    // terminal, with no keys to end the run: the window is X11's (XWayland's
    // on Wayland) or none.
    child.environment = {"SDL_AUDIODRIVER=dummy", run.window ? "SDL_VIDEODRIVER=x11" : "SDL_VIDEODRIVER=dummy"};
    child.output = log_file;
    child.no_input = true;
    child.timeout = run.timeout;
    ChildEnd end;
    bool started = run_child(child, hold, &end, error);
    close(log_file);
    if (!started)
        return false;
    std::string status, reason;
    bool ended = read_input_file(helper + "/" + STATUS_NAME, MAX_HELPER_FILE_BYTES, &status, &reason);
    if (!run.window)
        print_dos_console(helper);
    char *number_end = nullptr;
    long level = ended ? strtol(status.c_str(), &number_end, 10) : -1;
    if (ended && number_end != status.c_str() && level >= 0 && level <= 255) {
        *errorlevel = (int)level;
        return true;
    }
    if (end.timed_out)
        *error = "DOSBox was stopped after " + std::to_string(run.timeout) + (run.timeout == 1 ? " second" : " seconds") +
                 ": the installer had not ended" +
                 (run.window ? "" : " (without a window it takes no keys; --timeout gives it longer)");
    else
        *error = "DOSBox ended " +
                 (!end.exited ? "by signal " + std::to_string(end.code)
                  : end.code   ? "with status " + std::to_string(end.code)
                               : std::string(run.window ? "(its window closed?)" : "")) +
                 " before the installer did; its last lines:\n" + log_tail(log);
    return false;
}
