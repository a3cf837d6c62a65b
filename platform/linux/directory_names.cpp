// Case-insensitive names in host directories. The names of the directories
// listed last are kept: while a directory is unchanged, a name is looked up
// among them instead of reading the directory again. Changes this process
// makes are noted into them, so installing many files into one directory
// reads it once rather than once a file.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "platform/linux/host_internal.h"
#include "platform/linux/system.h"

enum { KEPT_LISTINGS = 4 };

enum : uint32_t { FREE = 0, REMOVED = 0xFFFFFFFF };

struct Slot {
    uint32_t hash;       // of the name folded to lower case, or FREE or REMOVED
    uint32_t offset;     // of the name in names
};

struct Listing {
    int valid;
    uint64_t device;
    uint64_t inode;
    int64_t modified_seconds;   // the directory's, while the names are right
    long modified_nanoseconds;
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
        Slot *slots = (Slot *)malloc(count * sizeof *slots);
        if (!slots) {
            listing->valid = 0;
            return;
        }
        memset(slots, 0, count * sizeof *slots);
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
static Listing *listing_of(const FileStatus *directory)
{
    for (Listing &listing : listings)
        if (listing.valid && listing.device == directory->device && listing.inode == directory->inode)
            return &listing;
    return 0;
}

static int is_current(const Listing *listing, const FileStatus *directory)
{
    return listing->modified_seconds == directory->modified_seconds &&
           listing->modified_nanoseconds == directory->modified_nanoseconds;
}

// Reads the names of the directory open as descriptor anew into *kept, the
// directory's own listing or the one to be replaced, directory being its
// status taken before (a change meanwhile shows at the next lookup), and
// looks for name on the way: without memory to keep every name, it is
// found all the same. 0 once found and stored in found, else -1; *kept
// becomes null when the listing could not be kept.
static int read_listing(int descriptor, const FileStatus *directory, const char *name, char *found,
                        size_t capacity, Listing **kept)
{
    Listing *listing = *kept;
    listing->valid = 1;
    listing->device = directory->device;
    listing->inode = directory->inode;
    listing->modified_seconds = directory->modified_seconds;
    listing->modified_nanoseconds = directory->modified_nanoseconds;
    listing->names_used = 0;
    listing->used = 0;
    if (listing->slots)
        memset(listing->slots, 0, listing->slot_count * sizeof *listing->slots);
    // A reading of its own: the descriptor may be O_PATH, and its position
    // is left alone.
    long got = sys_open_at(descriptor, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    int reading = (int)got;
    int result = -1;
    // Static, not in a frame past 4 KB (see walk_beneath).
    alignas(8) static char records[4096];
    while (got >= 0 && (got = sys_directory_entries(reading, records, sizeof records)) > 0) {
        for (long at = 0; at < got; at += ((const DirectoryRecord *)(records + at))->length) {
            const char *entry = ((const DirectoryRecord *)(records + at))->name;
            add_name(listing, entry);
            if (result != 0 && strcasecmp(entry, name) == 0)
                result = copy_text(found, capacity, entry);
        }
    }
    if (reading >= 0)
        sys_close(reading);
    if (got < 0)
        listing->valid = 0;
    *kept = listing->valid ? listing : 0;
    return got < 0 ? -1 : result;
}

void directory_names_reset()
{
    for (Listing &listing : listings)
        listing.valid = 0;
}

void note_directory_change(const FileStatus *before, const FileStatus *after, const char *added,
                           const char *removed)
{
    Listing *listing = listing_of(before);
    if (!listing || !is_current(listing, before) || after->device != before->device || after->inode != before->inode)
        return;
    Slot *slot = removed ? find_slot(listing, removed, 1) : 0;
    if (slot)
        slot->hash = REMOVED;   // its name's bytes stay unused in names
    if (added && !find_slot(listing, added, 1))
        add_name(listing, added);
    listing->modified_seconds = after->modified_seconds;
    listing->modified_nanoseconds = after->modified_nanoseconds;
}

int match_directory_entry(int directory, const char *name, char *found, size_t capacity, FileStatus *listed)
{
    // While the names kept of the directory are current they answer alone;
    // else the name as given is looked for before they are read anew.
    if (sys_status(directory, listed) != 0)
        return -1;
    Listing *listing = listing_of(listed);
    if (!listing || !is_current(listing, listed)) {
        FileStatus entry;
        if (sys_status_at(directory, name, &entry, AT_SYMLINK_NOFOLLOW) == 0)
            return copy_text(found, capacity, name);
        if (!listing)
            listing = &listings[next_replaced++ % KEPT_LISTINGS];
        int result = read_listing(directory, listed, name, found, capacity, &listing);
        if (!listing)
            return result;
    }
    const Slot *slot = find_slot(listing, name, 0);
    return slot ? copy_text(found, capacity, listing->names + slot->offset) : 1;
}
