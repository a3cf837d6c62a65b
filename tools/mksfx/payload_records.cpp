#include "tools/mksfx/payload_records.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <zlib.h>

#include "tools/mksfx/installer_image.h"

namespace {

constexpr size_t ALGORITHM_BYTES = 2;          // "ED": over the BLAKE2b-512 hash
constexpr size_t COMMENT_LENGTH_BYTES = 2;
constexpr size_t MAX_TRUSTED_COMMENT = 0xFFFF;

// The records' order: each kind at most once, in this order.
int rank_of(uint32_t tag)
{
    switch (tag) {
    case RECORD_DIRS: return 0;
    case RECORD_SUM4: return 1;
    case RECORD_SIGN: return 2;
    default: return -1;
    }
}

std::string tag_text(uint32_t tag)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        char c = (char)(tag >> (8 * i));
        text += c >= ' ' && c <= '~' ? c : '?';
    }
    return text;
}

// The guard in front of the records: an entry header that no stub installs.
EntryHeader guard_header(uint64_t records_bytes)
{
    EntryHeader guard;
    memset(&guard, 0, sizeof guard);
    memcpy(guard.name, GUARD_NAME, sizeof GUARD_NAME);
    guard.compressed_size = (uint32_t)records_bytes;
    return guard;
}

bool put(FILE *file, const void *bytes, size_t length)
{
    return length == 0 || fwrite(bytes, 1, length, file) == length;
}

bool put_record(FILE *file, uint32_t tag, const void *body, size_t length, crypto_generichash_state *hash)
{
    RecordHead head = {tag, (uint32_t)length};
    if (hash) {
        crypto_generichash_update(hash, (const uint8_t *)&head, sizeof head);
        crypto_generichash_update(hash, (const uint8_t *)body, length);
    }
    return put(file, &head, sizeof head) && put(file, body, length);
}

std::vector<uint8_t> sign_body(const Signature &signature)
{
    std::vector<uint8_t> body{'E', 'D'};
    body.insert(body.end(), signature.key_id, signature.key_id + KEY_ID_BYTES);
    body.insert(body.end(), signature.signature, signature.signature + SIGNATURE_BYTES);
    size_t length = signature.trusted_comment.size();
    body.push_back((uint8_t)length);
    body.push_back((uint8_t)(length >> 8));
    body.insert(body.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    body.insert(body.end(), signature.global_signature, signature.global_signature + SIGNATURE_BYTES);
    return body;
}

// The SIGN body read back; false when it does not hold together.
bool parse_sign_body(const std::vector<uint8_t> &body, Signature *signature)
{
    if (body.size() < SIGN_BODY_FIXED_BYTES || memcmp(body.data(), "ED", ALGORITHM_BYTES) != 0)
        return false;
    const uint8_t *at = body.data() + ALGORITHM_BYTES;
    memcpy(signature->key_id, at, KEY_ID_BYTES);
    memcpy(signature->signature, at + KEY_ID_BYTES, SIGNATURE_BYTES);
    at += KEY_ID_BYTES + SIGNATURE_BYTES;
    size_t length = at[0] | (size_t)at[1] << 8;
    if (length != body.size() - SIGN_BODY_FIXED_BYTES)
        return false;
    at += COMMENT_LENGTH_BYTES;
    signature->trusted_comment.assign((const char *)at, length);
    memcpy(signature->global_signature, at + length, SIGNATURE_BYTES);
    return true;
}

// The DIRS body's head and folders into records; false when its length is
// not that of its folder count.
bool parse_folder_table(const std::vector<uint8_t> &body, InstallerRecords *records)
{
    FolderTableHead head;
    if (body.size() < sizeof head)
        return false;
    memcpy(&head, body.data(), sizeof head);
    if (head.folder_count == 0 || head.folder_count > MAX_FOLDERS ||
        body.size() != FOLDER_TABLE_HEAD_BYTES + (size_t)head.folder_count * FOLDER_RECORD_BYTES)
        return false;
    records->folder_head = head;
    for (size_t i = 0; i < head.folder_count; ++i) {
        FolderRecord folder;
        memcpy(&folder, &body[FOLDER_TABLE_HEAD_BYTES + i * FOLDER_RECORD_BYTES], sizeof folder);
        records->folders.push_back({std::string(folder.path, strnlen(folder.path, sizeof folder.path)),
                                    folder.stamp, folder.entries});
    }
    return true;
}

std::string hex32(uint32_t value)
{
    char text[9];
    snprintf(text, sizeof text, "%08X", value);
    return text;
}

} // namespace

