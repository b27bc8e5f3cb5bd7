// The keys of update.ini, their defaults, and reading them in start-up order.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

inline constexpr std::string_view kSettingsFileName = "update.ini";
inline constexpr std::string_view kUpdateSection = "UPDATE";
inline constexpr std::string_view kQanSection = "Qan";
inline constexpr std::string_view kDefaultIpAddress = "192.168.0.2";
inline constexpr std::string_view kDefaultPortNumber = "12302";
inline constexpr std::string_view kDefaultMacAddress = "ff-ff-ff-ff-ff-ff";

struct UpdateSettings {
  int ignored_model = 0;
  int type = 1;
  std::string boot;
  std::string program;
  std::string ip_address{kDefaultIpAddress};
  std::string port_number{kDefaultPortNumber};
};

// IgnoredModel, TYPE, BOOT, PROGRAM, IPaddress, PortNumber of section UPDATE, in that order.
UpdateSettings ReadUpdateSettings(const std::string& path);
// MACaddress of section Qan; read anew for every request.
std::string ReadMacAddressSetting(const std::string& path);
// The settings file in the given directory.
std::string SettingsPathIn(const std::string& directory);

}  // namespace ostrel
