// Drives, directories and files held in memory, reached by DOS path. Names
// match case-insensitively: every path is kept in capitals, as DOS keeps them.
// No file is read-only. A file is its size and stamp; only one put there from
// a host descriptor has bytes to read.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory/memory.h"
#include "platform/memory/memory_internal.h"

namespace {

// Answers DOS file calls from a table of nodes keyed by canonical path. A path goes through
// resolve, which applies the current drive and directory, and then find looks up its node; a
// handle is an index into a vector of open files. Table and handles share ownership of nodes, so
// an open file outlives its name. All state sits in one global disk, and until disk_reset has run
// no drive exists and no path resolves.
enum {
    DRIVE_COUNT = 26,
    FREE_BYTES = 0x7FFFFFFF,  // every drive has room for any installer
};

// One file or directory. Its name is not kept here but only as the key in the table, so a rename
// moves the pointer and leaves the node alone.
struct Node {
    bool directory = false;
    uint32_t size = 0;
    int host_descriptor = -1;              // where the bytes are read, or -1: they read as zeros
    std::map<uint32_t, uint8_t> changed;   // bytes that read otherwise than the host file's
    // Day 1 in bits 0-4 and month 1 in bits 5-8 make the date word 33; year bits of 0 mean 1980.
    FileStamp stamp = {0, (1 << 5) | 1};   // 1980-01-01 00:00:00
};

// Each opening has its own position, while size, stamp and bytes belong to the shared node.
struct OpenFile {
    std::shared_ptr<Node> node;   // null: the handle is free
    uint32_t position = 0;
    bool writable = false;
};

struct Drive {
    bool exists = false;
    std::string directory;   // current directory, "\" or "\NAME\..." without a trailing backslash
};

struct Disk {
    Drive drives[DRIVE_COUNT];
    int current = 2;   // C
    // Every file and directory below a root, by its canonical path ("C:\APP\X.TXT").
    std::map<std::string, std::shared_ptr<Node>> nodes;
    std::vector<OpenFile> handles;
    // Runs on from call to call, so a number is not tried again until the count has gone round.
    unsigned unique_counter = 0;
    void (*write_watcher)(uint32_t position) = nullptr;
    void (*create_watcher)() = nullptr;
};

Disk disk;

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

// The canonical path of a DOS path: drive letter, colon, then each level
// behind a backslash ("C:\" for a root). ".." never leads above the root.
// False when the drive does not exist.
bool resolve(const char *path, std::string *canonical)
{
    int drive = disk.current;
    if (path[0] && path[1] == ':') {
        drive = upper(path[0]) - 'A';
        path += 2;
    }
    // A character that is no letter also ends here: '1' gives 49 - 65 = -16.
    if (drive < 0 || drive >= DRIVE_COUNT || !disk.drives[drive].exists)
        return false;
    // At a root the current directory is already "\", so the joined text starts with two
    // backslashes; the loop below skips the empty name between them.
    std::string text = is_separator(path[0]) ? std::string(path) : disk.drives[drive].directory + "\\" + path;
    std::vector<std::string> levels;
    std::string name;
    // Runs one step past the end so that the last name is closed like the others.
    // "C:\app\..\x.txt" adds APP, drops it at "..", then adds X.TXT and gives "C:\X.TXT".
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !is_separator(text[i])) {
            name.push_back(upper(text[i]));
            continue;
        }
        if (name == "..") {
            if (!levels.empty())
                levels.pop_back();
        } else if (!name.empty() && name != ".") {
            levels.push_back(name);
        }
        name.clear();
    }
    *canonical = std::string(1, (char)('A' + drive)) + ":";
    for (const std::string &level : levels)
        *canonical += "\\" + level;
    // Only a root ends in a backslash; is_root and parent_of depend on this form.
    if (levels.empty())
        *canonical += "\\";
    return true;
}

bool is_root(const std::string &canonical)
{
    // Holds for resolved paths only: "C:\" has three characters, and the shortest path below it,
    // such as "C:\X", has four.
    return canonical.size() == 3;
}

std::string parent_of(const std::string &canonical)
{
    size_t slash = canonical.rfind('\\');
    // "C:\APP\X.TXT" gives "C:\APP". For "C:\APP" the last backslash is the root's own, at index
    // 2, and must be kept to give "C:\".
    return slash == 2 ? canonical.substr(0, 3) : canonical.substr(0, slash);
}