bool digest_file(int descriptor, uint64_t length, uint32_t *crc, crypto_generichash_state *hash)
{
    std::vector<uint8_t> buffer(1 << 16);
    uLong value = crc32(0, Z_NULL, 0);
    for (uint64_t at = 0; at < length;) {
        size_t want = length - at < buffer.size() ? (size_t)(length - at) : buffer.size();
        ssize_t got = read_at(descriptor, buffer.data(), want, at);
        if (got < 0)
            return false;
        if ((size_t)got < want) {
            errno = EIO;   // the file ended early: it changed meanwhile
            return false;
        }
        value = crc32(value, buffer.data(), (uInt)want);
        if (hash)
            crypto_generichash_update(hash, buffer.data(), want);
        at += want;
    }
    if (crc)
        *crc = (uint32_t)value;
    return true;
}

bool write_records(FILE *file, uint64_t preamble_offset, const RecordsToWrite &records, Signature *detached)
{
    if (fseeko(file, 0, SEEK_END) != 0)
        return false;
    off_t end = ftello(file);
    if (end < 0)
        return false;
    uint64_t records_offset = (uint64_t)end;
    uint64_t records_bytes = RECORD_HEAD_BYTES + SUM4_BODY_BYTES;
    if (!records.folder_table.empty())
        records_bytes += RECORD_HEAD_BYTES + records.folder_table.size();
    if (records.key)
        records_bytes += RECORD_HEAD_BYTES + SIGN_BODY_FIXED_BYTES + records.trusted_comment.size();
    uint64_t total_length = records_offset + ENTRY_HEADER_BYTES + records_bytes;
    // The stubs reach their file with 32-bit signed positions.
    if (total_length > MAX_INSTALLER_BYTES || records.trusted_comment.size() > MAX_TRUSTED_COMMENT) {
        errno = EFBIG;
        return false;
    }
    Preamble preamble = {{PREAMBLE_TAG[0], PREAMBLE_TAG[1]}, PREAMBLE_VERSION, 0, (uint32_t)total_length,
                         (uint32_t)records_offset};
    EntryHeader guard = guard_header(records_bytes);
    if (fseeko(file, (off_t)preamble_offset, SEEK_SET) != 0 || !put(file, &preamble, sizeof preamble) ||
        fseeko(file, end, SEEK_SET) != 0 || !put(file, &guard, sizeof guard))
        return false;
    // The folders task's DIRS record stands here, in front of the check.
    if (!records.folder_table.empty() &&
        !put_record(file, RECORD_DIRS, records.folder_table.data(), records.folder_table.size(), nullptr))
        return false;
    off_t check_at = ftello(file);
    if (check_at < 0 || fflush(file) != 0)
        return false;
    crypto_generichash_state hash;
    crypto_generichash_init(&hash, nullptr, 0, HASH_BYTES);
    uint32_t crc;
    if (!digest_file(fileno(file), (uint64_t)check_at, &crc, records.key ? &hash : nullptr) ||
        !put_record(file, RECORD_SUM4, &crc, sizeof crc, records.key ? &hash : nullptr))
        return false;
    if (!records.key)
        return fflush(file) == 0;
    // The embedded signature covers every byte in front of its head; the
    // detached one the whole file, that record included.
    crypto_generichash_state whole = hash;
    uint8_t digest[HASH_BYTES];
    crypto_generichash_final(&hash, digest, sizeof digest);
    Signature embedded;
    sign_hash(*records.key, digest, records.trusted_comment, &embedded);
    std::vector<uint8_t> body = sign_body(embedded);
    if (!put_record(file, RECORD_SIGN, body.data(), body.size(), &whole))
        return false;
    crypto_generichash_final(&whole, digest, sizeof digest);
    sign_hash(*records.key, digest, records.trusted_comment, detached);
    return fflush(file) == 0;
}

