// The devices of a run, from --device, --devices, --rerun, --address/--port or the settings.
#include "cli/targets.h"

#include "cli/input_text.h"
#include "cli/run_record.h"
#include "controller/device_address.h"
#include "platform/update_settings.h"

namespace ostrel::cli {
namespace {

// A device list is a few lines a device; anything this large is not one.
constexpr size_t kMaxListBytes = size_t{4} << 20;
// A record holds every status and progress event of a run; a large site's still fits.
constexpr size_t kMaxRecordBytes = size_t{256} << 20;

bool FromList(const CliOptions& options, uint16_t default_port, TargetsResult& result) {
  std::string text;
  if (!ReadInputText(*options.devices_file, kMaxListBytes, text, result.error)) return false;
  const std::string source = InputName(*options.devices_file);
  auto parsed = ParseDeviceList(text, source, default_port);
  if (!parsed.error.empty()) {
    result.error = parsed.error;
    return false;
  }
  if (parsed.devices.empty()) {
    result.error = source + ": lists no device";
    return false;
  }
  result.devices.insert(result.devices.end(), parsed.devices.begin(), parsed.devices.end());
  return true;
}

bool FromRecord(const CliOptions& options, TargetsResult& result) {
  std::string text;
  if (!ReadInputText(*options.rerun_path, kMaxRecordBytes, text, result.error)) return false;
  auto record = ReadRunRecord(text, InputName(*options.rerun_path));
  if (!record.error.empty()) {
    result.error = record.error;
    return false;
  }
  result.devices = DevicesToRerun(record.devices, options.rerun_all);
  result.from_record = true;
  return true;
}

}  // namespace

TargetsResult CollectTargets(const CliOptions& options) {
  TargetsResult result;
  const UpdateSettings settings = ReadUpdateSettings(options.settings_path);
  const uint16_t default_port = options.port.value_or(ParseDevicePort(settings.port_number));

  if (options.rerun_path) {
    if (!FromRecord(options, result)) result.devices.clear();
    return result;
  }
  if (options.devices.empty() && !options.devices_file) {
    DeviceTarget target;
    // The settings file keeps its own arithmetic, as the dialog reads it; the option names a
    // device as --device does, or is refused.
    if (options.address) {
      const auto address = ParseStrictAddress(*options.address);
      if (!address) {
        result.error = "--address \"" + *options.address +
                       "\" is not an IPv4 address (four numbers 0 to 255; the port goes in --port)";
        return result;
      }
      target.address = *address;
    } else {
      target.address = ParseDeviceAddress(settings.ip_address);
    }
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
  if (options.devices_file && !FromList(options, default_port, result)) {
    result.devices.clear();
    return result;
  }
  if (const std::string twice = FindDuplicate(result.devices); !twice.empty()) {
    result.error = twice + " is listed twice";
    result.devices.clear();
  }
  return result;
}

}  // namespace ostrel::cli
