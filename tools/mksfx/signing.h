// `mksfx keygen`, `sign` and `verify`, and the signing that `create --sign`
// does: Ed25519 keys and signatures in minisign's formats, an installer's
// signature embedded as its last record and also written beside it as
// INSTALLER.minisig.
#ifndef TOOLS_MKSFX_SIGNING_H
#define TOOLS_MKSFX_SIGNING_H

#include <string>

#include "tools/mksfx/payload_records.h"
#include "tools/mksfx/signature_files.h"

struct KeygenOptions {
    std::string key;             // the secret key's file; the public key goes to it with ".pub"
    std::string password_file;   // empty: the password is asked on the terminal
    bool no_password = false;
};

// The secret key read (its password from password_file, else the terminal)
// into *key, and records set to sign the installer at path with it.
bool prepare_signing(const std::string &key_path, const std::string &password_file, const std::string &path,
                     SecretKey *key, RecordsToWrite *records, std::string *error);

// The detached signature, written as path.minisig beside the installer.
bool write_detached_signature(const std::string &path, const Signature &signature, std::string *error);

// Each gives the command's exit code (console.h).
int make_keys(const KeygenOptions &options);
int sign_installer(const std::string &key_path, const std::string &password_file, const std::string &path);
int verify_installer(const std::string &public_key_path, const std::string &path);

#endif
