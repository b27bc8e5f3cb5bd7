// The devices of a run, from --device, --devices, --rerun, --address/--port or the settings.
#include "cli/targets.h"

#include "cli/input_text.h"
#include "cli/line_splitter.h"
#include "cli/run_record.h"
#include "controller/device_settings.h"
#include "platform/settings_file.h"

namespace ostrel::cli {
namespace {

// A device list is a few lines a device; anything this large is not one, and settings files are
// held to the same bound, so that no file named by mistake is read whole.
constexpr size_t kMaxListBytes = kMaxSettingsFileBytes;
// A record grows with its run, about a hundred lines a device, so it is read as a stream and only
// each line is held to the bound; even a run line naming ten thousand devices is well under it.
constexpr size_t kMaxRecordLineBytes = kMaxSettingsFileBytes;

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
  const std::string name = InputName(*options.rerun_path);
  RunRecordReader reader(name);
  LineSplitter lines(kMaxRecordLineBytes,
                     [&reader](std::string_view line) { return reader.Line(line); });
  if (ReadInputChunks(
          *options.rerun_path, [&lines](std::string_view chunk) { return lines.Feed(chunk); },
          result.error)) {
    lines.Finish();
  } else if (!result.error.empty()) {
    return false;  // not opened or not read
  }
  // Otherwise the reading stopped at a line: one too long, or one the record's reader refused.
  if (lines.Overlong() != 0) {
    result.error = name + ":" + std::to_string(lines.Overlong()) + ": a line " +
                   LargerThan(kMaxRecordLineBytes) + ", which no run record holds";
    return false;
  }
  auto record = std::move(reader).Finish();
  if (!record.error.empty()) {
    result.error = record.error;
    return false;
  }
  result.devices = DevicesToRerun(record.devices, options.rerun_all);
  result.from_record = true;
  result.notes = std::move(record.notes);
  result.recorded_file = std::move(record.file);
  return true;
}

}  // namespace

TargetsResult CollectTargets(const CliOptions& options, const DeviceSettings& settings) {
  TargetsResult result;
  if (!settings.problem.empty()) {
    result.error = settings.problem + "; nothing was sent";
    return result;
  }
  const uint16_t default_port = options.port.value_or(settings.port);

  if (options.rerun_path) {
    if (!FromRecord(options, result)) result.devices.clear();
    return result;
  }
  if (options.devices.empty() && !options.devices_file) {
    DeviceTarget target;
    if (options.address) {
      const auto address = ParseStrictAddress(*options.address);
      if (!address) {
        result.error = "--address \"" + *options.address +
                       "\" is not an IPv4 address (four numbers 0 to 255; the port goes in --port)";
        return result;
      }
      if (const std::string_view why = WhyNoDeviceAt(*address); !why.empty()) {
        result.error = "--address \"" + *options.address + "\" " + std::string(why);
        return result;
      }
      target.address = *address;
    } else {
      // An empty IPaddress was refused before, as naming no device.
      target.address = settings.address.value_or(0);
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
