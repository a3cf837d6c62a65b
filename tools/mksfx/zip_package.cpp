/*
 * Lists the members of a ZIP through minizip and unpacks the chosen ones into memory. read_zip
 * walks the archive twice. The first walk records each member and checks the wanted ones by their
 * listed flags, method and size; the second runs only if the first reached the end of the list,
 * and has read_member fill in the contents. Both walks go in the same order, which is what ties a
 * place in the vector to minizip's current member.
 */
#include "tools/mksfx/zip_package.h"

#include <stdio.h>
#include <strings.h>
#include <unistd.h>

#include <minizip/unzip.h>

#include "tools/mksfx/cp437_text.h"
#include "tools/mksfx/input_file.h"

namespace {

enum {
    ENCRYPTED_FLAG = 1 << 0,
    UTF8_NAME_FLAG = 1 << 11,   // else the name is in code page 437
    STORED = 0,
    MAX_NAME_BYTES = 0xFFFF,    // the length field's reach
};

// minizip opens the ZIP through this: a stream on the descriptor that
// open_input_file checked, so that the file read is the one checked.
voidpf ZCALLBACK open_checked(voidpf opaque, const void *, int)
{
    // The stream gets a descriptor of its own, because closing it closes that descriptor while
    // read_zip closes the original itself.
    int copy = dup(*(const int *)opaque);
    FILE *stream = copy < 0 ? nullptr : fdopen(copy, "rb");
    if (!stream && copy >= 0)
        close(copy);
    return stream;
}

std::string method_name(unsigned long method)
{
    switch (method) {
    case 12:
        return "12 (BZIP2)";
    case 14:
        return "14 (LZMA)";
    case 93:
        return "93 (Zstandard)";
    case 95:
        return "95 (XZ)";
    default:
        return std::to_string(method);
    }
}

std::string name_of(const char *stored, size_t length, unsigned long flags)
{
    std::string name(stored, length);
    bool plain = true;
    for (char c : name)
        plain = plain && (unsigned char)c >= 0x20 && (unsigned char)c < 0x7F;
    // Bytes 0x20 to 0x7E read the same in both encodings, so only a name with some other byte is
    // converted.
    if (!(flags & UTF8_NAME_FLAG) && !plain)
        name = cp437_to_utf8(stored, length);
    for (char &c : name)
        if (c == '\\')
            c = '/';
    return name;
}

bool read_member(unzFile zip, const std::string &shown, ZipMember *member, std::string *error)
{
    std::string fault = shown + ": member '" + member->path + "' ";
    auto bytes = std::make_shared<std::string>();
    bytes->resize(member->size);
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        *error = fault + "cannot be unpacked: the ZIP is damaged";
        return false;
    }
    uint64_t got = 0;
    int step = 1;
    char beyond;
    while (got < member->size && step > 0) {
        // Reads go in steps of at most 1 MiB: a member of 2.5 MiB takes 1, 1 and 0.5. An empty
        // member skips the loop.
        unsigned chunk = member->size - got > (1u << 20) ? 1u << 20 : (unsigned)(member->size - got);
        step = unzReadCurrentFile(zip, &(*bytes)[got], chunk);
        if (step > 0)
            got += (uint64_t)step;
    }
    // A byte still to be had here means that the member is longer than its listed size.
    bool longer = step >= 0 && unzReadCurrentFile(zip, &beyond, 1) > 0;
    // minizip reports a wrong CRC-32 only on closing, so this result counts as much as the reads.
    int closed = unzCloseCurrentFile(zip);
    if (step < 0 || got != member->size || longer || closed != UNZ_OK) {
        *error = fault + (closed == UNZ_CRCERROR ? "fails its CRC-32: the ZIP is damaged"
                                                 : "does not unpack to its size: the ZIP is damaged");
        return false;
    }
    member->contents = bytes;
    return true;
}

} // namespace

bool has_zip_extension(const std::string &path)
{
    return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".zip") == 0;
}

// wanted is asked in both walks and must answer the same each time, or a member could be read
// without having passed the checks.
bool read_zip(const std::string &path, const std::string &shown, const std::function<bool(const std::string &)> &wanted,
              uint64_t limit, std::vector<ZipMember> *members, std::string *error)
{
    members->clear();
    error->clear();
    uint64_t size;
    std::string reason;
    int descriptor = open_input_file(path, &size, &reason);
    if (descriptor < 0) {
        *error = shown + ": cannot be read: " + reason;
        return false;
    }
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = open_checked;
    functions.opaque = &descriptor;
    unzFile zip = unzOpen2_64(path.c_str(), &functions);
    // Closed only now, since open_checked duplicates it during the call above.
    close(descriptor);
    if (!zip) {
        *error = shown + ": is no ZIP file, or a damaged one";
        return false;
    }
    std::vector<char> name(MAX_NAME_BYTES + 1);
    uint64_t total = 0;
    int status = unzGoToFirstFile(zip);
    for (; status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name.data(), name.size(), nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        ZipMember member;
        member.path = name_of(name.data(), info.size_filename, info.flag);
        member.is_folder = !member.path.empty() && member.path.back() == '/';
        // The upper 16 bits are the date, the lower the time: 0x58214A00 gives 0x5821 and 0x4A00.
        member.stamp.date = (uint16_t)(info.dosDate >> 16);
        member.stamp.time = (uint16_t)info.dosDate;
        member.size = info.uncompressed_size;
        if (wanted && !member.is_folder && wanted(member.path)) {
            total += member.size;
            std::string fault = shown + ": member '" + member.path + "' ";
            if (info.flag & ENCRYPTED_FLAG) {
                *error = fault + "is encrypted";
                break;
            }
            if (info.compression_method != STORED && info.compression_method != Z_DEFLATED) {
                *error = fault + "is packed by method " + method_name(info.compression_method) +
                         ", which mksfx cannot unpack: it takes stored and Deflate members";
                break;
            }
            // The single size is tested too, as a huge one could wrap total round to a small sum.
            // With a limit of 100, members of 60 and 50 fail at the second.
            if (member.size > limit || total > limit) {
                *error = shown + ": its members unpack to more than " + std::to_string(limit) +
                         " bytes, more than an installer holds";
                break;
            }
        }
        members->push_back(member);
    }
    // Each break above leaves status at UNZ_OK, so a refused member also counts as not listed.
    bool listed = status == UNZ_END_OF_LIST_OF_FILE;
    if (!listed && error->empty())
        *error = shown + ": its list of members is damaged";
    for (size_t i = 0; listed && wanted && i < members->size(); ++i) {
        ZipMember &member = (*members)[i];
        // The move comes first and happens for skipped members too, keeping minizip level with i.
        listed = (i == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip)) == UNZ_OK &&
                 (member.is_folder || !wanted(member.path) || read_member(zip, shown, &member, error));
        if (!listed && error->empty())
            *error = shown + ": its list of members is damaged";
    }
    unzClose(zip);
    return listed;
}
