// The devices of a run, from --device, --devices, --address/--port or the settings file.
#include "cli/targets.h"

#include <fstream>
#include <sstream>

#include "controller/device_address.h"
#include "platform/update_settings.h"

namespace ostrel::cli {
namespace {

// A device list is a few lines a device; anything this large is not one.
constexpr std::streamoff kMaxListBytes = 4 << 20;

bool ReadSmallFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    error = path + ": cannot be opened";
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxListBytes) {
    error = path + ": not a device list (larger than 4 MiB or not a regular file)";
    return false;
  }
  in.seekg(0);
  text.resize(static_cast<size_t>(size));
  if (!in.read(text.data(), size)) {
    error = path + ": cannot be read";
    return false;
  }
  return true;
}

}  // namespace

TargetsResult CollectTargets(const CliOptions& options) {
  TargetsResult result;
  const UpdateSettings settings = ReadUpdateSettings(options.settings_path);
  const uint16_t default_port = options.port.value_or(ParseDevicePort(settings.port_number));

  if (options.devices.empty() && !options.devices_file) {
    DeviceTarget target;
    target.address = ParseDeviceAddress(options.address.value_or(settings.ip_address));
    target.port = default_port;
    result.devices.push_back(target);
    return result;
  }
  for (const auto& spec : options.devices) {
    auto parsed = ParseDeviceAddressPort(spec, default_port);
    if (!parsed.error.empty()) {
      result.error = "--device " + parsed.error;
      return result;
    }
    result.devices.push_back(parsed.devices.front());
  }
  if (options.devices_file) {
    std::string text;
    if (!ReadSmallFile(*options.devices_file, text, result.error)) return result;
    auto parsed = ParseDeviceList(text, *options.devices_file, default_port);
    if (!parsed.error.empty()) {
      result.error = parsed.error;
      return result;
    }
    if (parsed.devices.empty()) {
      result.error = *options.devices_file + ": lists no device";
      return result;
    }
    result.devices.insert(result.devices.end(), parsed.devices.begin(), parsed.devices.end());
  }
  if (const std::string twice = FindDuplicate(result.devices); !twice.empty()) {
    result.error = twice + " is listed twice";
  }
  if (!result.error.empty()) result.devices.clear();
  return result;
}

}  // namespace ostrel::cli
