// Installers that carry exactly the -lh5- streams of an archive made by
// another archiver, so the stub and that archive's own extractor decode the
// same bytes in a benchmark.
#ifndef BENCH_INSTALL_LZH_INSTALLER_H
#define BENCH_INSTALL_LZH_INSTALLER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/lzh/lzh_archive.h"

namespace bench {

// The stub's bytes, then a payload that installs into \OUT with one entry per
// member (name, stamp, size, CRC and stream as the archive holds them).
// False with a reason in *error when a member is not an -lh5- stream.
bool installer_from_members(const std::vector<uint8_t> &stub, const std::vector<lzh::Member> &members,
                            std::vector<uint8_t> *installer, std::string *error);

} // namespace bench

#endif
