// Case-insensitive names in host directories. The names of the directories
// listed last are kept: while a directory is unchanged, a name is looked up
// among them instead of reading the directory again. Changes this process
// makes are noted into them, so installing many files into one directory
// reads it once rather than once a file.
#include <ctype.h>
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "platform/posix/host_internal.h"

enum { KEPT_LISTINGS = 4 };

enum : uint32_t { FREE = 0, REMOVED = 0xFFFFFFFF };

struct Slot {
    uint32_t hash;       // of the name folded to lower case, or FREE or REMOVED
    uint32_t offset;     // of the name in names
};

struct Listing {
    int valid;
    dev_t device;
    ino_t inode;
    struct timespec modified;   // the directory's, while the names are right
    char *names;                // NUL-terminated, one after another
    size_t names_used, names_capacity;
    Slot *slots;                // open addressing over a power of two
    uint32_t slot_count, used;
};

static Listing listings[KEPT_LISTINGS];
static unsigned next_replaced;

// Folded as strcasecmp folds.
static uint32_t folded_hash(const char *name)
{
    uint32_t hash = 2166136261u;
    for (; *name; ++name)
        hash = (hash ^ (uint8_t)tolower((unsigned char)*name)) * 16777619u;
    return hash == FREE || hash == REMOVED ? 1 : hash;
}

// The slot of name in any case (or, exact, as spelled), or null.
static Slot *find_slot(const Listing *listing, const char *name, int exact)
{
    uint32_t hash = folded_hash(name), mask = listing->slot_count - 1;
    for (uint32_t i = hash & mask; listing->slots[i].hash != FREE; i = (i + 1) & mask) {
        const char *kept = listing->names + listing->slots[i].offset;
        if (listing->slots[i].hash == hash && (exact ? strcmp(kept, name) : strcasecmp(kept, name)) == 0)
            return &listing->slots[i];
    }
    return 0;
}

static void place(Slot *slots, uint32_t mask, Slot slot)
{
    uint32_t i = slot.hash & mask;
    while (slots[i].hash != FREE && slots[i].hash != REMOVED)
        i = (i + 1) & mask;
    slots[i] = slot;
}

// Without memory for the name the listing is dropped.
static void add_name(Listing *listing, const char *name)
{
    if (!listing->valid)
        return;
    size_t length = strlen(name) + 1;
    if (listing->names_used + length > listing->names_capacity) {
        size_t capacity = (listing->names_capacity + length) * 2;
        char *names = (char *)realloc(listing->names, capacity);
        if (!names) {
            listing->valid = 0;
            return;
        }
        listing->names = names;
        listing->names_capacity = capacity;
    }
    if ((listing->used + 1) * 2 > listing->slot_count) {
        uint32_t count = listing->slot_count ? listing->slot_count * 2 : 64;
        Slot *slots = (Slot *)calloc(count, sizeof *slots);
        if (!slots) {
            listing->valid = 0;
            return;
        }
        for (uint32_t i = 0; i < listing->slot_count; ++i)
            if (listing->slots[i].hash != FREE && listing->slots[i].hash != REMOVED)
                place(slots, count - 1, listing->slots[i]);
        free(listing->slots);
        listing->slots = slots;
        listing->slot_count = count;
    }
    memcpy(listing->names + listing->names_used, name, length);
    place(listing->slots, listing->slot_count - 1, {folded_hash(name), (uint32_t)listing->names_used});
    listing->names_used += length;
    ++listing->used;
}

// The kept listing of this directory, current or not, or null.
static Listing *listing_of(const struct stat *directory)
{
    for (Listing &listing : listings)
        if (listing.valid && listing.device == directory->st_dev && listing.inode == directory->st_ino)
            return &listing;
    return 0;
}

static int is_current(const Listing *listing, const struct stat *directory)
{
    return listing->modified.tv_sec == directory->st_mtim.tv_sec &&
           listing->modified.tv_nsec == directory->st_mtim.tv_nsec;
}

// Reads the directory's names anew into a kept listing, directory being its
// status taken before: a change meanwhile shows at the next lookup.
static Listing *read_listing(const char *path, const struct stat *directory)
{
    Listing *listing = listing_of(directory);
    if (!listing)
        listing = &listings[next_replaced++ % KEPT_LISTINGS];
    DIR *entries = opendir(path);
    listing->valid = entries != 0;
    if (!entries)
        return 0;
    listing->device = directory->st_dev;
    listing->inode = directory->st_ino;
    listing->modified = directory->st_mtim;
    listing->names_used = 0;
    listing->used = 0;
    if (listing->slots)
        memset(listing->slots, 0, listing->slot_count * sizeof *listing->slots);
    while (struct dirent *entry = readdir(entries))
        add_name(listing, entry->d_name);
    closedir(entries);
    return listing->valid ? listing : 0;
}

void directory_names_reset()
{
    for (Listing &listing : listings)
        listing.valid = 0;
}

void note_directory_change(const struct stat *before, const struct stat *after, const char *added,
                           const char *removed)
{
    Listing *listing = listing_of(before);
    if (!listing || !is_current(listing, before) || after->st_dev != before->st_dev ||
        after->st_ino != before->st_ino)
        return;
    Slot *slot = removed ? find_slot(listing, removed, 1) : 0;
    if (slot)
        slot->hash = REMOVED;   // its name's bytes stay unused in names
    if (added && !find_slot(listing, added, 1))
        add_name(listing, added);
    listing->modified = after->st_mtim;
}

// Reads the directory for one name, keeping nothing.
static int scan_for(const char *path, const char *name, char *found, size_t capacity)
{
    DIR *entries = opendir(path);
    if (!entries)
        return -1;
    int result = -1;
    while (struct dirent *entry = readdir(entries))
        if (strcasecmp(entry->d_name, name) == 0) {
            result = copy_text(found, capacity, entry->d_name);
            break;
        }
    closedir(entries);
    return result;
}

int match_directory_entry(const char *directory, const char *name, char *found, size_t capacity)
{
    char candidate[HOST_PATH_BYTES];
    struct stat info;
    size_t directory_length = strlen(directory);
    if (directory_length + 1 + strlen(name) >= sizeof candidate)
        return -1;
    memcpy(candidate, directory, directory_length);
    candidate[directory_length] = '/';
    strcpy(candidate + directory_length + 1, name);
    if (lstat(candidate, &info) == 0)
        return copy_text(found, capacity, name);
    const char *path = directory[0] ? directory : "/";
    if (stat(path, &info) != 0)
        return -1;
    Listing *listing = listing_of(&info);
    if (!listing || !is_current(listing, &info))
        listing = read_listing(path, &info);
    if (!listing)
        return scan_for(path, name, found, capacity);   // no memory to keep the names
    const Slot *slot = find_slot(listing, name, 0);
    return slot ? copy_text(found, capacity, listing->names + slot->offset) : -1;
}
