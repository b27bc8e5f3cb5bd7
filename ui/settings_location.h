// Which update.ini the dialog reads: the current folder's, else the one in the user's
// configuration folder, where a program started from the desktop finds it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The folder under the user's configuration folder that holds the dialog's update.ini.
inline constexpr std::string_view kSettingsFolderName = "ostrel-update";

// `xdg_config_home` and `home` as the environment gives them, null when unset. The file read,
// or nullopt when neither place holds one that can be read: the dialog then runs on its
// defaults.
std::optional<std::string> FindDialogSettings(const std::string& current_directory,
                                              const char* xdg_config_home, const char* home);

}  // namespace ostrel
