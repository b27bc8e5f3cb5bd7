// ostrel-fleet's command line: a device list and a file to preload, and how many at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/firmware_part.h"

namespace ostrel {

inline constexpr int kFleetUsageExit = 100;  // as the command line's usage error
inline constexpr int kMaxParallel = 256;
inline constexpr int kMaxStopGrace = 86400;

struct FleetStartup {
  std::optional<std::string> devices_file;
  std::optional<FirmwarePart> part;
  std::optional<std::string> file;
  std::optional<std::string> firmware_dir;  // a firmware library, in place of one file
  std::optional<int> parallel;
  std::optional<int> stop_grace_s;  // how long SIGTERM lets the devices in flight finish
  // The Find range shown at start, in place of the workstation's network.
  std::optional<std::string> range;
  bool help = false;
  bool version = false;
  std::string error;  // a usage error: the program does not start
};

// Arguments without the program's name; "--name value" and "--name=value" alike.
FleetStartup ParseFleetStartup(const std::vector<std::string>& args);
std::string FleetUsage();

}  // namespace ostrel
