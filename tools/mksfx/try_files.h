// What `mksfx try` makes on the host: folders under $TMPDIR that go with all
// that is in them, and new files written whole.
#ifndef TOOLS_MKSFX_TRY_FILES_H
#define TOOLS_MKSFX_TRY_FILES_H

#include <sys/types.h>

#include <functional>
#include <string>

// A folder that is removed with what it holds when it goes, unless kept.
struct ScratchFolder {
    std::string path;
    bool kept = false;

    ScratchFolder() = default;
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    ~ScratchFolder() { remove(); }
    void remove();
};

// A new folder $TMPDIR/PREFIX-XXXXXX (/tmp without TMPDIR); false with *error.
bool make_scratch_folder(const char *prefix, ScratchFolder *folder, std::string *error);

// Creates the file, which must be new, and has fill write it (to the
// descriptor given; false with errno set when it cannot). False with *error
// naming the file and the reason.
bool write_new_file(const std::string &path, mode_t mode, const std::function<bool(int)> &fill, std::string *error);

// A new file with the bytes of the descriptor's file, read from its start.
bool copy_to_new_file(int source, const std::string &path, mode_t mode, std::string *error);

#endif
