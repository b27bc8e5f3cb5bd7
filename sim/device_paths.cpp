// Per-device names of the log file and the output folder.
#include "sim/device_paths.h"

#include <filesystem>

namespace ostrel {

std::string DeviceTag(const std::string& address, uint16_t port) {
  return address + "_" + std::to_string(port);
}

std::string DeviceOutDir(const std::string& dir, const std::string& tag) {
  return (std::filesystem::path(dir) / tag).string();
}

std::string DeviceLogPath(const std::string& path, const std::string& tag) {
  const std::filesystem::path file(path);
  return (file.parent_path() / (file.stem().string() + "_" + tag + file.extension().string()))
      .string();
}

}  // namespace ostrel
