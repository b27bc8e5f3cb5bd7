// The program-wide key texts that name what the device is asked for.
#pragma once

#include <string_view>

namespace ostrel {

inline constexpr std::string_view kDeviceNameKey = "DNAME";
inline constexpr std::string_view kProgramVersionKey = "PVER";
inline constexpr std::string_view kBootVersionKey = "BVER";
inline constexpr std::string_view kFontVersionKey = "FVER";

}  // namespace ostrel
