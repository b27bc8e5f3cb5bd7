// The device's address, port and hardware address as update.ini gives them, read strictly.
#include "controller/device_settings.h"

#include "link/device_address.h"
#include "platform/settings_file.h"

namespace ostrel {
namespace {

// With path `update.ini`, key `PortNumber` and value `70000` this gives `update.ini:
// PortNumber="70000" is not a TCP port (1 to 65535)`. The value stands in quotes exactly as read,
// so stray blanks show.
std::string Problem(std::string_view path, std::string_view key, std::string_view value,
                    std::string_view why) {
  return std::string(path)
      .append(": ")
      .append(key)
      .append("=\"")
      .append(value)
      .append("\" ")
      .append(why);
}

}  // namespace

// The checks run in order and the first failure returns, so fields checked before it may already
// be filled. Test `problem` before using any of them.
DeviceSettings CheckDeviceSettings(const std::string& path, const UpdateSettings& read) {
  const std::string_view ip_address = read.ip_address;
  const std::string_view port_number = read.port_number;
  const std::string_view mac_address = read.mac_address;
  DeviceSettings settings;
  // Such a file reads as none, which would quietly give the default address.
  if (read.too_large) {
    settings.problem = path + ": larger than " + std::to_string(kMaxSettingsFileBytes >> 20) +
                       " MiB, which no settings file is; not read";
    return settings;
  }
  // A value of only blanks and tabs counts as empty: `address` stays nullopt and no problem is
  // set. The port and the hardware address have no such exemption.
  if (ip_address.find_first_not_of(" \t") != std::string_view::npos) {
    settings.address = ParseStrictAddress(ip_address);
    if (!settings.address) {
      settings.problem = Problem(path, "IPaddress", ip_address,
                                 "is not an IPv4 address (four numbers 0 to 255 joined by .)");
      return settings;
    }
    if (const std::string_view why = WhyNoDeviceAt(*settings.address); !why.empty()) {
      settings.problem = Problem(path, "IPaddress", ip_address, why);
      return settings;
    }
  }
  const auto port = ParseStrictPort(port_number);
  if (!port) {
    settings.problem = Problem(path, "PortNumber", port_number, "is not a TCP port (1 to 65535)");
    return settings;
  }
  settings.port = *port;
  // Joined by '-' only, as the device protocol reads the key.
  const auto hardware_address = ParseStrictHardwareAddress(mac_address);
  // The parser also takes ':', so `00:11:22:33:44:55` parses and is refused here. Index 2 is read
  // only after a successful parse, when the text is sure to be long enough.
  if (!hardware_address || mac_address[2] != '-') {
    settings.problem = Problem(path, "MACaddress", mac_address,
                               "is not a hardware address (six hex pairs joined by -)");
    return settings;
  }
  settings.hardware_address = *hardware_address;
  return settings;
}

DeviceSettings ReadDeviceSettings(const std::string& path) {
  return CheckDeviceSettings(path, ReadUpdateSettings(path));
}

}  // namespace ostrel
