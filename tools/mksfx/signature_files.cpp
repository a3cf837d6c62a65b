/*
 * Turns key files into keys in memory and back, and signs or checks a hash with them. Both readers
 * go through read_key_file, which delivers a fixed number of decoded bytes that the offsets below
 * cut into fields. Making a secret key computes the checksum and then encrypts; reading decrypts
 * and then compares the checksum, so the two must change together. The same holds for sign_hash
 * and verify_hash, which build the same buffer for the second signature. Failures return false
 * with the reason in *error.
 */
#include "tools/mksfx/signature_files.h"

#include <string.h>

#include <sodium.h>

#include "tools/mksfx/input_file.h"
#include "tools/mksfx/pack.h"
#include "tools/mksfx/stored_dates.h"

namespace {

// A secret key file's bytes: "Ed", the KDF ("Sc", or two zero bytes for no
// password), "B2", the scrypt salt and limits, then the part a password
// encrypts: key id, Ed25519 secret key, and the BLAKE2b-256 checksum of "Ed",
// the key id and the secret key.
constexpr size_t SECRET_SALT_AT = 6, SECRET_OPSLIMIT_AT = 38, SECRET_MEMLIMIT_AT = 46, SECRET_KEY_ID_AT = 54;
constexpr size_t SECRET_KEY_AT = 62, SECRET_CHECKSUM_AT = 126, SECRET_FILE_BYTES = 158;
// 158 - 54 = 104 bytes: the key id (8), the secret key (64) and the checksum (32). The fields
// before them stay readable, because decrypting needs the salt and limits.
constexpr size_t ENCRYPTED_BYTES = SECRET_FILE_BYTES - SECRET_KEY_ID_AT;
constexpr size_t CHECKSUM_BYTES = 32;
constexpr size_t SALT_BYTES = 32;
// A public key file's: "Ed", key id, Ed25519 public key.
constexpr size_t PUBLIC_FILE_BYTES = 2 + KEY_ID_BYTES + 32;

// Key files hold no more than a few hundred bytes.
constexpr size_t KEY_FILE_LIMIT = 4096;

static_assert(SECRET_SALT_AT + SALT_BYTES == SECRET_OPSLIMIT_AT, "secret key layout");
static_assert(SECRET_CHECKSUM_AT + CHECKSUM_BYTES == SECRET_FILE_BYTES, "secret key layout");

// Starts at the last byte, so that bytes[0] ends up lowest: 01 02 and six zeros give 0x0201, or
// 513. Going byte by byte gives the same number on a big-endian machine.
uint64_t little_endian64(const uint8_t *bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

void put_little_endian64(uint8_t *bytes, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes[i] = (uint8_t)(value >> (8 * i));
}

std::string base64(const uint8_t *bytes, size_t length)
{
    // The macro counts the closing NUL too: 42 bytes become 56 characters but ask for 57. The
    // resize below cuts the string back to the text.
    std::string text(sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(&text[0], text.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
    text.resize(strlen(text.c_str()));
    return text;
}

// The second line of a key file, decoded into exactly length bytes; the
// first must be its untrusted comment.
bool read_key_file(const std::string &path, const char *kind, uint8_t *bytes, size_t length, std::string *error)
{
    std::string text, reason;
    if (!read_input_file(path, KEY_FILE_LIMIT, &text, &reason)) {
        *error = kind + std::string(" '") + path + "' cannot be read: " + reason;
        return false;
    }
    size_t first_end = text.find('\n');
    size_t second_end = first_end == std::string::npos ? std::string::npos : text.find('\n', first_end + 1);
    // Without a second line end, second_end is npos and the count becomes huge, which substr cuts
    // to the end of the text; a file lacking its last line end is thus still read. With no line
    // end at all the line stays empty and the length check below rejects it.
    std::string line = first_end == std::string::npos ? "" : text.substr(first_end + 1, second_end - first_end - 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    size_t decoded = 0;
    const char *end = nullptr;
    // Given an end pointer, the decoder stops at a character outside base64 without failing, so
    // end must have reached the end of the line. The decoder itself refuses more than length
    // bytes, and decoded == length refuses fewer. "Ed" is compared last, when bytes is known to be
    // filled.
    bool ok = text.compare(0, 19, "untrusted comment: ") == 0 &&
              sodium_base642bin(bytes, length, line.data(), line.size(), nullptr, &decoded, &end,
                                sodium_base64_VARIANT_ORIGINAL) == 0 &&
              end == line.data() + line.size() && decoded == length && memcmp(bytes, "Ed", 2) == 0;
    // Both may hold an unencrypted secret key. The wipe waits until here because the check above
    // still reads them.
    sodium_memzero(&text[0], text.size());
    sodium_memzero(&line[0], line.size());
    if (!ok)
        *error = kind + std::string(" '") + path + "' is not one: an untrusted comment line and a line of " +
                 std::to_string(length) + " bytes in base64 starting with \"Ed\" are expected";
    return ok;
}

// The KDF mark, salt and limits are left out of the checksum, so make_key_pair can set them after
// it is computed.
void secret_checksum(const uint8_t *key_id, const uint8_t *secret_key, uint8_t checksum[CHECKSUM_BYTES])
{
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, CHECKSUM_BYTES);
    crypto_generichash_update(&state, (const uint8_t *)"Ed", 2);
    crypto_generichash_update(&state, key_id, KEY_ID_BYTES);
    crypto_generichash_update(&state, secret_key, 64);
    crypto_generichash_final(&state, checksum, CHECKSUM_BYTES);
}

// XORs the encrypted part with scrypt's output for the password.
bool apply_password(const Password &password, uint8_t *file, std::string *error)
{
    // XOR undoes itself, so this one function encrypts for make_key_pair and decrypts for
    // read_secret_key. The salt and limits must already stand in file, as scrypt takes them from
    // there. When scrypt fails, file is left as it was.
    uint8_t stream[ENCRYPTED_BYTES];
    if (crypto_pwhash_scryptsalsa208sha256(stream, sizeof stream, password.text, password.length,
                                           file + SECRET_SALT_AT, little_endian64(file + SECRET_OPSLIMIT_AT),
                                           (size_t)little_endian64(file + SECRET_MEMLIMIT_AT)) != 0) {
        *error = "the key cannot be derived from the password (out of memory?)";
        return false;
    }
    for (size_t i = 0; i < ENCRYPTED_BYTES; ++i)
        file[SECRET_KEY_ID_AT + i] ^= stream[i];
    sodium_memzero(stream, sizeof stream);
    return true;
}

} // namespace

SecretKey::~SecretKey()
{
    sodium_memzero(key, sizeof key);
}

// Sixteen digits and the closing NUL fill the 17 bytes. The id is read as little-endian, so the
// digits show its bytes in reverse: 01 followed by seven zeros prints as 0000000000000001.
std::string key_id_text(const uint8_t key_id[KEY_ID_BYTES])
{
    char text[17];
    snprintf(text, sizeof text, "%016llX", (unsigned long long)little_endian64(key_id));
    return text;
}

bool read_public_key(const std::string &path, PublicKey *key, std::string *error)
{
    uint8_t file[PUBLIC_FILE_BYTES];
    if (!read_key_file(path, "public key", file, sizeof file, error))
        return false;
    memcpy(key->key_id, file + 2, KEY_ID_BYTES);
    memcpy(key->key, file + 2 + KEY_ID_BYTES, sizeof key->key);
    return true;
}

// The checks run from cheap to costly: the marks, the scrypt limits, the password, and last the
// key itself. *key counts only when the result is true.
bool read_secret_key(const std::string &path, const std::string &password_file, SecretKey *key, std::string *error)
{
    uint8_t file[SECRET_FILE_BYTES];
    if (!read_key_file(path, "secret key", file, sizeof file, error))
        return false;
    bool encrypted = memcmp(file + 2, "Sc", 2) == 0;
    bool ok = true;
    if (memcmp(file + 4, "B2", 2) != 0 || (!encrypted && memcmp(file + 2, "\0\0", 2) != 0)) {
        *error = "secret key '" + path + "': its key derivation or checksum is of an unknown kind";
        ok = false;
    } else if (encrypted && (little_endian64(file + SECRET_OPSLIMIT_AT) > crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE ||
                             little_endian64(file + SECRET_MEMLIMIT_AT) > crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE)) {
        *error = "secret key '" + path + "': asks for more scrypt work than such keys are made with";
        // These limits come from the file and decide how much time and memory scrypt takes, so
        // they are bounded before apply_password uses them. Keys from make_key_pair sit exactly on
        // the bound and pass.
        ok = false;
    } else if (encrypted) {
        Password password;
        ok = get_password(password_file, false, &password, error) && apply_password(password, file, error);
        if (!ok)
            *error = "secret key '" + path + "': " + *error;
    }
    if (ok) {
        uint8_t checksum[CHECKSUM_BYTES], none[CHECKSUM_BYTES] = {};
        secret_checksum(file + SECRET_KEY_ID_AT, file + SECRET_KEY_AT, checksum);
        // Keys made without a password may leave the checksum zero.
        bool sound = sodium_memcmp(checksum, file + SECRET_CHECKSUM_AT, CHECKSUM_BYTES) == 0 ||
                     (!encrypted && sodium_memcmp(none, file + SECRET_CHECKSUM_AT, CHECKSUM_BYTES) == 0);
        // The secret key's public half must be the one its seed gives.
        uint8_t seed[32], again_public[32], again_secret[64];
        // libsodium keeps an Ed25519 secret key as its 32-byte seed followed by the 32-byte public
        // key. Rebuilding the pair from the seed and comparing all 64 bytes finds a public half
        // that does not belong, which the zero checksum alone would let through.
        crypto_sign_ed25519_sk_to_seed(seed, file + SECRET_KEY_AT);
        crypto_sign_seed_keypair(again_public, again_secret, seed);
        sound = sound && sodium_memcmp(again_secret, file + SECRET_KEY_AT, 64) == 0;
        sodium_memzero(seed, sizeof seed);
        sodium_memzero(again_secret, sizeof again_secret);
        // A wrong password is noticed only here: the XOR itself cannot fail, but it leaves bytes
        // that do not match the checksum.
        if (!sound) {
            *error = "secret key '" + path + "': " + (encrypted ? "wrong password (or the key is damaged)" : "the key is damaged");
            ok = false;
        }
        memcpy(key->key_id, file + SECRET_KEY_ID_AT, KEY_ID_BYTES);
        memcpy(key->key, file + SECRET_KEY_AT, sizeof key->key);
    }
    // Reached after a failed check as well, which is why the steps above set ok instead of
    // returning.
    sodium_memzero(file, sizeof file);
    return ok;
}

bool make_key_pair(const Password *password, std::string *secret_text, std::string *public_text, PublicKey *key,
                   std::string *error)
{
    // The bytes not listed are zero, and two zero bytes as the KDF already mean a key without a
    // password.
    uint8_t file[SECRET_FILE_BYTES] = {'E', 'd', 0, 0, 'B', '2'};
    randombytes_buf(file + SECRET_KEY_ID_AT, KEY_ID_BYTES);
    // The secret half goes straight into file, so there is no second copy to wipe.
    crypto_sign_keypair(key->key, file + SECRET_KEY_AT);
    memcpy(key->key_id, file + SECRET_KEY_ID_AT, KEY_ID_BYTES);
    // Has to come before apply_password, which encrypts the checksum along with the key.
    secret_checksum(file + SECRET_KEY_ID_AT, file + SECRET_KEY_AT, file + SECRET_CHECKSUM_AT);
    bool ok = true;
    if (password) {
        memcpy(file + 2, "Sc", 2);
        randombytes_buf(file + SECRET_SALT_AT, SALT_BYTES);
        put_little_endian64(file + SECRET_OPSLIMIT_AT, crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE);
        put_little_endian64(file + SECRET_MEMLIMIT_AT, crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE);
        ok = apply_password(*password, file, error);
    }
    std::string line = base64(file, sizeof file);
    *secret_text = std::string("untrusted comment: mksfx ") + (password ? "encrypted " : "") + "secret key\n" +
                   line + "\n";
    sodium_memzero(&line[0], line.size());
    sodium_memzero(file, sizeof file);
    uint8_t public_file[PUBLIC_FILE_BYTES] = {'E', 'd'};
    memcpy(public_file + 2, key->key_id, KEY_ID_BYTES);
    memcpy(public_file + 2 + KEY_ID_BYTES, key->key, sizeof key->key);
    *public_text = "untrusted comment: minisign public key " + key_id_text(key->key_id) + "\n" +
                   base64(public_file, sizeof public_file) + "\n";
    return ok;
}

void sign_hash(const SecretKey &key, const uint8_t hash[HASH_BYTES], const std::string &trusted_comment,
               Signature *signature)
{
    memcpy(signature->key_id, key.key_id, KEY_ID_BYTES);
    crypto_sign_detached(signature->signature, nullptr, hash, HASH_BYTES, key.key);
    signature->trusted_comment = trusted_comment;
    // The second signature covers the first one's 64 bytes and then the comment, which ties the
    // comment to this signature: a 30-character comment makes 94 bytes to sign.
    std::vector<uint8_t> global(signature->signature, signature->signature + SIGNATURE_BYTES);
    global.insert(global.end(), trusted_comment.begin(), trusted_comment.end());
    crypto_sign_detached(signature->global_signature, nullptr, global.data(), global.size(), key.key);
}

bool verify_hash(const PublicKey &key, const uint8_t hash[HASH_BYTES], const Signature &signature, std::string *error)
{
    // Compared first, so that using another key is reported as that and not as an altered
    // installer.
    if (memcmp(key.key_id, signature.key_id, KEY_ID_BYTES) != 0) {
        *error = "signed with key " + key_id_text(signature.key_id) + ", not with the key given (" +
                 key_id_text(key.key_id) + ")";
        return false;
    }
    if (crypto_sign_verify_detached(signature.signature, hash, HASH_BYTES, key.key) != 0) {
        *error = "the signature does not match the installer's bytes: the installer was altered";
        return false;
    }
    std::vector<uint8_t> global(signature.signature, signature.signature + SIGNATURE_BYTES);
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature, global.data(), global.size(), key.key) != 0) {
        *error = "the trusted comment's signature does not match: the comment was altered";
        return false;
    }
    return true;
}

std::string detached_signature_text(const Signature &signature)
{
    // The capital D marks a signature over a hash, where key files carry "Ed". The line is 2 + 8 +
    // 64 = 74 bytes, or 100 characters in base64.
    uint8_t line[2 + KEY_ID_BYTES + SIGNATURE_BYTES] = {'E', 'D'};
    memcpy(line + 2, signature.key_id, KEY_ID_BYTES);
    memcpy(line + 2 + KEY_ID_BYTES, signature.signature, SIGNATURE_BYTES);
    return "untrusted comment: signature from mksfx secret key\n" + base64(line, sizeof line) +
           "\ntrusted comment: " + signature.trusted_comment + "\n" +
           base64(signature.global_signature, SIGNATURE_BYTES) + "\n";
}

bool trusted_comment_for(const std::string &path, std::string *comment, std::string *error)
{
    // "out/setup.run" gives "setup.run". Without a slash, rfind returns npos and adding 1 wraps to
    // 0, so the whole path is the name.
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.find_first_of("\r\n") != std::string::npos) {
        *error = path + ": the name holds a line end, which a signature's trusted comment cannot";
        return false;
    }
    bool set;
    long long seconds;
    // seconds is left unset when the variable is absent, so it is read below only behind set.
    if (!source_date_epoch(&set, &seconds, error))
        return false;
    *comment = (set ? "timestamp:" + std::to_string(seconds) + "\t" : "") + "file:" + name + "\thashed";
    return true;
}
