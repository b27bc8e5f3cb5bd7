// Whether a device already runs the image's version.
#include "fleet/versions.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace ostrel {
namespace {

// Compares two version texts in two stages: first as they read with blanks and zero bytes trimmed
// from the ends, then, where they differ, as a prefix followed by numbers. CompareVersions builds
// on the other two public functions, and all three trim through Shown before they judge. The
// trimmed texts and the prefixes are views into the caller's strings, so they must not outlive
// those.
std::string_view Shown(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\0' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

struct Numbered {
  std::string_view prefix;
  std::vector<uint64_t> numbers;
};

// "V2.105" as the prefix "V" and the numbers 2 and 105; nullopt for any other shape.
std::optional<Numbered> Split(std::string_view text) {
  Numbered split;
  size_t at = 0;
  while (at < text.size() && !(text[at] >= '0' && text[at] <= '9')) ++at;
  split.prefix = text.substr(0, at);
  if (at == text.size()) return std::nullopt;
  while (at < text.size()) {
    uint64_t value = 0;
    size_t digits = 0;
    // Eighteen digits fit uint64_t without overflow. A longer run leaves a digit where a dot is
    // expected and is refused below.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 18) {
      value = value * 10 + static_cast<uint64_t>(text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    split.numbers.push_back(value);
    if (at == text.size()) break;
    // A dot needs a number after it: "V2." is refused here, "V2..5" on the next pass, which finds
    // no digit.
    if (text[at] != '.' || at + 1 == text.size()) return std::nullopt;
    ++at;
  }
  return split;
}

}  // namespace

bool ShowsSameVersion(std::string_view device_version, std::string_view image_version) {
  const auto device = Shown(device_version);
  // Two texts that trim to nothing do not count as the same version.
  return !device.empty() && device == Shown(image_version);
}

bool VersionsComparable(std::string_view device_version, std::string_view image_version) {
  const auto device = Split(Shown(device_version));
  const auto image = Split(Shown(image_version));
  return device && image && device->prefix == image->prefix;
}

VersionOrder CompareVersions(std::string_view device_version, std::string_view image_version) {
  if (ShowsSameVersion(device_version, image_version)) return VersionOrder::kSame;
  if (!VersionsComparable(device_version, image_version)) return VersionOrder::kUnordered;
  const auto device = Split(Shown(device_version));
  const auto image = Split(Shown(image_version));
  const size_t count = std::max(device->numbers.size(), image->numbers.size());
  for (size_t i = 0; i < count; ++i) {
    // A missing number counts as 0: "V2.1" is older than "V2.1.3", while against "V2.1.0" no
    // number differs and the result is kUnordered.
    const uint64_t a = i < device->numbers.size() ? device->numbers[i] : 0;
    const uint64_t b = i < image->numbers.size() ? image->numbers[i] : 0;
    if (a != b) return a < b ? VersionOrder::kOlder : VersionOrder::kNewer;
  }
  // Equal numbers in a different spelling ("V3.2" and "V3.002"): neither is older.
  return VersionOrder::kUnordered;
}

}  // namespace ostrel
