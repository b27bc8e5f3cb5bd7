// Where each device of a fleet keeps its request log and its stored firmware.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

// "127.0.0.2_12302": names a device by where it listens, safe in a file name.
std::string DeviceTag(const std::string& address, uint16_t port);
// DIR/<tag>.
std::string DeviceOutDir(const std::string& dir, const std::string& tag);
// The tag joined to the file name before its extension: logs/requests.jsonl becomes
// logs/requests_<tag>.jsonl, and a name without an extension gets it at its end.
std::string DeviceLogPath(const std::string& path, const std::string& tag);

}  // namespace ostrel
