// Whether a device already runs the image's version.
#pragma once

#include <string_view>

namespace ostrel {

// Whether the device's version text and the image's read the same where the dialog shows
// them side by side: blanks and zero bytes at either end do not show.
bool ShowsSameVersion(std::string_view device_version, std::string_view image_version);

}  // namespace ostrel
