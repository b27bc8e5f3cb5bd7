// The device's address, port and hardware address as update.ini gives them, each read as what
// it says: a typo is an error naming the file, the key and the value, never another host.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/update_settings.h"

namespace ostrel {

struct DeviceSettings {
  std::optional<uint32_t> address;  // IPv4, host order; nullopt when IPaddress is empty
  uint16_t port = 0;
  std::array<uint8_t, 8> hardware_address{};
  // The first value that does not say what it means; when set, the values above are not to
  // be used and nothing may be sent.
  std::string problem;
};

// The three values of `settings`, as read from the settings file `path`, which the problem
// names. An empty IPaddress names no device and is left to the caller; any other address must
// be one a device can have. A file too large to be a settings file, which reads as none, is
// refused.
DeviceSettings CheckDeviceSettings(const std::string& path, const UpdateSettings& settings);
// The file read once, and checked.
DeviceSettings ReadDeviceSettings(const std::string& path);

}  // namespace ostrel
