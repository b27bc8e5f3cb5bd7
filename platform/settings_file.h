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

// A settings file's text, read once; section and key names compare case-insensitively and the
// first matching key wins. A missing, unreadable or too large file reads as one without keys,
// and a missing section or key gives the default.
class SettingsFile {
 public:
  static SettingsFile Read(const std::string& path);

  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
  std::string String(std::string_view section, std::string_view key,
                     std::string_view default_value) const;
  // Integers read like atoi: blanks, optional sign, leading digits; 0 when there are none.
  int Int(std::string_view section, std::string_view key, int default_value) const;
  // A regular file that could be read; when not, it reads as one without keys.
  bool WasRead() const { return was_read_; }
  // Larger than kMaxSettingsFileBytes, and so read as no file at all.
  bool TooLarge() const { return too_large_; }

 private:
  std::string contents_;
  bool was_read_ = false;
  bool too_large_ = false;
};

// Whether path names a file larger than kMaxSettingsFileBytes, which is read as missing.
bool SettingsFileTooLarge(const std::string& path);

// The value of key in section of a settings file's contents: trimmed, unquoted, taken up to
// a NUL byte and cut at kMaxProfileText; nothing when the section or key is absent.
std::optional<std::string> FindProfileValue(std::string_view contents, std::string_view section,
                                            std::string_view key);

}  // namespace ostrel