// The node of a resolved path; roots are directories that are not stored.
std::shared_ptr<Node> find(const std::string &canonical)
{
    if (is_root(canonical)) {
        // Built anew for each call, so nothing set on a root's node is kept.
        auto root = std::make_shared<Node>();
        root->directory = true;
        return root;
    }
    auto found = disk.nodes.find(canonical);
    return found == disk.nodes.end() ? nullptr : found->second;
}

std::shared_ptr<Node> find_path(const char *path)
{
    std::string canonical;
    return resolve(path, &canonical) ? find(canonical) : nullptr;
}

bool parent_is_directory(const std::string &canonical)
{
    std::shared_ptr<Node> parent = find(parent_of(canonical));
    return parent && parent->directory;
}

int16_t open_handle(const std::shared_ptr<Node> &node, bool writable)
{
    // Takes the lowest free slot, so the number of a closed handle is soon given out again.
    size_t handle = 0;
    while (handle < disk.handles.size() && disk.handles[handle].node)
        ++handle;
    // The index has to fit the int16_t returned, in which negative values mean failure.
    if (handle > 0x7FFF)
        return -1;
    if (handle == disk.handles.size())
        disk.handles.emplace_back();
    disk.handles[handle] = {node, 0, writable};
    return (int16_t)handle;
}

// Null for a handle that is out of range or closed. The pointer holds only until the next
// open_handle, which may grow the vector and move its entries.
OpenFile *open_file(int16_t handle)
{
    if (handle < 0 || (size_t)handle >= disk.handles.size() || !disk.handles[handle].node)
        return nullptr;
    return &disk.handles[handle];
}

// A new empty file at a resolved path whose parent is a directory.
int16_t create_at(const std::string &canonical)
{
    auto node = std::make_shared<Node>();
    // Would displace a node already at this path, so callers first make sure that there is none.
    disk.nodes[canonical] = node;
    return open_handle(node, true);
}

} // namespace

void disk_reset()
{
    // This also closes all handles and removes both watchers, so a watcher has to be set after the
    // reset.
    disk = Disk();
    disk.drives[2].exists = true;
    disk.drives[2].directory = "\\";
}

namespace {

// A new file at path in place of any file there, with the directories above it.
std::shared_ptr<Node> put_node(const char *path)
{
    std::string canonical;
    if (!resolve(path, &canonical) || is_root(canonical))
        return nullptr;
    // The search starts behind the root's backslash: "C:\A\B\X.TXT" visits "C:\A" and then
    // "C:\A\B".
    for (size_t slash = canonical.find('\\', 3); slash != std::string::npos; slash = canonical.find('\\', slash + 1)) {
        // Indexing adds a null entry for a missing level. It is filled at once, since other code
        // takes a stored node to be non-null.
        std::shared_ptr<Node> &level = disk.nodes[canonical.substr(0, slash)];
        if (!level) {
            level = std::make_shared<Node>();
            level->directory = true;
        } else if (!level->directory) {
            return nullptr;
        }
    }
    std::shared_ptr<Node> &file = disk.nodes[canonical];
    if (file && file->directory)
        return nullptr;
    // A new node rather than a cleared one: handles open on the replaced file go on with the old
    // one.
    file = std::make_shared<Node>();
    return file;
}

} // namespace

bool memory_put_file(const char *path, uint32_t size)
{
    std::shared_ptr<Node> file = put_node(path);
    if (file)
        file->size = size;
    return file != nullptr;
}

bool memory_put_host_file(const char *path, int descriptor)
{
    struct stat info;
    // Checked before put_node, so a bad descriptor does not cost the file already at path.
    if (fstat(descriptor, &info) != 0)
        return false;
    std::shared_ptr<Node> file = put_node(path);
    if (!file)
        return false;
    file->host_descriptor = descriptor;
    file->size = (uint64_t)info.st_size > UINT32_MAX ? UINT32_MAX : (uint32_t)info.st_size;
    return true;
}

bool memory_change_byte(const char *path, uint32_t offset, uint8_t value)
{
    std::shared_ptr<Node> node = find_path(path);
    if (!node || node->directory)
        return false;
    // The offset is not compared with the size; read_bytes applies a change only where it falls
    // within the bytes it returns.
    node->changed[offset] = value;
    return true;
}

void memory_watch_writes(void (*watcher)(uint32_t position))
{
    disk.write_watcher = watcher;
}

void memory_watch_creates(void (*watcher)())
{
    disk.create_watcher = watcher;
}

int16_t open_read(const char *path)
{
    std::shared_ptr<Node> node = find_path(path);
    return node && !node->directory ? open_handle(node, false) : -1;
}

