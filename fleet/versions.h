// Whether a device already runs the image's version.
#pragma once

#include <string_view>

namespace ostrel {

// Whether the device's version text and the image's read the same where the dialog shows
// them side by side: blanks and zero bytes at either end do not show.
bool ShowsSameVersion(std::string_view device_version, std::string_view image_version);

enum class VersionOrder { kSame, kOlder, kNewer, kUnordered };

// Where the device's version stands against the image's, for a window that marks a device
// older or newer. The same as ShowsSameVersion says is kSame; otherwise two texts of one
// letter prefix and dot-separated numbers ("V2.105", "V3.002") are ordered by their numbers
// in turn; anything else is kUnordered.
VersionOrder CompareVersions(std::string_view device_version, std::string_view image_version);
// Whether CompareVersions can order the two at all: both of that shape, with one prefix. Two
// that cannot are never taken as older or newer.
bool VersionsComparable(std::string_view device_version, std::string_view image_version);

}  // namespace ostrel
