// The files mksfx reads: opened without waiting (a FIFO without a writer or a
// device is never waited for), taken only when they are regular files, and
// read whole only up to a bound checked before the first byte is read.
#ifndef TOOLS_MKSFX_INPUT_FILE_H
#define TOOLS_MKSFX_INPUT_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// A regular file opened for reading, with its size; -1 with the reason in
// *reason (the system's, or what the path names instead) otherwise.
int open_input_file(const std::string &path, uint64_t *size, std::string *reason);

// A regular file's bytes, refused without reading when it has more than limit.
bool read_input_file(const std::string &path, size_t limit, std::string *bytes, std::string *reason);

// What a descriptor gives up to its end (standard input: a file, a pipe, a
// terminal), refused as soon as more than limit bytes have come.
bool read_input_stream(int descriptor, size_t limit, std::string *bytes, std::string *reason);

#endif
