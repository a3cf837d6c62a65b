// In-process runs of the installer core on the host platform, for the tests
// of every subsystem.
//
//   lzh::TempDir dir;                           // fresh directory, removed after
//   lzh::write_file(dir.file("setup"), support::payload_file(1000, config, {entry}));
//   support::CoreRun run(dir.file("setup"), dir.path, {0x1C0D});
//   int status = run_installer();
//   EXPECT_EQ(run.console(), "...");
#ifndef TESTS_SUPPORT_CORE_RUN_H
#define TESTS_SUPPORT_CORE_RUN_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace support {

// Starts the host platform with payload_path as the program path, drive C at
// c_root, the keys scripted (then Esc) and console output captured. The
// destructor puts console output back on standard output.
struct CoreRun {
    CoreRun(const std::string &payload_path, const std::string &c_root,
            const std::vector<uint16_t> &keys = {});
    ~CoreRun();
    CoreRun(const CoreRun &) = delete;
    CoreRun &operator=(const CoreRun &) = delete;
    std::string console() const;

  private:
    std::vector<char> buffer;
    size_t length = 0;
};

} // namespace support

#endif
