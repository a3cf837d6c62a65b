// What to do with an existing target.
#ifndef INSTALLER_OVERWRITE_H
#define INSTALLER_OVERWRITE_H

#include <stdint.h>

#include "platform/platform.h"

// The policies of InstallConfig's overwrite_mode; any other value asks.
enum OverwriteMode {
    OVERWRITE_NEVER = 0,
    OVERWRITE_ALWAYS = 1,
    OVERWRITE_WHEN_NEWER = 3,
};

// 1 to write the entry, 0 to skip it, by InstallConfig overwrite_mode.
int16_t should_extract(const char *target_path, const FileStamp *stored);
// 1 when a is strictly later than b: year, month, day, hour, minute, seconds.
int16_t is_newer(const FileStamp *a, const FileStamp *b);

#endif