int16_t create_file(const char *path)
{
    // Called before the path is checked, so attempts that fail are announced too.
    if (disk.create_watcher)
        disk.create_watcher();
    std::string canonical;
    if (!resolve(path, &canonical) || is_root(canonical) || !parent_is_directory(canonical))
        return -1;
    std::shared_ptr<Node> node = find(canonical);
    if (!node)
        return create_at(canonical);
    if (node->directory)
        return -1;
    // Emptied in place, so other handles open on this file see it empty as well. Its stamp stays
    // as it was.
    node->size = 0;
    node->host_descriptor = -1;
    node->changed.clear();
    return open_handle(node, true);
}

int16_t create_unique_file(char *path)
{
    if (disk.create_watcher)
        disk.create_watcher();
    std::string directory;
    if (!resolve(path, &directory) || !find(directory) || !find(directory)->directory)
        return -1;
    // resolve has removed the closing backslash, except at a root.
    if (!is_root(directory))
        directory += "\\";
    // As many tries as there are numbers, so failure means that every name is taken.
    for (unsigned tries = 0; tries < 100000; ++tries) {
        char name[UNIQUE_NAME_ROOM];
        // Five digits at most, kept so by the remainder, make 12 characters and a terminator,
        // which is exactly UNIQUE_NAME_ROOM.
        snprintf(name, sizeof name, "SFX%05u.TMP", disk.unique_counter++ % 100000);
        if (!find(directory + name)) {
            strcat(path, name);
            return create_at(directory + name);
        }
    }
    return -1;
}

int16_t create_nameless_file(const char *directory)
{
    if (disk.create_watcher)
        disk.create_watcher();
    std::shared_ptr<Node> node = find_path(directory);
    // The handle is the node's only owner, so closing it before name_file discards the file.
    return node && node->directory ? open_handle(std::make_shared<Node>(), true) : -1;
}

int16_t name_file(int16_t handle, const char *path)
{
    OpenFile *file = open_file(handle);
    std::string canonical;
    if (!file || !resolve(path, &canonical) || is_root(canonical) || find(canonical) || !parent_is_directory(canonical))
        return -1;
    // Table and handle now share the node, so writes through the handle still reach the named
    // file.
    disk.nodes[canonical] = file->node;
    return 0;
}

int16_t rename_file(const char *from, const char *to)
{
    std::string source, target;
    if (!resolve(from, &source) || !resolve(to, &target) || is_root(source) || is_root(target))
        return -1;
    std::shared_ptr<Node> node = find(source);
    std::shared_ptr<Node> existing = find(target);
    if (!node || node->directory || (existing && existing->directory) || !parent_is_directory(target))
        return -1;
    // Erasing comes first: when both paths resolve to the same name, as "C:\A" and "c:\a" do, the
    // opposite order would lose the file.
    disk.nodes.erase(source);
    disk.nodes[target] = node;
    return 0;
}

int16_t delete_file(const char *path)
{
    std::string canonical;
    if (!resolve(path, &canonical))
        return -1;
    std::shared_ptr<Node> node = find(canonical);
    if (!node || node->directory)
        return -1;
    // Only the name goes; handles still open keep the node and can read on.
    disk.nodes.erase(canonical);
    return 0;
}

int32_t read_bytes(int16_t handle, void *buffer, uint16_t count)
{
    OpenFile *file = open_file(handle);
    if (!file)
        return -1;
    const Node &node = *file->node;
    // seek_file may place the position past the end, where the unsigned difference would wrap to a
    // huge count.
    uint32_t available = file->position < node.size ? node.size - file->position : 0;
    uint32_t got = count < available ? count : available;
    uint8_t *bytes = (uint8_t *)buffer;
    if (node.host_descriptor < 0) {
        memset(bytes, 0, got);
    } else {
        // The host file may have become shorter: its bytes are what it holds now.
        uint32_t done = 0;
        while (done < got) {
            // pread leaves the descriptor's own offset alone, so handles on the same file do not
            // disturb each other.
            ssize_t part = pread(node.host_descriptor, bytes + done, got - done, (off_t)file->position + done);
            if (part < 0 && errno == EINTR)
                continue;
            // Leaves before the position is advanced, although part of the buffer may already be
            // filled.
            if (part < 0)
                return -1;
            if (part == 0)
                break;
            done += (uint32_t)part;
        }
        got = done;
    }
    // Lays the changed bytes over what was read. With position 100 and 50 bytes got, a change at
    // offset 120 lands in bytes[20], and one at 150 is left for the next read.
    for (auto at = node.changed.lower_bound(file->position); at != node.changed.end() && at->first - file->position < got;
         ++at)
        bytes[at->first - file->position] = at->second;
    file->position += got;
    return (int32_t)got;
}