void read_records(int descriptor, uint64_t file_size, uint64_t preamble_offset, InstallerRecords *records)
{
    *records = InstallerRecords();
    records->entries_end = file_size;
    std::string &damage = records->damage;
    auto fetch = [&](void *bytes, size_t length, uint64_t at) {
        ssize_t got = read_at(descriptor, bytes, length, at);
        if (got == (ssize_t)length)
            return true;
        damage = got < 0 ? std::string("cannot be read: ") + strerror(errno) : "cut: the file ended while read";
        return false;
    };
    Preamble preamble;
    if (!fetch(&preamble, sizeof preamble, preamble_offset) || memcmp(preamble.tag, PREAMBLE_TAG, 2) != 0)
        return;
    records->present = true;
    if (preamble.version != PREAMBLE_VERSION) {
        damage = "altered: the preamble announces version " + std::to_string(preamble.version) +
                 " of the records, which this mksfx does not know";
        return;
    }
    uint64_t records_offset = preamble.records_offset, total_length = preamble.total_length;
    if (records_offset < preamble_offset + PREAMBLE_BYTES || records_offset + ENTRY_HEADER_BYTES > total_length) {
        damage = "altered: the preamble's offsets do not hold (records at byte " + std::to_string(records_offset) +
                 ", length " + std::to_string(total_length) + ")";
        return;
    }
    records->records_offset = records_offset;
    records->total_length = total_length;
    records->entries_end = records_offset < file_size ? records_offset : file_size;
    if (file_size < total_length) {
        damage = "cut: the file has " + std::to_string(file_size) + " bytes, its preamble announces " +
                 std::to_string(total_length);
        return;
    }
    if (file_size > total_length) {
        damage = "extended: " + std::to_string(file_size - total_length) +
                 " bytes stand behind the installer's end at byte " + std::to_string(total_length);
        return;
    }
    EntryHeader guard, expected = guard_header(total_length - records_offset - ENTRY_HEADER_BYTES);
    if (!fetch(&guard, sizeof guard, records_offset))
        return;
    if (memcmp(&guard, &expected, sizeof guard) != 0) {
        damage = "altered: the guard at byte " + std::to_string(records_offset) + " does not match the records";
        return;
    }
    int last_rank = -1;
    for (uint64_t at = records_offset + ENTRY_HEADER_BYTES; at < total_length;) {
        RecordHead head;
        if (total_length - at < RECORD_HEAD_BYTES) {
            damage = "altered: a record's head at byte " + std::to_string(at) + " runs past the installer's end";
            return;
        }
        if (!fetch(&head, sizeof head, at))
            return;
        uint64_t body_at = at + RECORD_HEAD_BYTES;
        std::string what = "the record " + tag_text(head.tag) + " at byte " + std::to_string(at);
        int rank = rank_of(head.tag);
        if (rank < 0) {
            damage = "altered: " + what + " is of no known kind";
            return;
        }
        if (rank <= last_rank) {
            damage = "altered: " + what + " stands out of order";
            return;
        }
        last_rank = rank;
        if (head.length > total_length - body_at) {
            damage = "altered: " + what + " runs past the installer's end";
            return;
        }
        if (head.tag == RECORD_DIRS) {
            records->folder_table_at = body_at;
            records->folder_table_length = head.length;
            std::vector<uint8_t> body(head.length <= FOLDER_TABLE_HEAD_BYTES + MAX_FOLDERS * FOLDER_RECORD_BYTES
                                          ? head.length : 0);
            if (!body.empty() && !fetch(body.data(), body.size(), body_at))
                return;
            if (!parse_folder_table(body, records)) {
                damage = "altered: " + what + " has " + std::to_string(head.length) +
                         " bytes, no folder table's length (6 and 70 for each of 1 to 1,024 folders)";
                return;
            }
        } else if (head.tag == RECORD_SUM4) {
            if (head.length != SUM4_BODY_BYTES) {
                damage = "altered: " + what + " has " + std::to_string(head.length) + " bytes, not 4";
                return;
            }
            if (!fetch(&records->stored_crc, sizeof records->stored_crc, body_at))
                return;
            records->check_at = at;
        } else {
            std::vector<uint8_t> body(head.length <= SIGN_BODY_FIXED_BYTES + MAX_TRUSTED_COMMENT ? head.length : 0);
            if (!body.empty() && !fetch(body.data(), body.size(), body_at))
                return;
            if (!parse_sign_body(body, &records->signature)) {
                damage = "altered: " + what + " is no signature mksfx knows";
                return;
            }
            records->signature_at = at;
        }
        at = body_at + head.length;
    }
    if (!records->check_at) {
        damage = "altered: the records hold no whole-file check (SUM4)";
        return;
    }
    uint32_t crc;
    if (!digest_file(descriptor, records->check_at, &crc, nullptr)) {
        damage = std::string("cannot be read: ") + strerror(errno);
        return;
    }
    if (crc != records->stored_crc)
        damage = "altered: the whole file's CRC-32 is " + hex32(crc) + ", its record holds " +
                 hex32(records->stored_crc);
}
