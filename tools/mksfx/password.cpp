#include "tools/mksfx/password.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <sodium.h>

#include "tools/mksfx/input_file.h"
#include "tools/mksfx/installer_image.h"

Password::~Password()
{
    sodium_memzero(text, sizeof text);
}

namespace {

// The terminal's settings while echo is off, for an interrupt to put back.
int echo_terminal = -1;
struct termios echo_settings;

const int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restore_echo(int signal_number)
{
    if (echo_terminal >= 0)
        tcsetattr(echo_terminal, TCSAFLUSH, &echo_settings);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// One line from the terminal with echo off; false with *error.
bool ask_terminal(int terminal, const char *prompt, Password *password, std::string *error)
{
    struct termios quiet;
    if (tcgetattr(terminal, &echo_settings) != 0) {
        *error = std::string("the terminal cannot be set for a password: ") + strerror(errno);
        return false;
    }
    quiet = echo_settings;
    quiet.c_lflag &= ~(tcflag_t)ECHO;
    quiet.c_lflag |= ECHONL;
    echo_terminal = terminal;
    // The handlers before are put back afterwards; an ignored signal stays ignored.
    struct sigaction before[4] = {}, restoring = {};
    restoring.sa_handler = restore_echo;
    for (int i = 0; i < 4; ++i)
        if (sigaction(INTERRUPTS[i], nullptr, &before[i]) == 0 && before[i].sa_handler != SIG_IGN)
            sigaction(INTERRUPTS[i], &restoring, nullptr);
    write_all(terminal, prompt, strlen(prompt));
    bool ok = tcsetattr(terminal, TCSAFLUSH, &quiet) == 0;
    password->length = 0;
    bool ended = false;
    while (ok && !ended) {
        char c;
        ssize_t got = read(terminal, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n') {
            ended = true;
        } else if (password->length + 1 < sizeof password->text) {
            password->text[password->length++] = c;
        } else {
            *error = "the password is longer than " + std::to_string(sizeof password->text - 1) + " bytes";
            ok = false;
        }
        sodium_memzero(&c, sizeof c);
    }
    tcsetattr(terminal, TCSAFLUSH, &echo_settings);
    echo_terminal = -1;
    for (int i = 0; i < 4; ++i)
        sigaction(INTERRUPTS[i], &before[i], nullptr);
    return ok;
}

bool from_terminal(bool confirm, Password *password, std::string *error)
{
    int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        *error = "there is no terminal to ask for the password on; give --password-file FILE";
        return false;
    }
    bool ok = ask_terminal(terminal, "Password: ", password, error);
    if (ok && confirm) {
        Password again;
        ok = ask_terminal(terminal, "Password (again): ", &again, error);
        if (ok && (again.length != password->length || memcmp(again.text, password->text, again.length) != 0)) {
            *error = "the two passwords differ";
            ok = false;
        }
    }
    close(terminal);
    return ok;
}

bool from_file(const std::string &file, Password *password, std::string *error)
{
    std::string bytes, reason;
    bool ok = read_input_file(file, 64 * 1024, &bytes, &reason);
    if (!ok) {
        *error = "password file '" + file + "' cannot be read: " + reason;
    } else {
        size_t length = bytes.find_first_of("\r\n");
        length = length == std::string::npos ? bytes.size() : length;
        ok = length < sizeof password->text;
        if (ok) {
            memcpy(password->text, bytes.data(), length);
            password->length = length;
        } else {
            *error = "password file '" + file + "': the password is longer than " +
                     std::to_string(sizeof password->text - 1) + " bytes";
        }
    }
    if (!bytes.empty())
        sodium_memzero(&bytes[0], bytes.size());
    return ok;
}

} // namespace

bool get_password(const std::string &file, bool confirm, Password *password, std::string *error)
{
    if (!(file.empty() ? from_terminal(confirm, password, error) : from_file(file, password, error)))
        return false;
    if (password->length == 0) {
        *error = "the password is empty";
        return false;
    }
    return true;
}
