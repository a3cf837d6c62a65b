/*
 * Runs the host platform inside the test's own process and keeps its console output in a buffer
 * the object owns.
 */
#include "tests/support/core_run.h"

#include "platform/linux/host.h"

namespace support {

CoreRun::CoreRun(const std::string &payload_path, const std::string &c_root,
                 const std::vector<uint16_t> &keys)
    : buffer(1 << 16)
{
    host_start(payload_path.c_str());
    host_map_drive('C', c_root.c_str());
    host_script_keys(keys.data(), keys.size());
    host_capture_console(buffer.data(), buffer.size(), &length);
}

CoreRun::~CoreRun()
{
    // Withdraws buffer and length before they are destroyed, since the platform was given pointers
    // to both.
    host_capture_console(nullptr, 0, nullptr);
}

std::string CoreRun::console() const
{
    return std::string(buffer.data(), length);
}

} // namespace support
