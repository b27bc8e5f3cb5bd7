// Reading profile-style settings files ([section] and key=value), never writing them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

inline constexpr size_t kMaxProfileText = 4095;
// No settings file comes near this; a larger one is read as no file at all, and never whole.
inline constexpr size_t kMaxSettingsFileBytes = size_t{4} << 20;

// Section and key names compare case-insensitively; the first matching key wins.
// A missing file, section or key gives the default.
std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view default_value);
// Integers read like atoi: blanks, optional sign, leading digits; 0 when there are none.
int ReadProfileInt(const std::string& path, std::string_view section, std::string_view key,
                   int default_value);

// The value of key in section of a settings file's contents: trimmed, unquoted, taken up to
// a NUL byte and cut at kMaxProfileText; nothing when the section or key is absent.
// Whether path names a file larger than kMaxSettingsFileBytes, which is read as missing.
bool SettingsFileTooLarge(const std::string& path);

std::optional<std::string> FindProfileValue(std::string_view contents, std::string_view section,
                                            std::string_view key);

}  // namespace ostrel
