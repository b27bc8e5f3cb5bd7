// The keys of update.ini, their defaults, and reading them all at once.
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
  bool ignored_model = false;
  int type = 1;
  std::string boot;
  std::string program;
  std::string ip_address{kDefaultIpAddress};
  std::string port_number{kDefaultPortNumber};
  std::string mac_address{kDefaultMacAddress};
  // IPaddress is written with a value: the file itself names a device.
  bool names_device = false;
  // The file was found and read; when not, every value is its default.
  bool file_read = false;
  // The file is larger than any settings file, and so was not read.
  bool too_large = false;
};

// Every key of update.ini (section UPDATE, and MACaddress of section Qan), the file read once.
UpdateSettings ReadUpdateSettings(const std::string& path);
// The settings file in the given directory.
std::string SettingsPathIn(const std::string& directory);

}  // namespace ostrel
