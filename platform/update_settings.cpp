// The keys of update.ini and their defaults.
#include "platform/update_settings.h"

#include <optional>
#include <utility>

#include "platform/settings_file.h"

namespace ostrel {

// Reads the file once, then fills the settings key by key, each lookup carrying its own fallback.
UpdateSettings ReadUpdateSettings(const std::string& path) {
  const SettingsFile file = SettingsFile::Read(path);
  UpdateSettings settings;
  // Any non-zero number counts as true, so 2 or -1 sets it just as 1 does.
  settings.ignored_model = file.Int(kUpdateSection, "IgnoredModel", 0) != 0;
  settings.type = file.Int(kUpdateSection, "TYPE", 1);
  settings.boot = file.String(kUpdateSection, "BOOT", "");
  settings.program = file.String(kUpdateSection, "PROGRAM", "");
  // A missing key keeps the struct's default address; a key present but empty replaces it with ""
  // and leaves names_device false.
  if (std::optional<std::string> ip_address = file.Value(kUpdateSection, "IPaddress")) {
    settings.ip_address = std::move(*ip_address);
    // Tests the stored copy, because the optional's string has just been moved from.
    settings.names_device = !settings.ip_address.empty();
  }
  settings.port_number = file.String(kUpdateSection, "PortNumber", kDefaultPortNumber);
  settings.mac_address = file.String(kQanSection, "MACaddress", kDefaultMacAddress);
  settings.file_read = file.WasRead();
  settings.too_large = file.TooLarge();
  return settings;
}

// No length limit: the path is built as long as the directory needs.
std::string SettingsPathIn(const std::string& directory) {
  return directory + "/" + std::string(kSettingsFileName);
}

}  // namespace ostrel
