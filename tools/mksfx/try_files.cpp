/*
 * Makes temporary folders and writes new files for a trial run, reporting the system's reason when
 * a step fails. copy_to_new_file passes its copying loop to write_new_file, which alone opens and
 * closes the new file, so a fill function must leave the descriptor open and errno telling of its
 * failure.
 */
#include "tools/mksfx/try_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tools/mksfx/installer_image.h"

void ScratchFolder::remove()
{
    std::error_code ignored;
    // Links in it are removed, never followed.
    if (!kept && !path.empty())
        std::filesystem::remove_all(path, ignored);
    // With the path empty, the destructor does nothing more after an explicit call.
    path.clear();
}

bool make_scratch_folder(const char *prefix, ScratchFolder *folder, std::string *error)
{
    const char *temporary = getenv("TMPDIR");
    std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X's in pattern itself, which then holds the folder's real name.
    if (!mkdtemp(&pattern[0])) {
        *error = pattern + ": cannot be made: " + strerror(errno);
        return false;
    }
    folder->path = pattern;
    return true;
}

bool write_new_file(const std::string &path, mode_t mode, const std::function<bool(int)> &fill, std::string *error)
{
    // O_EXCL makes open fail on an existing name, even a symbolic link.
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    bool ok = file >= 0 && fill(file);
    // Saved before close, which may overwrite errno; the first failure is the one reported.
    int failure = errno;
    if (file >= 0 && close(file) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (!ok)
        *error = path + ": cannot be written: " + strerror(failure);
    return ok;
}

bool copy_to_new_file(int source, const std::string &path, mode_t mode, std::string *error)
{
    return write_new_file(path, mode, [&](int file) {
        char buffer[65536];
        off_t offset = 0;
        ssize_t got;
        // pread leaves the source descriptor's own position alone.
        while ((got = pread(source, buffer, sizeof buffer, offset)) > 0) {
            if (!write_all(file, buffer, (size_t)got))
                return false;
            offset += got;
        }
        if (got != 0)
            return false;
        // The copy keeps the file's date, which DOS's DIR shows.
        struct stat info;
        if (fstat(source, &info) != 0)
            return false;
        // Set after the last write, since each write renews the date; the access time is left as
        // it is.
        const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
        return futimens(file, times) == 0;
    }, error);
}
