// Which update.ini the dialog reads.
#include "ui/settings_location.h"

#include <filesystem>
#include <fstream>

#include "platform/update_settings.h"

namespace ostrel {
namespace {

// Only an absolute folder counts, as the base directory rules have it: a relative one would
// depend on where the program happened to be started.
std::optional<std::filesystem::path> AbsoluteFolder(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path folder(value);
  if (!folder.is_absolute()) return std::nullopt;
  return folder;
}

// A folder, a pipe or a file that cannot be opened is no settings file: the search goes on.
bool Readable(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  return std::ifstream(path).is_open();
}

}  // namespace

std::optional<std::string> FindDialogSettings(const std::string& current_directory,
                                              const char* xdg_config_home, const char* home) {
  const std::string here = SettingsPathIn(current_directory);
  if (Readable(here)) return here;
  std::optional<std::filesystem::path> config = AbsoluteFolder(xdg_config_home);
  if (!config) {
    const auto home_folder = AbsoluteFolder(home);
    if (!home_folder) return std::nullopt;
    config = *home_folder / ".config";
  }
  const std::filesystem::path user = *config / kSettingsFolderName / kSettingsFileName;
  if (Readable(user)) return user.string();
  return std::nullopt;
}

}  // namespace ostrel
