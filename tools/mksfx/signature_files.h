// Keys and signatures in minisign's formats: Ed25519 keys with an 8-byte key
// id, the secret key encrypted with a password through scrypt, signatures
// over the BLAKE2b-512 hash of the signed bytes with a signed trusted comment.
#ifndef TOOLS_MKSFX_SIGNATURE_FILES_H
#define TOOLS_MKSFX_SIGNATURE_FILES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tools/mksfx/password.h"

constexpr size_t KEY_ID_BYTES = 8;
constexpr size_t SIGNATURE_BYTES = 64;
constexpr size_t HASH_BYTES = 64;   // BLAKE2b-512, what a prehashed signature signs

struct PublicKey {
    uint8_t key_id[KEY_ID_BYTES];
    uint8_t key[32];
};

struct SecretKey {
    uint8_t key_id[KEY_ID_BYTES];
    uint8_t key[64];   // its last 32 bytes are the public key

    SecretKey() = default;
    SecretKey(const SecretKey &) = delete;
    SecretKey &operator=(const SecretKey &) = delete;
    ~SecretKey();
};

struct Signature {
    uint8_t key_id[KEY_ID_BYTES];
    uint8_t signature[SIGNATURE_BYTES];   // of the hash
    std::string trusted_comment;          // without a line end
    uint8_t global_signature[SIGNATURE_BYTES];   // of signature followed by trusted_comment
};

// The key id as minisign prints it: a 64-bit number in hexadecimal.
std::string key_id_text(const uint8_t key_id[KEY_ID_BYTES]);

// A public key file; false with *error naming it.
bool read_public_key(const std::string &path, PublicKey *key, std::string *error);

// A secret key file, decrypted with the password (from password_file, else
// the terminal) when it has one; false with *error naming it, also for a
// wrong password.
bool read_secret_key(const std::string &path, const std::string &password_file, SecretKey *key, std::string *error);

// A new key pair as the two files' text; the secret key encrypted with the
// password, or not when password is null.
bool make_key_pair(const Password *password, std::string *secret_text, std::string *public_text, PublicKey *key,
                   std::string *error);

// The prehashed signature of hash, with its trusted comment signed too.
void sign_hash(const SecretKey &key, const uint8_t hash[HASH_BYTES], const std::string &trusted_comment,
               Signature *signature);

// Whether signature is key's over hash, trusted comment included; false
// with *error saying what does not hold.
bool verify_hash(const PublicKey &key, const uint8_t hash[HASH_BYTES], const Signature &signature,
                 std::string *error);

// The four lines of a detached signature file.
std::string detached_signature_text(const Signature &signature);

// The trusted comment of a signature made now: the file's name and, from
// SOURCE_DATE_EPOCH alone, a timestamp, so that signing stays reproducible.
// False with *error when SOURCE_DATE_EPOCH is no number of seconds or the
// name holds a line end.
bool trusted_comment_for(const std::string &path, std::string *comment, std::string *error);

#endif
