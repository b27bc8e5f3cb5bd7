// Whether a device already runs the image's version.
#include "fleet/versions.h"

namespace ostrel {
namespace {

std::string_view Shown(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\0' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool ShowsSameVersion(std::string_view device_version, std::string_view image_version) {
  const auto device = Shown(device_version);
  return !device.empty() && device == Shown(image_version);
}

}  // namespace ostrel
