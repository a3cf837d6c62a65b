// Passwords for secret keys: from the terminal with echo off, or from the
// first line of a file for unattended use. Never shown, logged or kept: the
// text is wiped when the Password goes.
#ifndef TOOLS_MKSFX_PASSWORD_H
#define TOOLS_MKSFX_PASSWORD_H

#include <stddef.h>

#include <string>

struct Password {
    char text[1024];
    size_t length = 0;

    Password() = default;
    Password(const Password &) = delete;
    Password &operator=(const Password &) = delete;
    ~Password();
};

// The password from file (its first line, without the line end) or, for an
// empty file name, asked for on the terminal (twice when confirm is set, the
// two must match). False with *error when there is no terminal to ask on, the
// file cannot be read, or the password is empty.
bool get_password(const std::string &file, bool confirm, Password *password, std::string *error);

#endif