int32_t write_bytes(int16_t handle, const void *, uint16_t count)
{
    OpenFile *file = open_file(handle);
    if (!file || !file->writable)
        return -1;
    // Summed in 64 bits so that an end beyond the 32-bit size is noticed instead of wrapping.
    uint64_t end = (uint64_t)file->position + count;
    if (end > UINT32_MAX)
        return -1;
    if (disk.write_watcher)
        disk.write_watcher(file->position);
    Node &node = *file->node;
    // Contents are not kept, so after a write the whole file reads as zeros, including parts that
    // came from the host file.
    node.changed.clear();
    node.host_descriptor = -1;
    // Writing inside the file leaves its size alone. A write past the end takes in the gap: size
    // 10, position 100 and count 20 give 120.
    if (node.size < end)
        node.size = (uint32_t)end;
    file->position = (uint32_t)end;
    return count;
}

int32_t seek_file(int16_t handle, int32_t offset, int16_t origin)
{
    OpenFile *file = open_file(handle);
    if (!file || (origin != SEEK_FROM_START && origin != SEEK_FROM_CURRENT))
        return -1;
    // Worked out in 64 bits because position plus offset can exceed 32-bit range. Positions past
    // the end of the file are accepted, up to the largest the result can return.
    int64_t position = (origin == SEEK_FROM_START ? 0 : (int64_t)file->position) + offset;
    if (position < 0 || position > 0x7FFFFFFF)
        return -1;
    file->position = (uint32_t)position;
    return (int32_t)position;
}

int16_t close_file(int16_t handle)
{
    OpenFile *file = open_file(handle);
    if (!file)
        return -1;
    // Frees the slot for open_handle. A host descriptor is not closed here, as it belongs to the
    // caller.
    file->node = nullptr;
    return 0;
}

int16_t path_exists(const char *path)
{
    return find_path(path) ? 0 : -1;
}

int16_t get_attributes(const char *path)
{
    std::shared_ptr<Node> node = find_path(path);
    if (!node)
        return -1;
    if (node->directory)
        return ATTRIBUTE_DIRECTORY;
    return ATTRIBUTE_ARCHIVE;
}

int16_t make_directory(const char *path)
{
    std::string canonical;
    if (!resolve(path, &canonical) || is_root(canonical) || find(canonical) || !parent_is_directory(canonical))
        return -1;
    auto node = std::make_shared<Node>();
    node->directory = true;
    // Makes a single level and refuses a name already in use, unlike put_node, which supplies the
    // levels above by itself.
    disk.nodes[canonical] = node;
    return 0;
}

int16_t change_directory(const char *path)
{
    std::string canonical;
    if (!resolve(path, &canonical))
        return -1;
    std::shared_ptr<Node> node = find(canonical);
    if (!node || !node->directory)
        return -1;
    // Drops the drive letter and colon: "C:\APP" is kept as "\APP", a root as "\". The current
    // drive does not change, even if the path names another.
    disk.drives[canonical[0] - 'A'].directory = canonical.substr(2);
    return 0;
}

int16_t select_drive(int16_t drive)
{
    if (drive >= 1 && drive <= DRIVE_COUNT && disk.drives[drive - 1].exists)
        disk.current = drive - 1;
    // Compares instead of remembering success. With only C present, drive 3 gives 0, while drive 4
    // leaves current at 2, which is not 3, and gives -1.
    return disk.current == drive - 1 ? 0 : -1;
}

int16_t current_drive()
{
    return (int16_t)disk.current;
}

uint32_t free_bytes(int16_t)
{
    return FREE_BYTES;
}

int16_t get_file_stamp(int16_t handle, FileStamp *stamp)
{
    OpenFile *file = open_file(handle);
    if (!file)
        return -1;
    *stamp = file->node->stamp;
    return 0;
}

int16_t set_file_stamp(int16_t handle, const FileStamp *stamp)
{
    OpenFile *file = open_file(handle);
    if (!file)
        return -1;
    // The stamp lives in the node, so it outlasts the handle; write_bytes does not touch it, so it
    // may be set before or after writing.
    file->node->stamp = *stamp;
    return 0;
}

int16_t set_directory_stamp(const char *path, const FileStamp *stamp)
{
    std::shared_ptr<Node> node = find_path(path);
    if (!node || !node->directory)
        return -1;
    node->stamp = *stamp;
    return 0;
}
