// The fixture of the installer's run in process on the host platform: the
// run, its configuration with a welcome screen told from every other one,
// the keys that accept every screen, and what the run showed and stamped.
#ifndef TESTS_INSTALLER_FLOW_FIXTURE_H
#define TESTS_INSTALLER_FLOW_FIXTURE_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "installer/payload.h"
#include "tests/installer/installer_harness.h"
#include "tests/support/payload_builder.h"

namespace flow {

extern const FileStamp STORED;

class Flow : public ::testing::Test {
  protected:
    harness::HostRun run;
    InstallConfig config = support::default_config();

    void SetUp() override;

    // Welcome screen, default destination, completion or error box.
    const std::vector<uint16_t> accept = {KEY_ENTER, KEY_ENTER, KEY_ENTER};

    bool has_stamp(const std::string &dos_path, FileStamp wanted);

    std::string final_line() const;
    std::string error_lines() const;
    bool error_box_seen() const;
    bool completion_box_seen() const;
    void expect_cursor_restored();
};

} // namespace flow

#endif
