// Keeps each received firmware image as a file named after its part command text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ostrel {

struct StoredName {
  std::string file_name;  // "FIRM_PROG00.bin"; empty when nothing usable remains
  bool clean = true;      // false when characters other than A-Z, 0-9, ':' and '_' were dropped
};

// ':' becomes '_'; every character outside A-Z, 0-9 and '_' is dropped, so that no received
// text can name a path outside the output folder.
StoredName StoredFileName(std::string_view part_text);

// With no directory it keeps nothing: every image is taken as stored and dropped.
class FirmwareStore {
 public:
  explicit FirmwareStore(std::string directory) : directory_(std::move(directory)) {}

  bool Keeps() const { return !directory_.empty(); }

  // Replaces any earlier file of that name; false when it cannot be written completely.
  bool Store(const std::string& file_name, std::span<const uint8_t> bytes) const;
  const std::string& directory() const { return directory_; }

 private:
  std::string directory_;
};

}  // namespace ostrel
