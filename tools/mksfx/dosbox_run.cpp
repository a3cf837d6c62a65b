#include "tools/mksfx/dosbox_run.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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

// The helper drive holds the batch file and what it leaves: the errorlevel
// and, without a window, the installer's standard output.
const char HELPER_DRIVE = 'Y';
const char BATCH_NAME[] = "TRY.BAT";
const char STATUS_NAME[] = "STATUS.TXT";
const char OUTPUT_NAME[] = "OUTPUT.TXT";
const char LOG_NAME[] = "dosbox.log";

// DOSBox's configuration: a 386 with VGA as fast as the host allows, no
// sound, no serial ports; the autoexec mounts the two drives and runs the
// batch file.
std::string configuration(const std::string &drive, const std::string &helper)
{
    return std::string("[sdl]\nfullscreen=false\noutput=surface\n"
                       "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
                       "[cpu]\ncore=auto\ncputype=auto\ncycles=max\n"
                       "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
                       "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\n"
                       "[joystick]\njoysticktype=none\n[serial]\nserial1=disabled\nserial2=disabled\n"
                       "[autoexec]\n") +
           "mount c \"" + drive + "\"\nmount " + HELPER_DRIVE + " \"" + helper + "\"\nc:\ncd \\\nCALL " + HELPER_DRIVE +
           ":\\" + BATCH_NAME + "\nexit\n";
}

// The batch file: the installer, then its errorlevel as a number. A line's
// redirection is made even when its IF is false, so the ladder only sets a
// variable and one line at its end writes it.
std::string batch_file(const DosboxRun &run)
{
    const std::string helper = std::string(1, HELPER_DRIVE) + ":\\";
    std::string text = "@ECHO OFF\r\nC:\\" + run.name + (run.tail.empty() ? "" : " " + run.tail);
    text += run.window ? "\r\n" : "> " + helper + OUTPUT_NAME + "\r\n";
    for (int level = 0; level < 256; ++level)
        text += "IF ERRORLEVEL " + std::to_string(level) + " SET E=" + std::to_string(level) + "\r\n";
    text += "ECHO %E%> " + helper + STATUS_NAME + "\r\n";
    // With a window, its last lines stay until a key is pressed.
    if (run.window)
        text += "ECHO " + run.name + " exited with errorlevel %E%.\r\nPAUSE\r\n";
    return text;
}

bool write_text_file(const std::string &path, const std::string &text, std::string *error)
{
    return write_new_file(path, 0644, [&](int file) { return write_all(file, text.data(), text.size()); }, error);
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
        if ((unsigned char)c < 0x20 || c == 0x7F || strchr("<>|%", c)) {
            *error = std::string("the installer's arguments hold '") + cp437_to_utf8(&c, 1) +
                     "', which DOS's shell would not pass on from a batch file line (a redirection, a pipe, a "
                     "variable or a control code)";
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

bool run_in_dosbox(const DosboxRun &run, InterruptHold &hold, int *errorlevel, std::string *error)
{
    // Everything DOSBox is given or leaves, removed with it at the end.
    ScratchFolder helper;
    if (!make_scratch_folder("mksfx-dosbox", &helper, error))
        return false;
    // DOSBox reads the paths from its configuration between quotes, one to a line.
    for (const std::string &path : {run.drive, helper.path}) {
        if (path.find_first_of("\"\r\n") != std::string::npos) {
            *error = path + ": DOSBox cannot mount a folder whose path holds a quote or a line end";
            return false;
        }
    }
    const std::string conf = helper.path + "/dosbox.conf", log = helper.path + "/" + LOG_NAME;
    if (!write_text_file(conf, configuration(run.drive, helper.path), error) ||
        !write_text_file(helper.path + "/" + BATCH_NAME, batch_file(run), error))
        return false;
    int log_file = open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (log_file < 0) {
        *error = log + ": cannot be written: " + strerror(errno);
        return false;
    }
    ChildRun child;
    child.argv = {run.dosbox, "-conf", conf};
    child.directory = helper.path;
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
    std::string status, output, reason;
    bool ended = read_input_file(helper.path + "/" + STATUS_NAME, MAX_HELPER_FILE_BYTES, &status, &reason);
    if (!run.window && read_input_file(helper.path + "/" + OUTPUT_NAME, MAX_HELPER_FILE_BYTES, &output, &reason)) {
        std::string text = cp437_console_text(output);
        fwrite(text.data(), 1, text.size(), stdout);
        fflush(stdout);
    }
    char *number_end = nullptr;
    long level = ended ? strtol(status.c_str(), &number_end, 10) : -1;
    if (ended && number_end != status.c_str() && level >= 0 && level <= 255) {
        *errorlevel = (int)level;
        return true;
    }
    if (end.timed_out)
        *error = "DOSBox was stopped after " + std::to_string(run.timeout) + " seconds: the installer had not ended" +
                 (run.window ? "" : " (without a window it takes no keys; --timeout gives it longer)");
    else
        *error = "DOSBox ended " +
                 (!end.exited ? "by signal " + std::to_string(end.code)
                  : end.code   ? "with status " + std::to_string(end.code)
                               : std::string(run.window ? "(its window closed?)" : "")) +
                 " before the installer did; its last lines:\n" + log_tail(log);
    return false;
}
