// The keys of update.ini and their defaults.
#include "platform/update_settings.h"

#include "platform/settings_file.h"

namespace ostrel {

UpdateSettings ReadUpdateSettings(const std::string& path) {
  UpdateSettings settings;
  settings.ignored_model = ReadProfileInt(path, kUpdateSection, "IgnoredModel", 0);
  settings.type = ReadProfileInt(path, kUpdateSection, "TYPE", 1);
  settings.boot = ReadProfileString(path, kUpdateSection, "BOOT", "");
  settings.program = ReadProfileString(path, kUpdateSection, "PROGRAM", "");
  settings.ip_address = ReadProfileString(path, kUpdateSection, "IPaddress", kDefaultIpAddress);
  settings.port_number = ReadProfileString(path, kUpdateSection, "PortNumber", kDefaultPortNumber);
  return settings;
}

std::string ReadMacAddressSetting(const std::string& path) {
  return ReadProfileString(path, kQanSection, "MACaddress", kDefaultMacAddress);
}

// No length limit: the path is built as long as the directory needs.
std::string SettingsPathIn(const std::string& directory) {
  return directory + "/" + std::string(kSettingsFileName);
}

}  // namespace ostrel
