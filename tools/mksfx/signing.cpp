/*
 * Carries out the key and signature commands, each reporting errors through fail and returning an
 * exit code. Signing first goes through the whole installer, then reads the key, writes a copy
 * with new records, and last puts the detached signature beside it. Verifying hashes the installer
 * up to its embedded signature and checks that signature, not the detached file. prepare_signing
 * leaves a pointer to the key in the records, so the key has to outlive them.
 */
#include "tools/mksfx/signing.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include "tools/mksfx/console.h"
#include "tools/mksfx/installer_image.h"

namespace {

// A new file that nothing stood at before: never over an existing file,
// never through a link. False with *error; a file half written goes again.
bool write_new_file(const std::string &path, const std::string &text, mode_t mode, std::string *error)
{
    // O_EXCL makes the check for an existing file and the creation one step, so a file that
    // appears after make_keys has looked is still not overwritten.
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (descriptor < 0) {
        *error = path + ": cannot be made: " + strerror(errno);
        return false;
    }
    bool ok = write_all(descriptor, text.data(), text.size()) && fsync(descriptor) == 0;
    int failure = errno;
    // close stands first in the condition, so the descriptor is closed even when writing has
    // failed.
    ok = close(descriptor) == 0 && ok;
    if (!ok) {
        *error = path + ": writing failed: " + strerror(failure);
        unlink(path.c_str());
    }
    return ok;
}

bool exists(const std::string &path)
{
    // lstat does not follow links, so a link that points nowhere also counts as existing.
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// An installer fit to be signed: its entries and records whole. The length
// of what a new signature keeps (stub to the last entry) in *keep, and the
// folder table's bytes, which go over unchanged.
bool signable(InstallerReader &reader, uint64_t *keep, std::vector<uint8_t> *folder_table, std::string *error)
{
    StoredEntry entry;
    std::string problem;
    // The loop runs to the last entry even after a problem, but keeps only the first one for the
    // message. An entry's problem is reported ahead of damage to the reader or the records.
    while (next_entry(&reader, &entry))
        if (problem.empty() && !entry.problem.empty())
            problem = "entry " + std::to_string(reader.entries_read) + ": " + entry.problem;
    const InstallerRecords &records = reader.records;
    if (problem.empty())
        problem = !reader.damage.empty() ? reader.damage : records.damage;
    if (!problem.empty()) {
        *error = reader.path + ": damaged (" + problem + "); it is left unsigned";
        return false;
    }
    *keep = records.present ? records.records_offset : reader.file_size;
    // Without a folder table the length is 0, and the read below is skipped.
    folder_table->resize(records.folder_table_length);
    if (!folder_table->empty() &&
        read_at(reader.descriptor, folder_table->data(), folder_table->size(), records.folder_table_at) !=
            (ssize_t)folder_table->size()) {
        *error = reader.path + ": cannot be read: " + strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool prepare_signing(const std::string &key_path, const std::string &password_file, const std::string &path,
                     SecretKey *key, RecordsToWrite *records, std::string *error)
{
    // The trusted comment comes first, so a bad name or SOURCE_DATE_EPOCH is reported before a
    // password is asked for.
    if (!trusted_comment_for(path, &records->trusted_comment, error) ||
        !read_secret_key(key_path, password_file, key, error))
        return false;
    // Only the pointer is stored. Callers declare the key before the records, as sign_installer
    // does, or otherwise keep it alive until the installer is finished.
    records->key = key;
    return true;
}

bool write_detached_signature(const std::string &path, const Signature &signature, std::string *error)
{
    return replace_file(path + ".minisig", detached_signature_text(signature), 0666, error);
}

int make_keys(const KeygenOptions &options)
{
    const std::string public_path = options.key + ".pub";
    // Both paths are checked before the password is asked for, so that nobody types one in vain.
    for (const std::string &path : {options.key, public_path}) {
        if (exists(path)) {
            fail(path + ": exists already; a key is never written over a file");
            return EXIT_FAILED;
        }
    }
    Password password;
    std::string error, secret_text, public_text;
    PublicKey key;
    bool ok = (options.no_password || get_password(options.password_file, options.password_file.empty(), &password,
                                                   &error)) &&
              make_key_pair(options.no_password ? nullptr : &password, &secret_text, &public_text, &key, &error) &&
              write_new_file(options.key, secret_text, 0600, &error);
    // Wiped whether or not the file was written, as without a password this text holds the plain
    // secret key.
    if (!secret_text.empty())
        sodium_memzero(&secret_text[0], secret_text.size());
    // The two files stand or fall together: a secret key without its public file would also block
    // the next attempt, since its path would then exist.
    if (ok && !write_new_file(public_path, public_text, 0644, &error)) {
        unlink(options.key.c_str());
        ok = false;
    }
    if (!ok) {
        fail(error);
        return EXIT_FAILED;
    }
    printf("Key %s: the secret key is in %s (keep it to yourself), the public key in %s.\n",
           key_id_text(key.key_id).c_str(), options.key.c_str(), public_path.c_str());
    return EXIT_OK;
}

int sign_installer(const std::string &key_path, const std::string &password_file, const std::string &path)
{
    InstallerReader reader;
    std::string error;
    uint64_t keep;
    std::vector<uint8_t> folder_table;
    SecretKey key;
    RecordsToWrite records;
    struct stat info;
    // A damaged installer is refused before the key is read or a password asked for.
    if (!open_installer(path, &reader, &error) || !signable(reader, &keep, &folder_table, &error) ||
        !prepare_signing(key_path, password_file, path, &key, &records, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    records.folder_table = folder_table;
    InstallerWriter writer;
    Signature detached;
    // The mask drops the file type and keeps the permission bits, so the signed copy stays as
    // executable as the original; 0755 serves when fstat fails.
    mode_t mode = fstat(reader.descriptor, &info) == 0 ? info.st_mode & 07777 : 0755;
    // Only the first keep bytes go over, so records already there, an earlier signature among
    // them, are replaced and not added to. The detached file comes last because finish_installer
    // is what fills detached.
    if (!begin_installer_copy(path, reader.descriptor, keep, reader.marker_offset + MARKER_LENGTH + CONFIG_BYTES,
                              mode, &writer, &error) ||
        !finish_installer(writer, records, &detached, &error) ||
        !write_detached_signature(path, detached, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    printf("%s: signed with key %s; the signature also in %s.minisig\n", path.c_str(),
           key_id_text(key.key_id).c_str(), path.c_str());
    return EXIT_OK;
}

int verify_installer(const std::string &public_key_path, const std::string &path)
{
    PublicKey key;
    InstallerReader reader;
    std::string error;
    if (!read_public_key(public_key_path, &key, &error) || !open_installer(path, &reader, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    const InstallerRecords &records = reader.records;
    if (!records.damage.empty())
        error = "damaged: " + records.damage;
    else if (!records.signature_at)
        error = "not signed";
    uint8_t hash[HASH_BYTES];
    crypto_generichash_state state;
    // No key and 64 bytes of output, as HASH_BYTES asks; another length would give a different
    // hash, not a shortened one.
    crypto_generichash_init(&state, nullptr, 0, sizeof hash);
    // The signature cannot cover itself, so hashing is given its offset as the length.
    if (error.empty() && !digest_file(reader.descriptor, records.signature_at, nullptr, &state))
        error = std::string("cannot be read: ") + strerror(errno);
    crypto_generichash_final(&state, hash, sizeof hash);
    // The result can be ignored, because verify_hash sets error whenever it returns false. After
    // an earlier error the hash is not used.
    if (error.empty())
        verify_hash(key, hash, records.signature, &error);
    if (!error.empty()) {
        fail(path + ": " + error);
        return EXIT_FAILED;
    }
    printf("%s: signature verified with key %s\nTrusted comment: %s\n", path.c_str(),
           key_id_text(key.key_id).c_str(), records.signature.trusted_comment.c_str());
    return EXIT_OK;
}
